// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's message box: OK button, the application's name as the
// caption.
#ifndef PLATFORM_UI_MESSAGE_BOX_H_
#define PLATFORM_UI_MESSAGE_BOX_H_

#include <functional>
#include <string>

namespace platform {

// Icon flags, with the values Windows gives them.
constexpr unsigned kIconStop = 0x10;
constexpr unsigned kIconExclamation = 0x30;

// Shows `text` and waits until the user dismisses it; in an unattended
// run, writes it to the user's log instead.
void ShowAppMessage(const std::string& text, unsigned icon = kIconExclamation);

// An unattended run (an installer's) has nobody to click OK: from then on
// each message becomes a line "message: <text>" of the user's log, and
// none is shown, a test's sink included.
void SetUnattendedMessages(bool unattended);

// A real message box blocks a headless run; tests route messages here
// instead. An empty function restores the real one. The raw setter is for
// the install before main that covers a whole test process; a test that
// wants messages of its own takes the scoped form, which puts back the
// sink it found.
using MessageSink =
    std::function<void(const std::string& caption, const std::string& text, unsigned icon)>;
void SetMessageSinkForTesting(MessageSink sink);
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink sink);
  ~ScopedMessageSink();
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

 private:
  MessageSink previous_;
};

// For tests of the real box (POSIX, with a display): while it lives, runs
// `step` once a box shows, inside its modal loop, with the box;
// DismissMessageForTesting presses its OK button. Windows' boxes are tested
// through the sink.
class ScopedMessageShownStep {
 public:
  explicit ScopedMessageShownStep(std::function<void(void* box)> step);
  ~ScopedMessageShownStep();
  ScopedMessageShownStep(const ScopedMessageShownStep&) = delete;
  ScopedMessageShownStep& operator=(const ScopedMessageShownStep&) = delete;

 private:
  std::function<void(void* box)> previous_;
};
void DismissMessageForTesting(void* box);

}  // namespace platform

#endif  // PLATFORM_UI_MESSAGE_BOX_H_

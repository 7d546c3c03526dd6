// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/message_box.h"

#include <utility>

#include "platform/internal/ui_hooks.h"
#include "platform/ui/application.h"

namespace platform {

namespace {
// Built on first use, so a sink can be installed from another file's static initialiser before
// main.
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

void SetMessageSinkForTesting(MessageSink sink) { Sink() = std::move(sink); }

ScopedMessageSink::ScopedMessageSink(MessageSink sink)
    : previous_(std::exchange(Sink(), std::move(sink))) {}

// Nested scopes must end in reverse order, or an older sink overwrites a newer one.
ScopedMessageSink::~ScopedMessageSink() { Sink() = std::move(previous_); }

void ShowAppMessage(const std::string& text, unsigned icon) {
  const Application* app = Application::Current();
  const std::string caption = app ? app->AppName() : std::string();
  // An empty sink means the real box; without an application the caption is empty.
  if (Sink()) {
    Sink()(caption, text, icon);
    return;
  }
  ShowSystemMessage(caption, text, icon);
}

}  // namespace platform

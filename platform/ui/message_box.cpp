// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/message_box.h"

#include <utility>

#include "platform/core/user_log.h"
#include "platform/ui/application.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

namespace {
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
bool g_unattended = false;
}  // namespace

void SetUnattendedMessages(bool unattended) { g_unattended = unattended; }

void SetMessageSinkForTesting(MessageSink sink) { Sink() = std::move(sink); }

ScopedMessageSink::ScopedMessageSink(MessageSink sink)
    : previous_(std::exchange(Sink(), std::move(sink))) {}

// Nested scopes must end in reverse order, or an older sink overwrites a newer one.
ScopedMessageSink::~ScopedMessageSink() { Sink() = std::move(previous_); }

void ShowAppMessage(const std::string& text, unsigned icon) {
  if (g_unattended) {
    // Whether it was written changes nothing: there is nobody to tell.
    static_cast<void>(AppendUserLogLine(UtcTimestamp() + " message: " + text));
    return;
  }
  const Application* app = Application::Current();
  const std::string caption = app ? app->AppName() : std::string();
  if (Sink()) {
    Sink()(caption, text, icon);
    return;
  }
  ShowSystemMessage(caption, text, icon);
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/message_sink.h"

#include <mutex>

#include "platform/ui/message_box.h"

namespace testing_support {
namespace {

std::mutex g_messages_mutex;
std::vector<std::string> g_messages;

void RecordShownMessage(const std::string& caption, const std::string& text, unsigned icon) {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  g_messages.push_back(caption + "|" + text + "|" + std::to_string(icon));
}

// Installed before main runs, so that not even a test's static set-up can
// put up a real box.
struct InstallSink {
  InstallSink() { platform::SetMessageSinkForTesting(RecordShownMessage); }
} g_install_sink;

}  // namespace

std::vector<std::string> TakeShownMessages() {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  std::vector<std::string> taken;
  taken.swap(g_messages);
  return taken;
}

}  // namespace testing_support

// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: a Qt message box where a display can be reached; standard error
// where none can.
#include <cstdio>
#include <string>
#include <utility>

#include "platform/ui/internal/qt_ui.h"
#include "platform/ui/internal/ui_hooks.h"
#include "platform/ui/message_box.h"

namespace platform {
namespace {

std::function<void(void*)>& ShownStep() {
  static std::function<void(void*)> step;
  return step;
}

}  // namespace

void ShowSystemMessage(const std::string& caption, const std::string& text, unsigned icon) {
  const QtUi* ui = LoadQtUi().value_or(nullptr);
  if (ui != nullptr && ui->display_available()) {
    ui->show_message(caption, text, icon, ShownStep());
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

ScopedMessageShownStep::ScopedMessageShownStep(std::function<void(void* box)> step)
    : previous_(std::exchange(ShownStep(), std::move(step))) {}

ScopedMessageShownStep::~ScopedMessageShownStep() { ShownStep() = std::move(previous_); }

void DismissMessageForTesting(void* box) {
  if (const QtUi* ui = LoadQtUi().value_or(nullptr)) ui->dismiss_message(box);
}

}  // namespace platform

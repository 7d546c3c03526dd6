// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the message box of the ANSI API, owned by the main window if any.
#include <functional>
#include <string>

#include "platform/internal/win32_support.h"
#include "platform/ui/application.h"
#include "platform/ui/internal/ui_hooks.h"
#include "platform/ui/message_box.h"

namespace platform {

void ShowSystemMessage(const std::string& caption, const std::string& text, unsigned icon) {
  const Application* app = Application::Current();
  HWND owner = app ? static_cast<HWND>(app->MainWindow()) : nullptr;
  MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | icon);
}

// Windows' boxes are tested through the sink: no step ever runs.
ScopedMessageShownStep::ScopedMessageShownStep(std::function<void(void*)>) {}

ScopedMessageShownStep::~ScopedMessageShownStep() = default;

void DismissMessageForTesting(void*) {}

}  // namespace platform

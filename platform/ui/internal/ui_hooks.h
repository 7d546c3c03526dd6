// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what each platform's file of a user-interface
// service provides to the shared file of the same service.
#ifndef PLATFORM_UI_INTERNAL_UI_HOOKS_H_
#define PLATFORM_UI_INTERNAL_UI_HOOKS_H_

#include <string>
#include <vector>

#include "platform/ui/app_strings.h"

namespace platform {

// The path the application takes its name from, given the process's
// arguments: the executable's own file on Windows, the first argument on
// POSIX (application_*.cpp).
std::string ApplicationFilePath(const std::vector<std::string>& args);

// Shows the real message box (message_box_*.cpp).
void ShowSystemMessage(const std::string& caption, const std::string& text, unsigned icon);

// The system's OLE start-up and shutdown (ui_startup_*.cpp).
bool StartSystemOle();
void StopSystemOle();

// The texts of the string table as compiled in (app_strings.cpp).
std::string BuiltInAppString(AppStringId id);

class ModalDialog;
// Runs a test's step inside a dialog's modal loop, once it shows (dialog.cpp).
void RunDialogTestStep(ModalDialog& dialog);

}  // namespace platform

#endif  // PLATFORM_UI_INTERNAL_UI_HOOKS_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what each platform's file provides to the shared
// files of the same service.
#ifndef PLATFORM_INTERNAL_PLATFORM_HOOKS_H_
#define PLATFORM_INTERNAL_PLATFORM_HOOKS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_strings.h"
#include "platform/code_page.h"
#include "platform/error.h"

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

// The test's lead-byte rule, or null for the system's (code_page.cpp).
LeadByteTest LeadByteTestOverride();

// A registry key path split the way the registry reads it: a path that
// starts with "\" is refused, elsewhere runs of "\" act as one, so a
// trailing "\" addresses the key itself. nullopt past Windows' limits on a
// name's length and on depth (registry.cpp).
std::optional<std::vector<std::string>> SplitRegistryKeyPath(const std::string& path);

// The texts of the string table as compiled in (app_strings.cpp).
std::string BuiltInAppString(AppStringId id);

class ModalDialog;
// Runs a test's step inside a dialog's modal loop, once it shows (dialog.cpp).
void RunDialogTestStep(ModalDialog& dialog);

// The system's text for an errno, Win32 or HRESULT code (error_*.cpp).
std::string SystemErrorText(Error::Kind kind, int64_t code);

// Writes `error` to `out` when the caller asked for it.
inline void ReportError(Error* out, Error error) {
  if (out != nullptr) *out = std::move(error);
}

}  // namespace platform

#endif  // PLATFORM_INTERNAL_PLATFORM_HOOKS_H_

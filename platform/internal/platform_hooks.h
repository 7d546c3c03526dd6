// Private to platform/: what each platform's file provides to the shared
// files of the same service.
#ifndef PLATFORM_INTERNAL_PLATFORM_HOOKS_H_
#define PLATFORM_INTERNAL_PLATFORM_HOOKS_H_

#include <string>

#include "platform/code_page.h"
#include "platform/error.h"

namespace platform {

// Shows the real message box (message_box_*.cpp).
void ShowSystemMessage(const std::string& caption, const std::string& text, unsigned icon);

// The system's OLE start-up and shutdown (ui_startup_*.cpp).
bool StartSystemOle();
void StopSystemOle();

// The test's lead-byte rule, or null for the system's (code_page.cpp).
LeadByteTest LeadByteTestOverride();

// Writes `error` to `out` when the caller asked for it.
inline void ReportError(Error* out, Error error) {
  if (out != nullptr) *out = std::move(error);
}

}  // namespace platform

#endif  // PLATFORM_INTERNAL_PLATFORM_HOOKS_H_

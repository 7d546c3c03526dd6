// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what each platform's file of a core service provides
// to the shared file of the same service, and the error hand-off they share.
#ifndef PLATFORM_INTERNAL_CORE_HOOKS_H_
#define PLATFORM_INTERNAL_CORE_HOOKS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/error.h"

namespace platform {

// The test's lead-byte rule, or null for the system's (code_page.cpp).
LeadByteTest LeadByteTestOverride();

// A registry key path split the way the registry reads it: a path that
// starts with "\" is refused, elsewhere runs of "\" act as one, so a
// trailing "\" addresses the key itself. nullopt past Windows' limits on a
// name's length and on depth (registry.cpp).
std::optional<std::vector<std::string>> SplitRegistryKeyPath(const std::string& path);

// The system's text for an errno value, and for a Win32 or HRESULT code:
// "" where the system has none, as POSIX has none for Windows' codes
// (error_*.cpp).
std::string ErrnoText(int code);
std::string WindowsCodeText(uint32_t code);

// Writes `error` to `out` when the caller asked for it.
inline void ReportError(Error* out, Error error) {
  if (out != nullptr) *out = std::move(error);
}

// The same, for a function whose answer says which step failed: returns
// `result`.
template <typename Result>
Result ReportError(Error* out, Error error, Result result) {
  ReportError(out, std::move(error));
  return result;
}

}  // namespace platform

#endif  // PLATFORM_INTERNAL_CORE_HOOKS_H_

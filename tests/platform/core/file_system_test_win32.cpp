// SPDX-License-Identifier: AGPL-3.0-or-later
// What file_system_test asks of Windows that the platform layer does not
// offer: the 8.3 alias the system gives a long name, and the ANSI code
// page that names are read in.
#include <optional>
#include <string>

#include "platform/internal/win32_support.h"

namespace file_system_test {

// Declared again in file_system_test.cpp, which cannot include this
// file's system header.
std::optional<std::string> ShortPathOf(const std::string& path);
unsigned AnsiCodePage();

unsigned AnsiCodePage() { return GetACP(); }

std::optional<std::string> ShortPathOf(const std::string& path) {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::nullopt;
  return std::string(buffer, length);
}

}  // namespace file_system_test

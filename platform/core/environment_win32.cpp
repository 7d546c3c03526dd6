// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the process environment block and the C run-time's copy of it.
#include <cstdlib>
#include <string>

#include "platform/core/environment.h"
#include "platform/internal/win32_support.h"

namespace platform {

std::optional<std::string> GetEnvironmentValue(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  const DWORD n = GetEnvironmentVariableA(name, value.data(), size);
  if (n == 0 || n >= size) return std::nullopt;
  value.resize(n);
  return value;
}

void SetEnvironmentValue(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.c_str());
  const std::string assignment = std::string(name) + "=" + value;
  _putenv(assignment.c_str());
}

// A DLL may read either copy: the process block through the API, or the C
// run-time's through getenv. Clear both.
void UnsetEnvironmentValue(const char* name) {
  SetEnvironmentVariableA(name, nullptr);
  const std::string assignment = std::string(name) + "=";
  _putenv(assignment.c_str());
}

}  // namespace platform

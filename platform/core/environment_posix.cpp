// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the C library's environment, which shared libraries read too.
#include <cstdlib>

#include "platform/core/environment.h"

namespace platform {

std::optional<std::string> GetEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnvironmentValue(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

void UnsetEnvironmentValue(const char* name) { unsetenv(name); }

}  // namespace platform

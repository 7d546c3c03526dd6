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

bool IsEnvironmentValueSet(const char* name) { return std::getenv(name) != nullptr; }

void SetEnvironmentValue(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

void UnsetEnvironmentValue(const char* name) { unsetenv(name); }

ScopedEnvironmentValue::ScopedEnvironmentValue(const char* name, const std::string& value)
    : name_(name), saved_(GetEnvironmentValue(name)) {
  SetEnvironmentValue(name, value);
}

ScopedEnvironmentValue::~ScopedEnvironmentValue() {
  if (saved_) {
    SetEnvironmentValue(name_.c_str(), *saved_);
  } else {
    UnsetEnvironmentValue(name_.c_str());
  }
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
// The process environment.
#ifndef PLATFORM_CORE_ENVIRONMENT_H_
#define PLATFORM_CORE_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace platform {

// The whole value of `name`, however long. nullopt when it is not set, or,
// on Windows, when the ANSI code page cannot hold it exactly: a look-alike
// would name another folder.
std::optional<std::string> GetEnvironmentValue(const char* name);

// True when `name` is set, even to a value that the code page cannot hold.
bool IsEnvironmentValueSet(const char* name);

// Sets `name` for this process and the libraries loaded into it.
void SetEnvironmentValue(const char* name, const std::string& value);

// Removes `name` from the environment of this process, so that libraries
// loaded into it no longer see it either.
void UnsetEnvironmentValue(const char* name);

// `text` with each "%NAME%" whose variable is set replaced by its value, as
// Windows expands a REG_EXPAND_SZ value; any other "%" stays as it is.
// nullopt when a variable is set to a value that the code page cannot
// hold: kept as "%NAME%" it would name a folder of that name, shared by
// everyone whose value is of that kind; a look-alike, another folder.
std::optional<std::string> ExpandEnvironmentText(const std::string& text);

// Sets `name` to `value` for as long as it lives, then puts back exactly
// what was there before, byte for byte, even a value that the ANSI code
// page cannot hold (it is kept as the system keeps it), or nothing.
class ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const std::string& value);
  ~ScopedEnvironmentValue();
  ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
  ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

 private:
  std::string name_;
#if defined(_WIN32)
  std::optional<std::wstring> saved_;
#else
  std::optional<std::string> saved_;
#endif
};

}  // namespace platform

#endif  // PLATFORM_CORE_ENVIRONMENT_H_

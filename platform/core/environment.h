// SPDX-License-Identifier: AGPL-3.0-or-later
// The process environment.
#ifndef PLATFORM_ENVIRONMENT_H_
#define PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnvironmentValue(const char* name);

// Sets `name` for this process and the libraries loaded into it.
void SetEnvironmentValue(const char* name, const std::string& value);

// Removes `name` from the environment of this process, so that libraries
// loaded into it no longer see it either.
void UnsetEnvironmentValue(const char* name);

}  // namespace platform

#endif  // PLATFORM_ENVIRONMENT_H_

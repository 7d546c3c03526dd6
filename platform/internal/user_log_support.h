// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what user_log.cpp gives the platform files of the
// user log.
#ifndef PLATFORM_INTERNAL_USER_LOG_SUPPORT_H_
#define PLATFORM_INTERNAL_USER_LOG_SUPPORT_H_

#include <optional>
#include <string>

namespace platform {

// The test's stand-in for the user's state folder, if one is set.
std::optional<std::string> UserStateFolderOverride();

// `line` as one record of the log: every '\r' and '\n' in it a space, every
// other control byte (below 0x20, and 0x7f) written "\xHH" in lower-case
// hex, and one '\n' at its end.
std::string UserLogRecord(const std::string& line);

}  // namespace platform

#endif  // PLATFORM_INTERNAL_USER_LOG_SUPPORT_H_

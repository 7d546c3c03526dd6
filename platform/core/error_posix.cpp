// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: errors described by the C library.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/error.h"
#include "platform/internal/core_hooks.h"

namespace platform {

Error Error::LastOsError() { return FromErrno(errno); }

bool Error::IsBusy() const { return kind_ == Kind::kErrno && code_ == EBUSY; }

bool Error::IsNotFound() const { return kind_ == Kind::kErrno && code_ == ENOENT; }

bool Error::IsAccessDenied() const {
  return kind_ == Kind::kErrno && (code_ == EACCES || code_ == EPERM);
}

bool Error::IsCorrupt() const { return kind_ == Kind::kCorrupt; }

std::string SystemErrorText(Error::Kind kind, int64_t code) {
  char buffer[256] = {};
  switch (kind) {
    case Error::Kind::kNone:
    case Error::Kind::kText:
    case Error::Kind::kCorrupt:
      break;
    case Error::Kind::kErrno:
      // The GNU strerror_r returns its text, which may not be in `buffer`.
      return strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
    case Error::Kind::kWin32:
    case Error::Kind::kHresult:
      break;
  }
  // Windows' codes have no text here; the number is all there is.
  std::snprintf(buffer, sizeof(buffer), "error 0x%08llX",
                static_cast<unsigned long long>(code) & 0xFFFFFFFFull);
  return buffer;
}

}  // namespace platform

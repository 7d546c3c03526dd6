// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: errors described by the C library.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/error.h"
#include "platform/internal/core_hooks.h"

namespace platform {

Error Error::LastOsError() { return FromErrno(errno); }

Error Error::OutsideCodePage() { return FromErrno(EILSEQ); }

bool Error::IsBusy() const { return kind_ == Kind::kErrno && code_ == EBUSY; }

bool Error::IsNotFound() const { return kind_ == Kind::kErrno && code_ == ENOENT; }

bool Error::IsAccessDenied() const {
  return kind_ == Kind::kErrno && (code_ == EACCES || code_ == EPERM);
}

bool Error::IsCorrupt() const { return kind_ == Kind::kCorrupt; }

bool Error::IsOutsideCodePage() const { return kind_ == Kind::kErrno && code_ == EILSEQ; }

std::string ErrnoText(int code) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which may not be in `buffer`.
  return strerror_r(code, buffer, sizeof(buffer));
}

std::string WindowsCodeText(uint32_t) { return std::string(); }

}  // namespace platform

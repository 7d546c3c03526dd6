// POSIX: errors described by the C library.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"

namespace platform {

Error Error::LastOsError() { return FromErrno(errno); }

bool Error::IsBusy() const { return kind_ == Kind::kErrno && code_ == EBUSY; }

bool Error::IsNotFound() const { return kind_ == Kind::kErrno && code_ == ENOENT; }

std::string Error::Describe() const {
  char buffer[256] = {};
  switch (kind_) {
    case Kind::kNone:
      return "no error";
    case Kind::kText:
      return text_.empty() ? "unknown error" : text_;
    case Kind::kErrno:
      // The GNU strerror_r returns its text, which may not be in `buffer`.
      return strerror_r(static_cast<int>(code_), buffer, sizeof(buffer));
    case Kind::kWin32:
    case Kind::kHresult:
      break;
  }
  // Windows' codes have no text here; the number is all there is.
  std::snprintf(buffer, sizeof(buffer), "error 0x%08llX",
                static_cast<unsigned long long>(code_) & 0xFFFFFFFFull);
  return buffer;
}

}  // namespace platform

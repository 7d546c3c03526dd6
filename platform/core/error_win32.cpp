// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: errors described by the system's message table.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/error.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_support.h"

namespace platform {
namespace {

// FormatMessageA's text for a system code or an HRESULT, in the user's
// language, without the line break it ends with; "" when it has none.
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  // FROM_SYSTEM with IGNORE_INSERTS: a message with "%1" must not read
  // arguments we never pass.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", text != nullptr ? length : 0);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

Error Error::LastOsError() { return FromWin32(GetLastError()); }

Error Error::OutsideCodePage() { return FromWin32(ERROR_NO_UNICODE_TRANSLATION); }

bool Error::IsBusy() const {
  return (kind_ == Kind::kWin32 && (code_ == ERROR_BUSY || code_ == ERROR_LOCK_VIOLATION ||
                                    code_ == ERROR_SHARING_VIOLATION)) ||
         (kind_ == Kind::kErrno && code_ == EBUSY);
}

bool Error::IsNotFound() const {
  return (kind_ == Kind::kWin32 &&
          (code_ == ERROR_FILE_NOT_FOUND || code_ == ERROR_PATH_NOT_FOUND)) ||
         (kind_ == Kind::kErrno && code_ == ENOENT);
}

bool Error::IsAccessDenied() const {
  return (kind_ == Kind::kWin32 && code_ == ERROR_ACCESS_DENIED) ||
         (kind_ == Kind::kErrno && (code_ == EACCES || code_ == EPERM));
}

bool Error::IsCorrupt() const {
  return kind_ == Kind::kCorrupt ||
         (kind_ == Kind::kWin32 && (code_ == ERROR_BADDB || code_ == ERROR_REGISTRY_CORRUPT));
}

bool Error::IsOutsideCodePage() const {
  return (kind_ == Kind::kWin32 && code_ == ERROR_NO_UNICODE_TRANSLATION) ||
         (kind_ == Kind::kErrno && code_ == EILSEQ);
}

std::string ErrnoText(int code) { return std::strerror(code); }

std::string WindowsCodeText(uint32_t code) { return SystemMessage(static_cast<DWORD>(code)); }

}  // namespace platform

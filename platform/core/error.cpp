// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/error.h"

#include <cstdint>
#include <cstdio>

#include "platform/internal/core_hooks.h"

namespace platform {

std::string Error::Describe() const {
  switch (kind_) {
    case Kind::kNone:
      return "no error";
    case Kind::kText:
    case Kind::kCorrupt:
      return text_.empty() ? "unknown error" : text_;
    case Kind::kErrno:
      return ErrnoText(static_cast<int>(code_));
    case Kind::kWin32:
    case Kind::kHresult:
      break;
  }
  const auto code = static_cast<uint32_t>(code_ & 0xFFFFFFFF);
  std::string text = WindowsCodeText(code);
  if (!text.empty()) return text;
  // Where the system has no words for it, the number is all there is.
  char number[32];
  std::snprintf(number, sizeof(number), "error 0x%08lX", static_cast<unsigned long>(code));
  return number;
}

}  // namespace platform

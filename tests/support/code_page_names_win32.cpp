// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: names that the double-byte code pages hold, each with a
// character whose trail byte is the byte of "\" where the code page has one.
#include "platform/internal/win32_support.h"
#include "support/test_support.h"

namespace testing_support {

std::optional<std::string> DoubleByteNameInCodePage() {
  switch (GetACP()) {
    case 932:
      return std::string("\x95\x5c\x83\x5c");  // 表ソ
    case 936:
      return std::string("\xd5\xc5\xce\xb0");  // 张伟
    case 949:
      return std::string("\xb1\xe8\xc3\xb6");  // 김철
    case 950:
      return std::string("\xa5\x5c\xbb\x5c");  // 功蓋
    default:
      return std::nullopt;
  }
}

}  // namespace testing_support

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: names that the double-byte code pages hold, each with a
// character whose trail byte is the byte of "\" where the code page has one;
// and any name as the code page holds it.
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

std::optional<std::string> InCodePage(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  std::string ansi(wide.size() * 2, '\0');
  BOOL lost = FALSE;
  ansi.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          ansi.data(), static_cast<int>(ansi.size()), nullptr, &lost)));
  if (lost != FALSE || (ansi.empty() && !utf8.empty())) return std::nullopt;
  return ansi;
}

}  // namespace testing_support

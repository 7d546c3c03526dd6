// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanning 8-bit text in the system's code page. Searches step over a
// multibyte character whole, so a trail byte that happens to equal "\" or "|"
// is never taken for one.
#ifndef PLATFORM_CORE_CODE_PAGE_H_
#define PLATFORM_CORE_CODE_PAGE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Number of bytes of the character that starts at text[pos]: 1 for a
// single-byte character, more for a multibyte one. Never more than what is
// left of the text, and at least 1 (a broken sequence counts byte by byte).
size_t CharLengthAt(std::string_view text, size_t pos);

// Position of the first / last `c` that starts a character, or npos.
size_t FindCharInText(std::string_view text, char c, size_t from = 0);
size_t FindLastCharInText(std::string_view text, char c);

// Position of the last character for which `pred` holds, or npos.
size_t FindLastInText(std::string_view text, const std::function<bool(char)>& pred);

// Upper-cases by the code page's case rules; multibyte characters stay as
// they are.
std::string UpperCaseText(std::string_view text);

// Upper-cases each single-byte character with `upper`, stepping over
// multibyte characters whole. For the platform files.
std::string UpperCaseSingleBytes(std::string_view text, char (*upper)(char));

// True when `text`, as the system handed it over, had a character that the
// code page cannot hold. Windows writes such a character as "?", which no
// file name holds (the "\\?\" before a long path is no such place);
// POSIX hands over bytes as they are, and nothing is ever lost.
bool LostInCodePage(std::string_view text);

// Replaces the system's lead-byte test while it lives, for tests that need
// a double-byte code page on a machine that has none; the test in place
// before comes back when it ends. nullptr stands for the system's.
using LeadByteTest = bool (*)(unsigned char byte);
class ScopedLeadByteTest {
 public:
  explicit ScopedLeadByteTest(LeadByteTest test);
  ~ScopedLeadByteTest();
  ScopedLeadByteTest(const ScopedLeadByteTest&) = delete;
  ScopedLeadByteTest& operator=(const ScopedLeadByteTest&) = delete;

 private:
  LeadByteTest previous_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_CODE_PAGE_H_

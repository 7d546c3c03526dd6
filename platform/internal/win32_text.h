// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only. The one road by which text that Windows hands over in
// UTF-16 (the command line, the module's path, the temporary folder, the
// user's folders, the environment) becomes the ANSI text that the rest of
// the program works in. The system's own ANSI calls convert with "best
// fit", which turns "C:\jobŁ" into "C:\jobL": another folder, perhaps
// someone else's. Here nothing is ever replaced by a look-alike.
#ifndef PLATFORM_INTERNAL_WIN32_TEXT_H_
#define PLATFORM_INTERNAL_WIN32_TEXT_H_

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal/win32_support.h"

namespace platform {

// Text in the ANSI code page, as the "A" calls read it, in UTF-16.
inline std::wstring WideFromAnsi(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

// `text` in the ANSI code page, each character that the code page cannot
// hold written as "?", never as a look-alike. `exact` learns whether any
// was. "?" is no character of a file name, so a path with one opens
// nothing; LostInCodePage finds it.
inline std::string MarkedAnsi(std::wstring_view text, bool* exact = nullptr) {
  if (exact != nullptr) *exact = true;
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
  std::wstring copy(text);
  const UINT code_page = GetACP();
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* used_default = &defaulted;
  if (code_page == CP_UTF8) {
    // UTF-8 holds every character but half a surrogate pair, which the
    // conversion would make U+FFFD without a word.
    flags = 0;
    used_default = nullptr;
    for (size_t i = 0; i < copy.size(); ++i) {
      const wchar_t c = copy[i];
      const bool high = c >= 0xD800 && c <= 0xDBFF;
      const bool low = c >= 0xDC00 && c <= 0xDFFF;
      if (high && i + 1 < copy.size() && copy[i + 1] >= 0xDC00 && copy[i + 1] <= 0xDFFF) {
        ++i;
      } else if (high || low) {
        copy[i] = L'?';
        defaulted = TRUE;
      }
    }
  }
  const int size = static_cast<int>(copy.size());
  const int length =
      WideCharToMultiByte(code_page, flags, copy.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    if (exact != nullptr) *exact = false;
    return std::string();
  }
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, flags, copy.data(), size, narrow.data(), length,
                      code_page == CP_UTF8 ? nullptr : "?", used_default);
  if (exact != nullptr) *exact = defaulted == FALSE;
  return narrow;
}

// `text` in the ANSI code page when every character of it survives the
// trip there and back unchanged; nullopt otherwise.
inline std::optional<std::string> ExactAnsi(std::wstring_view text) {
  bool exact = true;
  std::string narrow = MarkedAnsi(text, &exact);
  if (!exact) return std::nullopt;
  return narrow;
}

// The process's command line, split exactly as the C runtime splits it
// into __argv (its own wide splitter, on the wide command line), each word
// then converted by MarkedAnsi instead of by best fit.
extern "C" {
struct PexaWideStartupInfo {
  int newmode;
};
int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                           PexaWideStartupInfo* startup);
}

inline std::vector<std::string> CommandLineArguments() {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  PexaWideStartupInfo startup{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&argc, &argv, &env, 0, &startup) < 0 || argv == nullptr) return args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.push_back(MarkedAnsi(argv[i]));
  return args;
}

}  // namespace platform

#endif  // PLATFORM_INTERNAL_WIN32_TEXT_H_

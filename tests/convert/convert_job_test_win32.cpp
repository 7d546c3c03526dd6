// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/convert_job_test_win32.h"

#include <string>

#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace convert_job_test {

// Writes registry values and environment variables through the UTF-16 calls, so that text outside
// the ANSI code page arrives unchanged, and converts between the two encodings. The registry path
// alone comes in as ANSI and is widened first; a key missing under HKEY_CURRENT_USER is created.
bool WriteWideValue(const std::string& path, const std::wstring& name, bool expandable,
                    const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, platform::WideFromAnsi(path).c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
  const bool set =
      RegSetValueExW(key, name.c_str(), 0, expandable ? REG_EXPAND_SZ : REG_SZ,
                     reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

// A null `value` deletes the variable.
bool SetWideVariable(const std::wstring& name, const std::wstring* value) {
  return SetEnvironmentVariableW(name.c_str(), value != nullptr ? value->c_str() : nullptr) !=
         FALSE;
}

bool CodePageHolds(const std::wstring& text) { return platform::ExactAnsi(text).has_value(); }

std::string Marked(const std::wstring& text) { return platform::MarkedAnsi(text); }

std::wstring Wide(const std::string& ansi) { return platform::WideFromAnsi(ansi); }

// What the system's own ANSI calls would make of `text`: best fit.
std::string BestFit(const std::wstring& text) {
  // Length -1 makes the size count the terminator, so empty text gives 1 and 0 means failure.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
  // Drops the terminator, which the conversion wrote as the last char.
  narrow.pop_back();
  return narrow;
}

}  // namespace convert_job_test

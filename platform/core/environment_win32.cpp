// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the process environment block and the C run-time's copy of it.
#include <cstdlib>
#include <string>

#include "platform/core/environment.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace platform {
namespace {

// The value as the system keeps it, in UTF-16. Read wide: the "A" call
// counts its sizes in characters where the value takes bytes, and Wine's
// then cuts a double-byte value short. The buffer grows until the whole
// value fits, since another thread may lengthen it between two calls.
std::optional<std::wstring> WideValue(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();  // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.assign(static_cast<size_t>(n) + 1, L'\0');
  }
  return std::nullopt;
}

// Both copies: a DLL may read the process block through the API or the C
// run-time's through getenv. nullptr removes the variable from both.
void SetWide(const std::wstring& name, const wchar_t* value) {
  SetEnvironmentVariableW(name.c_str(), value);
  const std::wstring assignment = name + L"=" + (value != nullptr ? value : L"");
  _wputenv(assignment.c_str());
}

}  // namespace

std::optional<std::string> GetEnvironmentValue(const char* name) {
  const auto wide = WideValue(WideFromAnsi(name));
  if (!wide) return std::nullopt;
  return ExactAnsi(*wide);
}

bool IsEnvironmentValueSet(const char* name) { return WideValue(WideFromAnsi(name)).has_value(); }

void SetEnvironmentValue(const char* name, const std::string& value) {
  SetWide(WideFromAnsi(name), WideFromAnsi(value).c_str());
}

void UnsetEnvironmentValue(const char* name) { SetWide(WideFromAnsi(name), nullptr); }

ScopedEnvironmentValue::ScopedEnvironmentValue(const char* name, const std::string& value)
    : name_(name), saved_(WideValue(WideFromAnsi(name))) {
  SetEnvironmentValue(name, value);
}

ScopedEnvironmentValue::~ScopedEnvironmentValue() {
  const std::wstring name = WideFromAnsi(name_);
  SetWide(name, saved_ ? saved_->c_str() : nullptr);
}

}  // namespace platform

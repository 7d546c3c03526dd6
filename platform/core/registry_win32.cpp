// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the real registry, through its wide calls. Its ANSI calls
// convert with "best fit": a GS_DLL of "C:\gs\u0141\gsdll32.dll" would read
// as "C:\gsL\gsdll32.dll", another folder's library. Here every text comes
// over on the one checked road (win32_text.h) instead.
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/core/registry.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace platform {
namespace {

// Windows' own limit on one key name.
constexpr uint32_t kMaxKeyNameChars = 255;
// Rounds of "the value grew between two calls" before giving up.
constexpr int kReadAttempts = 4;

HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

HKEY AsHkey(void* handle) { return static_cast<HKEY>(handle); }

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool NamesAKey(const std::string& path) {
  return path.find_first_not_of('\\') != std::string::npos;
}

Error StatusError(LSTATUS status) { return Error::FromWin32(static_cast<uint32_t>(status)); }

// True for ERROR_SUCCESS; otherwise hands the status on as the error.
Expected<void> Succeeded(LSTATUS status) {
  if (status != ERROR_SUCCESS) return StatusError(status);
  return {};
}

struct ReadValue {
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

std::wstring Wide(const std::string& text) { return WideFromAnsi(text); }

// The UTF-16 data of a string value as ANSI bytes, as the "A" calls would
// hand it over, but never through a look-alike: nullopt when the code page
// cannot hold a character of it. An odd last byte is no character, and
// stays as it is.
std::optional<std::vector<uint8_t>> AnsiData(const std::vector<uint8_t>& data) {
  std::wstring wide(data.size() / 2, L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
  const auto narrow = ExactAnsi(wide);
  if (!narrow) return std::nullopt;
  std::vector<uint8_t> bytes(narrow->begin(), narrow->end());
  if (data.size() % 2 != 0) bytes.push_back(data.back());
  return bytes;
}

// ANSI string data as the UTF-16 that the wide calls store.
std::vector<uint8_t> WideData(const uint8_t* data, uint32_t size) {
  const std::wstring wide =
      WideFromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> bytes(wide.size() * sizeof(wchar_t));
  if (!bytes.empty()) std::memcpy(bytes.data(), wide.data(), bytes.size());
  return bytes;
}

// Reads a whole value into memory, a string as ANSI bytes.
Expected<ReadValue> ReadWholeValue(HKEY key, const std::string& name) {
  const std::wstring wide_name = Wide(name);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LONG sized = RegQueryValueExW(key, wide_name.c_str(), nullptr, &type, nullptr, &size);
    if (sized != ERROR_SUCCESS) return StatusError(sized);
    // Spare bytes: for an unterminated string the call may add a NUL after
    // the data when there is room.
    std::vector<uint8_t> data(size + sizeof(wchar_t));
    DWORD got = static_cast<DWORD>(data.size());
    const LONG result = RegQueryValueExW(key, wide_name.c_str(), nullptr, &type, data.data(), &got);
    if (result == ERROR_MORE_DATA) continue;  // changed under us; ask again
    if (result != ERROR_SUCCESS) return StatusError(result);
    if (got > data.size()) break;
    data.resize(got);
    if (IsStringType(type)) {
      auto ansi = AnsiData(data);
      if (!ansi) return Error::OutsideCodePage();
      data = std::move(*ansi);
    }
    return ReadValue{type, std::move(data)};
  }
  return StatusError(ERROR_MORE_DATA);
}

}  // namespace

Expected<RegistryKey> RegistryKey::Open(RegistryRoot root, const std::string& path) {
  HKEY key = nullptr;
  // The view is chosen at the first open; keys opened below it stay in it.
  const REGSAM other_view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const REGSAM view = root == RegistryRoot::kLocalMachineOtherWidth ? other_view : 0;
  const LSTATUS status = RegOpenKeyExW(RootKey(root), Wide(path).c_str(), 0, KEY_READ | view, &key);
  if (status != ERROR_SUCCESS) return StatusError(status);
  return RegistryKey(key);
}

std::optional<RegistryKey> RegistryKey::OpenSubkey(const std::string& name) const {
  HKEY key = nullptr;
  if (!handle_.valid() || RegOpenKeyExW(AsHkey(handle_.get()), Wide(name).c_str(), 0, KEY_READ,
                                        &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return RegistryKey(key);
}

Expected<RegistryKey> RegistryKey::Create(RegistryRoot root, const std::string& path) {
  if (root == RegistryRoot::kLocalMachineOtherWidth) return StatusError(ERROR_ACCESS_DENIED);
  HKEY key = nullptr;
  // Makes every missing level of the path, like the store elsewhere.
  const LSTATUS status =
      RegCreateKeyExW(RootKey(root), Wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return StatusError(status);
  return RegistryKey(key);
}

Expected<void> RegistryKey::DeleteTree(RegistryRoot root, const std::string& path) {
  // RegDeleteTreeW with an empty path would empty the whole hive.
  if (!NamesAKey(path)) return Succeeded(ERROR_INVALID_PARAMETER);
  if (root == RegistryRoot::kLocalMachineOtherWidth) return Succeeded(ERROR_ACCESS_DENIED);
  return Succeeded(RegDeleteTreeW(RootKey(root), Wide(path).c_str()));
}

Expected<RegistryValueInfo> RegistryKey::QueryValue(const std::string& name, void* buffer,
                                                    uint32_t capacity) const {
  if (!handle_.valid()) return StatusError(ERROR_INVALID_HANDLE);
  // Read into our own memory first: on ERROR_MORE_DATA Windows leaves the
  // caller's buffer undefined, and ours must stay untouched.
  auto value = ReadWholeValue(AsHkey(handle_.get()), name);
  if (!value) return value.error();
  if (value->data.size() > capacity || (buffer == nullptr && !value->data.empty())) {
    return StatusError(ERROR_MORE_DATA);
  }
  if (!value->data.empty()) std::memcpy(buffer, value->data.data(), value->data.size());
  return RegistryValueInfo{value->type, static_cast<uint32_t>(value->data.size())};
}

std::optional<RegistryValueInfo> RegistryKey::QueryValueInfo(const std::string& name) const {
  if (!handle_.valid()) return std::nullopt;
  auto value = ReadWholeValue(AsHkey(handle_.get()), name);
  if (!value) return std::nullopt;
  return RegistryValueInfo{value->type, static_cast<uint32_t>(value->data.size())};
}

Expected<void> RegistryKey::SetValue(const std::string& name, uint32_t type, const void* data,
                                     uint32_t size) {
  if (!handle_.valid() || (data == nullptr && size != 0)) {
    return Succeeded(ERROR_INVALID_PARAMETER);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsStringType(type)) {
    // Stored as UTF-16, as the wide call reads it back.
    const std::vector<uint8_t> wide = WideData(bytes, size);
    return Succeeded(RegSetValueExW(AsHkey(handle_.get()), Wide(name).c_str(), 0, type, wide.data(),
                                    static_cast<DWORD>(wide.size())));
  }
  const uint8_t none = 0;
  return Succeeded(RegSetValueExW(AsHkey(handle_.get()), Wide(name).c_str(), 0, type,
                                  size != 0 ? bytes : &none, size));
}

Expected<void> RegistryKey::DeleteValue(const std::string& name) {
  if (!handle_.valid()) return Succeeded(ERROR_INVALID_HANDLE);
  return Succeeded(RegDeleteValueW(AsHkey(handle_.get()), Wide(name).c_str()));
}

std::optional<std::string> RegistryKey::EnumSubkey(uint32_t index, uint32_t max_chars) const {
  if (!handle_.valid()) return std::nullopt;
  if (max_chars > kMaxKeyNameChars) max_chars = kMaxKeyNameChars;
  std::vector<wchar_t> name(kMaxKeyNameChars + 1);
  DWORD chars = static_cast<DWORD>(name.size());  // in: room with NUL; out: length without
  if (RegEnumKeyExW(AsHkey(handle_.get()), index, name.data(), &chars, nullptr, nullptr, nullptr,
                    nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // A character the code page cannot hold comes over as "?" (LostInCodePage
  // finds it), so that the list goes on past it and the key opens nothing.
  std::string narrow = MarkedAnsi(std::wstring_view(name.data(), chars));
  if (narrow.size() > max_chars) return std::nullopt;
  return narrow;
}

std::optional<RegistryValue> RegistryKey::EnumValue(uint32_t index) const {
  if (!handle_.valid()) return std::nullopt;
  DWORD max_name = 0;
  DWORD max_data = 0;
  if (RegQueryInfoKeyW(AsHkey(handle_.get()), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &max_name, &max_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    std::vector<wchar_t> name(max_name + 1);
    std::vector<uint8_t> data(max_data + sizeof(wchar_t));
    DWORD name_chars = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG result = RegEnumValueW(AsHkey(handle_.get()), index, name.data(), &name_chars,
                                      nullptr, &type, data.data(), &data_size);
    if (result == ERROR_MORE_DATA) {
      // Another writer made a name or value longer since we asked.
      max_name = max_name * 2 + 64;
      max_data = max_data * 2 + 64;
      continue;
    }
    if (result != ERROR_SUCCESS || data_size > data.size()) return std::nullopt;
    data.resize(data_size);
    if (IsStringType(type)) {
      // Listed, not used: a text the code page cannot hold shows its marks.
      std::wstring wide(data.size() / 2, L'\0');
      if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
      const std::string narrow = MarkedAnsi(wide);
      data.assign(narrow.begin(), narrow.end());
    }
    return RegistryValue{MarkedAnsi(std::wstring_view(name.data(), name_chars)), type,
                         std::move(data)};
  }
  return std::nullopt;
}

std::vector<std::string> RegistryKey::SubkeyNames() const {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    auto name = EnumSubkey(i);
    if (!name) break;
    names.push_back(std::move(*name));
  }
  return names;
}

std::vector<RegistryValue> RegistryKey::Values() const {
  std::vector<RegistryValue> values;
  for (uint32_t i = 0;; ++i) {
    auto value = EnumValue(i);
    if (!value) break;
    values.push_back(std::move(*value));
  }
  return values;
}

bool RegistryKey::Traits::Close(void* handle) {
  return RegCloseKey(AsHkey(handle)) == ERROR_SUCCESS;
}

}  // namespace platform

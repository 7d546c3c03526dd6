// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the real registry, through its ANSI calls.
#include <cstring>
#include <utility>

#include "platform/core/registry.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_support.h"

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
bool Succeeded(LSTATUS status, Error* error) {
  if (status == ERROR_SUCCESS) return true;
  ReportError(error, StatusError(status));
  return false;
}

struct ReadValue {
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

// Reads a whole value into memory. The ANSI calls convert strings from
// UTF-16, so the size reported without data is only an upper bound for a
// string; the size that comes back with the data is the true one.
Expected<ReadValue> ReadWholeValue(HKEY key, const std::string& name) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LONG sized = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (sized != ERROR_SUCCESS) return StatusError(sized);
    // One spare byte: for an unterminated string the call may add a NUL
    // after the data when there is room.
    std::vector<uint8_t> data(size + 1);
    DWORD got = static_cast<DWORD>(data.size());
    const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &got);
    if (result == ERROR_MORE_DATA) continue;  // changed under us; ask again
    if (result != ERROR_SUCCESS) return StatusError(result);
    if (got > size + 1) break;
    data.resize(got);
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
  const LSTATUS status = RegOpenKeyExA(RootKey(root), path.c_str(), 0, KEY_READ | view, &key);
  if (status != ERROR_SUCCESS) return StatusError(status);
  return RegistryKey(key);
}

std::optional<RegistryKey> RegistryKey::OpenSubkey(const std::string& name) const {
  HKEY key = nullptr;
  if (!handle_.valid() ||
      RegOpenKeyExA(AsHkey(handle_.get()), name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return RegistryKey(key);
}

Expected<RegistryKey> RegistryKey::Create(RegistryRoot root, const std::string& path) {
  if (root == RegistryRoot::kLocalMachineOtherWidth) return StatusError(ERROR_ACCESS_DENIED);
  HKEY key = nullptr;
  // Makes every missing level of the path, like the store elsewhere.
  const LSTATUS status =
      RegCreateKeyExA(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return StatusError(status);
  return RegistryKey(key);
}

bool RegistryKey::DeleteTree(RegistryRoot root, const std::string& path, Error* error) {
  // RegDeleteTreeA with an empty path would empty the whole hive.
  if (!NamesAKey(path)) return Succeeded(ERROR_INVALID_PARAMETER, error);
  if (root == RegistryRoot::kLocalMachineOtherWidth) return Succeeded(ERROR_ACCESS_DENIED, error);
  return Succeeded(RegDeleteTreeA(RootKey(root), path.c_str()), error);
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

bool RegistryKey::SetValue(const std::string& name, uint32_t type, const void* data, uint32_t size,
                           Error* error) {
  if (!handle_.valid() || (data == nullptr && size != 0)) {
    return Succeeded(ERROR_INVALID_PARAMETER, error);
  }
  // RegSetValueExA counts one byte more for a string whose next byte is a
  // NUL ("the caller forgot the terminator"), reading past the data it was
  // given. A copy with a non-NUL byte behind it stores exactly `size` bytes.
  std::vector<uint8_t> copy(static_cast<size_t>(size) + 1, 0xFF);
  if (size != 0) std::memcpy(copy.data(), data, size);
  const BYTE* bytes = IsStringType(type) ? copy.data() : static_cast<const BYTE*>(data);
  if (bytes == nullptr) bytes = copy.data();
  return Succeeded(RegSetValueExA(AsHkey(handle_.get()), name.c_str(), 0, type, bytes, size),
                   error);
}

bool RegistryKey::DeleteValue(const std::string& name, Error* error) {
  if (!handle_.valid()) return Succeeded(ERROR_INVALID_HANDLE, error);
  return Succeeded(RegDeleteValueA(AsHkey(handle_.get()), name.c_str()), error);
}

std::optional<std::string> RegistryKey::EnumSubkey(uint32_t index, uint32_t max_chars) const {
  if (!handle_.valid()) return std::nullopt;
  if (max_chars > kMaxKeyNameChars) max_chars = kMaxKeyNameChars;
  std::vector<char> name(max_chars + 1);
  DWORD chars = static_cast<DWORD>(name.size());  // in: room with NUL; out: length without
  if (RegEnumKeyExA(AsHkey(handle_.get()), index, name.data(), &chars, nullptr, nullptr, nullptr,
                    nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(name.data(), chars);
}

std::optional<RegistryValue> RegistryKey::EnumValue(uint32_t index) const {
  if (!handle_.valid()) return std::nullopt;
  DWORD max_name = 0;
  DWORD max_data = 0;
  if (RegQueryInfoKeyA(AsHkey(handle_.get()), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &max_name, &max_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    std::vector<char> name(max_name + 1);
    std::vector<uint8_t> data(max_data + 1);
    DWORD name_chars = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG result = RegEnumValueA(AsHkey(handle_.get()), index, name.data(), &name_chars,
                                      nullptr, &type, data.data(), &data_size);
    if (result == ERROR_MORE_DATA) {
      // Another writer made a name or value longer since we asked.
      max_name = max_name * 2 + 64;
      max_data = max_data * 2 + 64;
      continue;
    }
    if (result != ERROR_SUCCESS || data_size > data.size()) return std::nullopt;
    data.resize(data_size);
    return RegistryValue{std::string(name.data(), name_chars), type, std::move(data)};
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

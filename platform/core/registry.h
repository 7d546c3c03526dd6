// SPDX-License-Identifier: AGPL-3.0-or-later
// The registry, in its 8-bit-text form: HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, keys addressed by "\"-separated paths, typed values
// stored as raw bytes.
//
// On Windows this is the real registry. Elsewhere it is a store of our own
// that keeps the semantics the program relies on: value types and bytes as
// written, case-insensitive key names, a query that fails when the data does
// not fit the caller's buffer, and atomic single-value writes.
#ifndef PLATFORM_CORE_REGISTRY_H_
#define PLATFORM_CORE_REGISTRY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/expected.h"
#include "platform/core/scoped_handle.h"

namespace platform {

// kLocalMachineOtherWidth is HKEY_LOCAL_MACHINE as the programs of the
// other width see it (Windows' 32-bit or 64-bit registry view), for saying
// what they have that this program cannot use: it is only opened, never
// created or deleted, and on POSIX it is never there.
enum class RegistryRoot { kCurrentUser, kLocalMachine, kLocalMachineOtherWidth };

// Registry value types, with the numbers Windows gives them.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegQword = 11,
};

// Windows' limits, which the store elsewhere keeps too.
inline constexpr size_t kMaxRegistryKeyNameChars = 255;
inline constexpr size_t kMaxRegistryValueNameChars = 16383;
inline constexpr size_t kMaxRegistryKeyDepth = 512;

// True for a key path that Windows would take: no leading "\", every name
// at most 255 characters, at most 512 levels (runs of "\" act as one).
bool IsValidRegistryKeyPath(const std::string& path);

// What a successful query learned about a value.
struct RegistryValueInfo {
  uint32_t type = kRegNone;
  uint32_t size = 0;  // the stored size in bytes, terminator included if stored
};

// A value read as text (ReadString).
struct RegistryText {
  std::string text;          // up to the first NUL, nothing expanded
  uint32_t stored_size = 0;  // the size in bytes as stored (0 for a value stored empty)
  uint32_t stored_type = kRegNone;
};

// One value as enumerated.
struct RegistryValue {
  std::string name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// An open key. Move-only; closes itself.
class RegistryKey {
 public:
  // Opens an existing key for reading. Never creates anything. Fails when
  // the key (or its hive) is missing or cannot be read; the error tells a
  // missing key (IsNotFound) from a store that another process holds past
  // the wait (IsBusy).
  static Expected<RegistryKey> Open(RegistryRoot root, const std::string& path);
  // Opens the key for reading and writing, creating every missing level.
  static Expected<RegistryKey> Create(RegistryRoot root, const std::string& path);
  // Deletes a key with all its values and subkeys. False when it is missing.
  static Expected<void> DeleteTree(RegistryRoot root, const std::string& path);

  RegistryKey(RegistryKey&& other) noexcept = default;
  RegistryKey& operator=(RegistryKey&& other) noexcept = default;

  // Reads value `name` ("" is the default value) into `buffer` of `capacity`
  // bytes. Fails, as Windows does, when the value is missing or its data is
  // larger than `capacity`; the buffer is then left untouched.
  Expected<RegistryValueInfo> QueryValue(const std::string& name, void* buffer,
                                         uint32_t capacity) const;
  // The text of value `name`, whatever its type, up to its first NUL and
  // with nothing expanded. Fails when the value is missing, its data is
  // longer than `max_chars` plus a terminator, or its text is longer than
  // `max_chars`: text cut short would name something else. The error tells
  // a missing value (IsNotFound) from a busy store (IsBusy).
  Expected<RegistryText> ReadString(const std::string& name, size_t max_chars) const;
  // Value `name` as a number: up to 4 bytes of data, little-endian, whatever
  // its type; shorter data fills only the low-order bytes. Fails when the
  // value is missing or longer than 4 bytes, as ReadString does.
  Expected<uint32_t> ReadDword(const std::string& name) const;

  // Type and size of a value without reading it.
  [[nodiscard]] std::optional<RegistryValueInfo> QueryValueInfo(const std::string& name) const;

  // Sets a value in one atomic step. Data is stored exactly as given.
  Expected<void> SetValue(const std::string& name, uint32_t type, const void* data, uint32_t size);
  Expected<void> DeleteValue(const std::string& name);

  // The name of the subkey at `index` in a stable case-insensitive order,
  // when it fits in `max_chars` characters plus a terminator. nullopt at the
  // end of the list, on error, or when the name does not fit.
  [[nodiscard]] std::optional<std::string> EnumSubkey(uint32_t index,
                                                      uint32_t max_chars = 255) const;
  // The value at `index`, in a stable order; nullopt past the end.
  [[nodiscard]] std::optional<RegistryValue> EnumValue(uint32_t index) const;

  // Opens subkey `name` of this key for reading, as Open does with the
  // whole path, without walking the path again.
  [[nodiscard]] std::optional<RegistryKey> OpenSubkey(const std::string& name) const;

  // Every subkey name and every value, in the orders above; empty on error.
  std::vector<std::string> SubkeyNames() const;
  std::vector<RegistryValue> Values() const;

 private:
  // HKEY, or the store's own key record; closed once.
  struct Traits {
    using Type = void*;
    static constexpr void* Invalid() { return nullptr; }
    static bool Close(void* handle);  // registry_*.cpp
  };
  explicit RegistryKey(void* handle) : handle_(handle) {}
  ScopedGeneric<Traits> handle_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_REGISTRY_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/registry.h"

#include <algorithm>

#include "platform/core/little_endian.h"
#include "platform/internal/core_hooks.h"

namespace platform {

// Splits and checks key paths, and turns a value's raw bytes into text or a number; both readers
// hand QueryValue a buffer of the largest size they accept, so its error also covers data that is
// too long.
std::optional<std::vector<std::string>> SplitRegistryKeyPath(const std::string& path) {
  if (!path.empty() && path[0] == '\\') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      // Depth is tested before the push: a 512th name is still taken, a 513th fails the whole
      // path. Empty names, as from a doubled or trailing "\", count for nothing.
      if (end - start > kMaxRegistryKeyNameChars || parts.size() == kMaxRegistryKeyDepth) {
        return std::nullopt;
      }
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

bool IsValidRegistryKeyPath(const std::string& path) {
  return SplitRegistryKeyPath(path).has_value();
}

Expected<RegistryText> RegistryKey::ReadString(const std::string& name, size_t max_chars) const {
  // Room for the text and its terminator; the query fails for more.
  std::vector<char> buffer(max_chars + 1, '\0');
  const auto info = QueryValue(name, buffer.data(), static_cast<uint32_t>(buffer.size()));
  if (!info) return info.error();
  const auto stored_end =
      buffer.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(info->size, buffer.size()));
  RegistryText read{std::string(buffer.begin(), std::find(buffer.begin(), stored_end, '\0')),
                    info->size, info->type};
  // Data without a terminator can fill the whole buffer: with max_chars 3, the bytes "abcd" pass
  // the query but are refused here, while "abc" and its NUL are read.
  if (read.text.size() > max_chars) {
    return Error::FromText("the value \"" + name + "\" is longer than " +
                           std::to_string(max_chars) + " characters");
  }
  return read;
}

Expected<uint32_t> RegistryKey::ReadDword(const std::string& name) const {
  // Zeroed because the query may fill fewer than 4 bytes: stored bytes 34 12 then read as 0x1234.
  uint8_t bytes[4] = {};
  const auto info = QueryValue(name, bytes, sizeof(bytes));
  if (!info) return info.error();
  return static_cast<uint32_t>(UnpackLittleEndian(bytes, sizeof(bytes)));
}

}  // namespace platform

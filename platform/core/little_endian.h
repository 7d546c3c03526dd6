// SPDX-License-Identifier: AGPL-3.0-or-later
// Numbers as the registry stores them: least significant byte first.
#ifndef PLATFORM_CORE_LITTLE_ENDIAN_H_
#define PLATFORM_CORE_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The low `size` bytes of `number`.
inline std::vector<uint8_t> PackLittleEndian(uint64_t number, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  return bytes;
}

// The number in `size` bytes (at most 8); fewer bytes fill only the
// low-order ones.
inline uint64_t UnpackLittleEndian(const uint8_t* bytes, size_t size) {
  uint64_t number = 0;
  for (size_t i = size; i-- > 0;) number = number << 8 | bytes[i];
  return number;
}

}  // namespace platform

#endif  // PLATFORM_CORE_LITTLE_ENDIAN_H_

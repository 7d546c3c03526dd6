// SPDX-License-Identifier: AGPL-3.0-or-later
// Whether a TIFF that the interpreter wrote is whole. The tiffg4 device can
// report success after writes that failed (a full disk), and what is left
// still starts like a TIFF; only a file whose every directory and strip is
// inside it may take its final name.
#ifndef CONVERT_TIFF_STRUCTURE_H_
#define CONVERT_TIFF_STRUCTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace convert {

// Reads `size` bytes at `offset` into `out`; false when the file has fewer.
using TiffReader = std::function<bool(uint64_t offset, size_t size, std::string* out)>;

// Page count when the file at hand is a whole classic TIFF, nullopt otherwise.
//
// Whole means: either byte order's header; a chain of at least one image
// file directory without a loop, each one inside the file; in each, a
// non-zero ImageWidth and ImageLength and StripOffsets and StripByteCounts
// of one length, every strip inside the file; and every value kept outside
// its entry inside the file, of a type that TIFF 6.0 defines. Only the
// header, the directories and the strip tables are read, never the image
// data, and no table longer than kMaxTiffStrips is read at all.
//
// `fault`, when given, says why a file is refused: kPageWithoutPixels when
// the file is whole but for a page whose ImageWidth or ImageLength is 0,
// which the device writes for a page too small to hold one pixel at its
// resolution; kBroken for everything else. It is not touched for a whole
// file.
inline constexpr uint32_t kMaxTiffPages = 1000000;
inline constexpr uint32_t kMaxTiffStrips = 1000000;
enum class TiffFault { kBroken, kPageWithoutPixels };
std::optional<uint32_t> CountWholeTiffPages(uint64_t file_size, const TiffReader& read,
                                            TiffFault* fault = nullptr);

}  // namespace convert

#endif  // CONVERT_TIFF_STRUCTURE_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/tiff_structure.h"

#include <unordered_set>
#include <vector>

namespace convert {

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;

constexpr size_t kHeaderSize = 8;
constexpr size_t kEntrySize = 12;

// Bytes per value of the field types of TIFF 6.0 (1 to 12); 0 for any other.
uint64_t TypeSize(uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

class Decoder {
 public:
  explicit Decoder(bool big_endian) : big_endian_(big_endian) {}

  uint32_t Number(const char* bytes, size_t size) const {
    uint32_t number = 0;
    for (size_t i = 0; i < size; ++i) {
      const size_t at = big_endian_ ? i : size - 1 - i;
      number = number << 8 | static_cast<uint8_t>(bytes[at]);
    }
    return number;
  }
  uint16_t U16(const char* bytes) const { return static_cast<uint16_t>(Number(bytes, 2)); }
  uint32_t U32(const char* bytes) const { return Number(bytes, 4); }

 private:
  bool big_endian_;
};

// One directory entry, its value field still raw.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  const char* value_field = nullptr;  // 4 bytes inside the directory just read
};

class Checker {
 public:
  // Each directory and table of a file has bytes of its own, so reading them
  // all takes no more than the file's size; only parts laid over each other
  // on purpose (many directories naming one long table) would take more.
  // Twice the size leaves room for a writer that shares a table or two, and
  // bounds the work on a hostile file by its size.
  Checker(uint64_t file_size, const TiffReader& read, bool big_endian)
      : file_size_(file_size),
        read_budget_(file_size <= UINT64_MAX / 2 ? 2 * file_size : UINT64_MAX),
        read_(read),
        decoder_(big_endian) {}

  // [offset, offset + size) lies inside the file; no sum here can overflow,
  // as offsets are 32-bit and sizes at most 32-bit counts times 8.
  bool Inside(uint64_t offset, uint64_t size) const {
    return offset <= file_size_ && size <= file_size_ - offset;
  }

  bool Read(uint64_t offset, size_t size, std::string* out) {
    if (!Inside(offset, size) || size > read_budget_) return false;
    read_budget_ -= size;
    out->clear();
    return read_(offset, size, out) && out->size() == size;
  }

  // The chain of directories from the header's first offset; its length
  // when every one of them is whole.
  std::optional<uint32_t> CountPages(uint32_t first_offset) {
    std::unordered_set<uint32_t> visited;
    uint32_t offset = first_offset;
    uint32_t pages = 0;
    while (offset != 0) {
      if (pages == kMaxTiffPages || !visited.insert(offset).second) return std::nullopt;
      std::optional<uint32_t> next = CheckDirectory(offset);
      if (!next) return std::nullopt;
      ++pages;
      offset = *next;
    }
    if (pages == 0) return std::nullopt;
    if (page_without_pixels_) {
      only_a_page_without_pixels_ = true;
      return std::nullopt;
    }
    return pages;
  }

  // After CountPages refused a file: whether every part of it was in place,
  // and only a page without pixels kept it from being whole.
  bool OnlyAPageWithoutPixels() const { return only_a_page_without_pixels_; }

 private:
  // The offset of the next directory when the one at `offset` is whole.
  std::optional<uint32_t> CheckDirectory(uint32_t offset) {
    std::string count_bytes;
    if (!Read(offset, 2, &count_bytes)) return std::nullopt;
    const uint16_t count = decoder_.U16(count_bytes.data());
    const size_t body = static_cast<size_t>(count) * kEntrySize + 4;
    std::string directory;
    if (!Read(uint64_t{offset} + 2, body, &directory)) return std::nullopt;

    std::optional<Entry> width, length, offsets, byte_counts;
    for (size_t i = 0; i < count; ++i) {
      const char* raw = directory.data() + i * kEntrySize;
      Entry entry;
      entry.tag = decoder_.U16(raw);
      entry.type = decoder_.U16(raw + 2);
      entry.count = decoder_.U32(raw + 4);
      entry.value_field = raw + 8;
      const uint64_t type_size = TypeSize(entry.type);
      if (type_size == 0) return std::nullopt;
      const uint64_t bytes = type_size * entry.count;
      if (bytes > 4 && !Inside(decoder_.U32(entry.value_field), bytes)) return std::nullopt;

      std::optional<Entry>* slot = nullptr;
      switch (entry.tag) {
        case kImageWidth:
          slot = &width;
          break;
        case kImageLength:
          slot = &length;
          break;
        case kStripOffsets:
          slot = &offsets;
          break;
        case kStripByteCounts:
          slot = &byte_counts;
          break;
        default:
          break;
      }
      if (slot == nullptr) continue;
      // Two values for one of these would leave a reader to pick one.
      if (slot->has_value()) return std::nullopt;
      *slot = entry;
    }
    if (!width || !length || !offsets || !byte_counts) return std::nullopt;
    const std::optional<uint32_t> columns = Dimension(*width);
    const std::optional<uint32_t> rows = Dimension(*length);
    if (!columns || !rows) return std::nullopt;
    // No image to show, but the rest of the file is still checked: a cut
    // file is a broken one, whatever its pages hold.
    if (*columns == 0 || *rows == 0) page_without_pixels_ = true;
    if (offsets->count != byte_counts->count || offsets->count == 0) return std::nullopt;

    std::vector<uint32_t> starts, sizes;
    if (!ReadNumbers(*offsets, &starts) || !ReadNumbers(*byte_counts, &sizes)) return std::nullopt;
    for (size_t i = 0; i < starts.size(); ++i) {
      if (!Inside(starts[i], sizes[i])) return std::nullopt;
    }
    return decoder_.U32(directory.data() + count * kEntrySize);
  }

  std::optional<uint32_t> Dimension(const Entry& entry) {
    if (entry.count != 1) return std::nullopt;
    std::vector<uint32_t> value;
    if (!ReadNumbers(entry, &value)) return std::nullopt;
    return value[0];
  }

  // The SHORT or LONG values of `entry`, from its value field when they fit
  // there, else from where it points.
  bool ReadNumbers(const Entry& entry, std::vector<uint32_t>* out) {
    if (entry.type != kShort && entry.type != kLong) return false;
    if (entry.count > kMaxTiffStrips) return false;
    const size_t size = entry.type == kShort ? 2 : 4;
    const size_t bytes = size * entry.count;
    std::string stored;
    const char* data = entry.value_field;
    if (bytes > 4) {
      if (!Read(decoder_.U32(entry.value_field), bytes, &stored)) return false;
      data = stored.data();
    }
    out->resize(entry.count);
    for (size_t i = 0; i < entry.count; ++i) (*out)[i] = decoder_.Number(data + i * size, size);
    return true;
  }

  uint64_t file_size_;
  uint64_t read_budget_;
  bool page_without_pixels_ = false;
  bool only_a_page_without_pixels_ = false;
  const TiffReader& read_;
  Decoder decoder_;
};

}  // namespace

namespace {

std::optional<uint32_t> CountPages(uint64_t file_size, const TiffReader& read, TiffFault* fault) {
  if (!read || file_size < kHeaderSize) return std::nullopt;
  std::string header;
  if (!read(0, kHeaderSize, &header) || header.size() != kHeaderSize) return std::nullopt;
  bool big_endian = false;
  if (header.compare(0, 4, std::string("II*\0", 4)) == 0) {
    big_endian = false;
  } else if (header.compare(0, 4, std::string("MM\0*", 4)) == 0) {
    big_endian = true;
  } else {
    return std::nullopt;
  }
  Checker checker(file_size, read, big_endian);
  const std::optional<uint32_t> pages =
      checker.CountPages(Decoder(big_endian).U32(header.data() + 4));
  if (!pages && checker.OnlyAPageWithoutPixels()) *fault = TiffFault::kPageWithoutPixels;
  return pages;
}

}  // namespace

std::optional<uint32_t> CountWholeTiffPages(uint64_t file_size, const TiffReader& read,
                                            TiffFault* fault) {
  TiffFault why = TiffFault::kBroken;
  const std::optional<uint32_t> pages = CountPages(file_size, read, &why);
  if (!pages && fault != nullptr) *fault = why;
  return pages;
}

}  // namespace convert

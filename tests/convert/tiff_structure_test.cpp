// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/tiff_structure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace convert {

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The gs command line, where the build has one to make real TIFFs with.
#ifdef PEXA_GS_COMMAND
constexpr const char* kGsCommand = PEXA_GS_COMMAND;
#else
// With no command the Ghostscript tests skip themselves, and the hand-made files carry the checks
// alone.
constexpr const char* kGsCommand = nullptr;
#endif

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kSoftware = 305;

// A reader over the first `size` bytes of `bytes`, as a file cut there
// would be; it adds up what it was asked for.
struct FileView {
  const std::string& bytes;
  size_t size;
  // Both counters grow over the life of the view, so a test that limits them needs a fresh view.
  uint64_t bytes_read = 0;
  size_t reads = 0;

  // The reader keeps a pointer to this view, and the view a reference to the bytes, so both must
  // outlive each call of the reader.
  TiffReader Reader() {
    return [this](uint64_t offset, size_t count, std::string* out) {
      // Counted before the range check, so refused reads add to the totals too.
      ++reads;
      bytes_read += count;
      // The offset is compared first so that size - offset cannot wrap below zero, and offset +
      // count is never formed, so a huge offset cannot overflow into range. A read of no bytes
      // exactly at the end succeeds.
      if (offset > size || count > size - offset) return false;
      out->assign(bytes, static_cast<size_t>(offset), count);
      return true;
    };
  }
};

// The size told to the check and the end the reader enforces are the same number, so a cut file
// looks the same from both sides.
std::optional<uint32_t> Count(const std::string& bytes, size_t size) {
  FileView view{bytes, size};
  return CountWholeTiffPages(size, view.Reader());
}

std::optional<uint32_t> Count(const std::string& bytes) { return Count(bytes, bytes.size()); }

// A small classic TIFF made by hand: each page is its directory, then the
// values that do not fit in their entries, then its strips, so that the
// last page's last strip ends the file. It remembers where each part went,
// for the cases to break one.
class TiffBuilder {
 public:
  struct Page {
    uint32_t width = 8;
    // Nothing ties width and length to the strips' sizes. The length is stored in two bytes, so a
    // value above 65535 would lose its high bits.
    uint32_t length = 8;
    std::vector<std::string> strips;
  };

  TiffBuilder(std::vector<Page> pages, bool big_endian) : big_endian_(big_endian) {
    // The explicit length 4 keeps the zero byte inside the mark; a plain literal would end at it.
    bytes_ = big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    // The first directory follows the 8-byte header directly, which is why AddPage must run for
    // page 0 before anything else is appended.
    Append32(8);
    for (size_t p = 0; p < pages.size(); ++p) AddPage(pages[p], p + 1 == pages.size());
  }

  const std::string& bytes() const { return bytes_; }
  // Cases may overwrite bytes or append at the end; inserting or removing any in the middle would
  // make the remembered positions wrong.
  std::string& bytes() { return bytes_; }
  // Where page `page`'s directory starts and where its entry for `tag` is.
  uint32_t Directory(size_t page) const { return directories_[page]; }
  // The result is the entry's first byte: the tag is at +0, the type at +2, the count at +4 and
  // the value or its offset at +8. The map keeps the tags as first written, so an entry is still
  // found after a case renames it in the bytes. A tag the page never had throws.
  size_t EntryOf(size_t page, uint16_t tag) const { return entries_[page].at(tag); }
  // The position of the four-byte link that closes the directory, not the offset stored there.
  size_t NextField(size_t page) const { return next_fields_[page]; }

  void Set16(size_t at, uint16_t value) { Put(at, value, 2); }
  void Set32(size_t at, uint32_t value) { Put(at, value, 4); }
  uint32_t Get32(size_t at) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      // Goes from the most significant byte down, which in a little-endian file is from at + 3
      // back to at: C8 00 00 00 gives 200.
      const size_t from = big_endian_ ? at + i : at + 3 - i;
      // Without the cast to an unsigned byte, a char of 0x80 or more could be sign-extended and
      // overwrite the higher bytes already gathered.
      value = value << 8 | static_cast<uint8_t>(bytes_[from]);
    }
    return value;
  }

 private:
  struct Field {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string data;  // in file order
  };

  // Keeps the low `size` bytes and drops the rest without notice. The size must not exceed 4, or
  // the shift would go past the width of the value.
  std::string Encode(uint32_t value, size_t size) const {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
      const char byte = static_cast<char>(value >> (8 * i));
      // For example, 300 in two bytes is 2C 01 in little-endian order and 01 2C in big-endian
      // order.
      out[big_endian_ ? size - 1 - i : i] = byte;
    }
    return out;
  }
  void Append32(uint32_t value) { bytes_ += Encode(value, 4); }
  void Put(size_t at, uint32_t value, size_t size) {
    // Replaces as many bytes as it writes, so the file keeps its length and later positions stay
    // true.
    bytes_.replace(at, size, Encode(value, size));
  }

  std::string Longs(const std::vector<uint32_t>& values) const {
    std::string out;
    for (uint32_t value : values) out += Encode(value, 4);
    return out;
  }

  // Works in two passes: it first computes the sizes and places of all parts, because the entries
  // hold absolute offsets to data that comes after them, then writes the parts in that same order.
  // A change to the written layout must be made in the computed one too.
  void AddPage(const Page& page, bool last) {
    // TIFF wants a directory to begin at an even offset; the previous page's link has already been
    // rounded up to match this pad.
    if (bytes_.size() % 2 != 0) bytes_ += '\0';
    const uint32_t directory = static_cast<uint32_t>(bytes_.size());
    std::vector<uint32_t> sizes;
    for (const std::string& strip : page.strips)
      sizes.push_back(static_cast<uint32_t>(strip.size()));
    // The entries are in ascending tag order, as TIFF requires. StripOffsets must stay at index 2,
    // where its data is filled in by position. The width is a LONG and the length a SHORT, so both
    // integer sizes occur.
    std::vector<Field> fields = {
        {kImageWidth, 4, 1, Encode(page.width, 4)},
        {kImageLength, 3, 1, Encode(page.length, 2)},
        {kStripOffsets, 4, static_cast<uint32_t>(sizes.size()), ""},  // filled below
        {kStripByteCounts, 4, static_cast<uint32_t>(sizes.size()), Longs(sizes)},
        {kXResolution, 5, 1, Encode(300, 4) + Encode(1, 4)},
        {kSoftware, 2, 10, std::string("pexa test\0", 10)},
    };
    // Two bytes of entry count, twelve for each entry and four for the link: 78 bytes with these
    // six fields.
    const size_t directory_size = 2 + fields.size() * 12 + 4;
    const size_t outside = [&] {
      size_t total = 0;
      for (const Field& f : fields) {
        // The offsets are not known yet and their data is still empty, so their size is taken from
        // the count: three strips make 12 bytes.
        const size_t size = f.tag == kStripOffsets ? 4 * f.count : f.data.size();
        // Values of up to four bytes stay inside their entry and take no room outside.
        if (size > 4) total += size;
      }
      return total;
    }();
    // The first page of TwoPages starts at 8 and has 18 bytes of outside values, 8 of resolution
    // and 10 of text, so its strip starts at 8 + 78 + 18 = 104.
    uint32_t strip_at = static_cast<uint32_t>(directory + directory_size + outside);
    std::vector<uint32_t> starts;
    for (uint32_t size : sizes) {
      starts.push_back(strip_at);
      strip_at += size;
    }
    // Must come before the entries are written, since the length of the data decides whether it
    // goes inline.
    fields[2].data = Longs(starts);

    directories_.push_back(directory);
    entries_.emplace_back();
    bytes_ += Encode(static_cast<uint32_t>(fields.size()), 2);
    uint32_t value_at = static_cast<uint32_t>(directory + directory_size);
    std::string values;
    for (const Field& f : fields) {
      entries_.back()[f.tag] = bytes_.size();
      bytes_ += Encode(f.tag, 2) + Encode(f.type, 2) + Encode(f.count, 4);
      if (f.data.size() <= 4) {
        // Short values sit at the start of the four-byte field in either byte order, so the
        // padding follows them: a big-endian length of 8 is 00 08 00 00.
        bytes_ += f.data + std::string(4 - f.data.size(), '\0');
      } else {
        // The entry gets the offset its data will have once `values` is appended; advancing
        // value_at and gathering the data in the same step keeps the two in line.
        Append32(value_at);
        value_at += static_cast<uint32_t>(f.data.size());
        values += f.data;
      }
    }
    next_fields_.push_back(bytes_.size());
    const size_t strips_size = strip_at - (directory + directory_size + outside);
    const size_t next = directory + directory_size + outside + strips_size;
    // Zero ends the chain. Otherwise the link is the end of this page's strips rounded up to even,
    // where the next AddPage will start: a page ending at 109 links to 110.
    Append32(last ? 0 : static_cast<uint32_t>(next + next % 2));
    bytes_ += values;
    for (const std::string& strip : page.strips) bytes_ += strip;
  }

  bool big_endian_;
  std::string bytes_;
  std::vector<uint32_t> directories_;
  std::vector<std::map<uint16_t, size_t>> entries_;
  std::vector<size_t> next_fields_;
};

// Two pages, the second with three strips, so that its strip tables lie
// outside their entries; the strips have odd sizes, so a directory follows
// a pad byte.
TiffBuilder TwoPages(bool big_endian = false) {
  // The first page ends at 109, so the second directory is at 110. Its tables of 12 bytes each
  // start at 188 and 200, its strips at 230, and the file ends at 238.
  return TiffBuilder({{8, 8, {std::string(5, '\x11')}},
                      {16, 4, {std::string(3, '\x22'), std::string(4, '\x33'), "\x44"}}},
                     big_endian);
}

TEST(TiffStructureTest, HandMadeFilesAreWholeInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big endian" : "little endian");
    EXPECT_EQ(Count(TwoPages(big_endian).bytes()), 2u);
    EXPECT_EQ(Count(TiffBuilder({{1, 1, {"x"}}}, big_endian).bytes()), 1u);
    // Bytes after the last strip belong to nothing: still whole.
    EXPECT_EQ(Count(TwoPages(big_endian).bytes() + std::string(100, '\0')), 2u);
  }
}

TEST(TiffStructureTest, EveryCutOfAWholeFileIsRefused) {
  for (bool big_endian : {false, true}) {
    const std::string bytes = TwoPages(big_endian).bytes();
    // Unless the full file counts as whole, the refusals below would prove nothing.
    ASSERT_EQ(Count(bytes), 2u);
    // Starts with the empty file and ends one byte short, where only the last strip is incomplete
    // and the directories and tables are all still readable.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_EQ(Count(bytes, cut), std::nullopt) << "cut at " << cut << " of " << bytes.size();
    }
  }
}

TEST(TiffStructureTest, BrokenStructuresAreRefused) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> breakIt;
  };
  const Case cases[] = {
      {"bad magic", [](TiffBuilder& t) { t.bytes()[2] = '+'; }},
      {"BigTIFF version", [](TiffBuilder& t) { t.Set16(2, 43); }},
      {"mixed byte order marks", [](TiffBuilder& t) { t.bytes()[1] = 'M'; }},
      {"no directory at all", [](TiffBuilder& t) { t.Set32(4, 0); }},
      {"first directory past the end", [](TiffBuilder& t) { t.Set32(4, 0xFFFFFFF0u); }},
      {"next directory past the end",
       [](TiffBuilder& t) { t.Set32(t.NextField(0), static_cast<uint32_t>(t.bytes().size())); }},
      {"next directory's entries past the end",
       [](TiffBuilder& t) {
         // Two bytes remain at that offset, enough to read an entry count but none of the entries.
         t.Set32(t.NextField(0), static_cast<uint32_t>(t.bytes().size() - 2));
       }},
      {"chain loops back to the first directory",
       [](TiffBuilder& t) { t.Set32(t.NextField(1), t.Directory(0)); }},
      {"directory names itself as the next",
       [](TiffBuilder& t) { t.Set32(t.NextField(0), t.Directory(0)); }},
      {"directory's entry count past the end",
       [](TiffBuilder& t) { t.Set16(t.Directory(1), 0xFFFF); }},
      {"last strip's byte count past the end",
       [](TiffBuilder& t) {
         // With three strips the entry holds the offset of the table, so the counts are reached
         // through it; the third one is at +8.
         const size_t table = t.Get32(t.EntryOf(1, kStripByteCounts) + 8);
         // The last strip starts at 237 and grows from one byte to two, so it ends at 239 in a
         // file of 238.
         t.Set32(table + 8, t.Get32(table + 8) + 1);
       }},
      {"strip offset past the end",
       [](TiffBuilder& t) { t.Set32(t.EntryOf(0, kStripOffsets) + 8, 0xFFFFFFFFu); }},
      {"strip end wraps past 32 bits",
       [](TiffBuilder& t) {
         // The sum is 0x100000010; in 32 bits it would wrap to 0x10 and seem to lie inside the
         // file.
         t.Set32(t.EntryOf(0, kStripOffsets) + 8, 0xFFFFFFF0u);
         t.Set32(t.EntryOf(0, kStripByteCounts) + 8, 0x20);
       }},
      {"StripOffsets missing", [](TiffBuilder& t) { t.Set16(t.EntryOf(1, kStripOffsets), 65000); }},
      {"StripByteCounts missing",
       [](TiffBuilder& t) { t.Set16(t.EntryOf(0, kStripByteCounts), 65000); }},
      {"StripOffsets twice",
       [](TiffBuilder& t) { t.Set16(t.EntryOf(0, kStripByteCounts), kStripOffsets); }},
      {"strip tables of different lengths",
       [](TiffBuilder& t) { t.Set32(t.EntryOf(1, kStripByteCounts) + 4, 2); }},
      {"StripOffsets as RATIONAL",
       [](TiffBuilder& t) { t.Set16(t.EntryOf(0, kStripOffsets) + 2, 5); }},
      {"strip table outside the file",
       [](TiffBuilder& t) { t.Set32(t.EntryOf(1, kStripOffsets) + 8, 0x7FFFFFF0u); }},
      {"strip count over the cap",
       [](TiffBuilder& t) {
         // Both counts change together, so that the tables still agree in length and that mismatch
         // is not what gets the file refused.
         t.Set32(t.EntryOf(0, kStripOffsets) + 4, kMaxTiffStrips + 1);
         t.Set32(t.EntryOf(0, kStripByteCounts) + 4, kMaxTiffStrips + 1);
       }},
      {"no strips",
       [](TiffBuilder& t) {
         // Both tables are emptied alike, so they still agree with each other.
         t.Set32(t.EntryOf(0, kStripOffsets) + 4, 0);
         t.Set32(t.EntryOf(0, kStripByteCounts) + 4, 0);
       }},
      {"ImageWidth zero", [](TiffBuilder& t) { t.Set32(t.EntryOf(1, kImageWidth) + 8, 0); }},
      {"ImageLength missing", [](TiffBuilder& t) { t.Set16(t.EntryOf(0, kImageLength), 65000); }},
      {"ImageWidth missing", [](TiffBuilder& t) { t.Set16(t.EntryOf(1, kImageWidth), 65000); }},
      {"another tag's value outside the file",
       [](TiffBuilder& t) { t.Set32(t.EntryOf(1, kXResolution) + 8, 0xFFFFFFF8u); }},
      {"another tag's value one byte past the end",
       [](TiffBuilder& t) {
         // The text is 10 bytes long, so from 229 it would end at 239, one past the end.
         t.Set32(t.EntryOf(0, kSoftware) + 8, static_cast<uint32_t>(t.bytes().size() - 9));
       }},
      {"another tag's count makes its value too long",
       [](TiffBuilder& t) { t.Set32(t.EntryOf(0, kSoftware) + 4, 0x40000000u); }},
      {"type unknown to TIFF 6.0",
       [](TiffBuilder& t) { t.Set16(t.EntryOf(0, kSoftware) + 2, 13); }},
      {"type zero", [](TiffBuilder& t) { t.Set16(t.EntryOf(1, kXResolution) + 2, 0); }},
  };
  for (const Case& c : cases) {
    // A new file for each case, so that one case's damage never reaches the next.
    TiffBuilder tiff = TwoPages();
    ASSERT_EQ(Count(tiff.bytes()), 2u);
    c.breakIt(tiff);
    EXPECT_EQ(Count(tiff.bytes()), std::nullopt) << c.name;
  }
}

// The device writes a page too small for one pixel as a directory of no
// width or length. Such a file is told apart from a broken one, but only
// when everything else in it is in place.
TEST(TiffStructureTest, APageWithoutPixelsIsToldApartFromABrokenFile) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> change;
    // The fault that the check must report, beside giving no count.
    TiffFault fault;
  };
  const Case cases[] = {
      {"first page of no width", [](TiffBuilder& t) { t.Set32(t.EntryOf(0, kImageWidth) + 8, 0); },
       TiffFault::kPageWithoutPixels},
      {"last page of no length", [](TiffBuilder& t) { t.Set16(t.EntryOf(1, kImageLength) + 8, 0); },
       TiffFault::kPageWithoutPixels},
      {"no width, and the next directory past the end",
       [](TiffBuilder& t) {
         // The missing width comes first in the file and the broken link after it, so the check
         // must not settle on the milder fault as soon as it sees the width.
         t.Set32(t.EntryOf(0, kImageWidth) + 8, 0);
         t.Set32(t.NextField(0), 0xFFFFFFF0u);
       },
       TiffFault::kBroken},
      {"no width, and a strip past the end",
       [](TiffBuilder& t) {
         t.Set32(t.EntryOf(0, kImageWidth) + 8, 0);
         t.Set32(t.EntryOf(0, kStripByteCounts) + 8, 0x10000);
       },
       TiffFault::kBroken},
      {"no width, and a later page's width missing",
       [](TiffBuilder& t) {
         // Here the page without pixels is the first and the damage is in the second, so the whole
         // chain has to be examined before the fault is chosen.
         t.Set32(t.EntryOf(0, kImageWidth) + 8, 0);
         t.Set16(t.EntryOf(1, kImageWidth), 65000);
       },
       TiffFault::kBroken},
      {"a width of two values", [](TiffBuilder& t) { t.Set32(t.EntryOf(0, kImageWidth) + 4, 2); },
       TiffFault::kBroken},
  };
  for (bool big_endian : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? ", big endian" : ""));
      TiffBuilder tiff = TwoPages(big_endian);
      c.change(tiff);
      FileView view{tiff.bytes(), tiff.bytes().size()};
      // Starts as the opposite of the expected fault, so a check that never sets it fails the
      // test.
      TiffFault fault =
          c.fault == TiffFault::kBroken ? TiffFault::kPageWithoutPixels : TiffFault::kBroken;
      EXPECT_EQ(CountWholeTiffPages(view.size, view.Reader(), &fault), std::nullopt);
      EXPECT_EQ(fault, c.fault);
    }
  }
  // A whole file leaves the fault as it was.
  const TiffBuilder whole = TwoPages();
  FileView view{whole.bytes(), whole.bytes().size()};
  // Set beforehand to a value other than the usual one of a broken file, to show that success does
  // not write to it.
  TiffFault fault = TiffFault::kPageWithoutPixels;
  EXPECT_EQ(CountWholeTiffPages(view.size, view.Reader(), &fault), 2u);
  EXPECT_EQ(fault, TiffFault::kPageWithoutPixels);
}

// Directories that all name the first page's strip tables: one more page
// may share them, but a chain that makes the check read the same tables
// again and again is refused once it has read twice the file's size.
TEST(TiffStructureTest, TablesReadOverAndOverAreRefused) {
  const auto with_copies = [](int copies) {
    // The 64 one-byte strips give two tables of 256 bytes each, so each directory naming them
    // costs 512 bytes of table reads while adding only 78 bytes to the file.
    TiffBuilder tiff({{8, 8, std::vector<std::string>(64, "s")}}, false);
    // Has to equal the directory size that AddPage computes for its six fields, or the copy would
    // be cut or take in values.
    const size_t directory_size = 2 + 6 * 12 + 4;
    // Copied before any link is changed, so the copy ends the chain. Its offsets are absolute and
    // still lead to the first page's tables and strips.
    const std::string directory = tiff.bytes().substr(tiff.Directory(0), directory_size);
    size_t previous_next = tiff.NextField(0);
    for (int i = 0; i < copies; ++i) {
      if (tiff.bytes().size() % 2 != 0) tiff.bytes() += '\0';
      const size_t at = tiff.bytes().size();
      // The previous directory is linked to the place where the copy is about to be appended.
      tiff.Set32(previous_next, static_cast<uint32_t>(at));
      tiff.bytes() += directory;
      // The link is the last four bytes of the copied directory.
      previous_next = at + directory_size - 4;
      tiff.Set32(previous_next, 0);
    }
    return tiff.bytes();
  };
  EXPECT_EQ(Count(with_copies(0)), 1u);
  // The file has 758 bytes, and the tables read for two pages come to 1024, below the limit of
  // 1516.
  EXPECT_EQ(Count(with_copies(1)), 2u);
  // The file has 1460 bytes, so the limit is 2920, while eleven pages would read 5632 bytes of
  // tables.
  EXPECT_EQ(Count(with_copies(10)), std::nullopt);
}

TEST(TiffStructureTest, ReadsTheDirectoriesAndTablesButNotTheImages) {
  std::vector<TiffBuilder::Page> pages(100);
  for (TiffBuilder::Page& page : pages) {
    // Two strips make each table 8 bytes, too long for its entry, so the tables need reads of
    // their own.
    page.strips = {std::string(32 * 1024, '\x55'), std::string(32 * 1024, '\x66')};
  }
  const TiffBuilder tiff(pages, false);
  FileView view{tiff.bytes(), tiff.bytes().size()};
  ASSERT_EQ(CountWholeTiffPages(view.size, view.Reader()), 100u);
  // Each page's directory, its count and its two strip tables.
  EXPECT_LE(view.reads, 1 + 100 * 4u);
  // A page's directory and tables come to 78 + 16 = 94 bytes, against 65536 bytes of strips;
  // reading even one strip would break the limit.
  EXPECT_LT(view.bytes_read, 100 * 200u) << "of " << tiff.bytes().size();
}

TEST(TiffStructureTest, AReaderThatFailsIsAPartFile) {
  const std::string bytes = TwoPages().bytes();
  // The read at offset 0 reports success but leaves the output untouched, and reads elsewhere
  // fail.
  const TiffReader failing = [&](uint64_t offset, size_t, std::string*) { return offset == 0; };
  EXPECT_EQ(CountWholeTiffPages(bytes.size(), failing), std::nullopt);
  // A reader with nothing behind it must also end in no count.
  EXPECT_EQ(CountWholeTiffPages(bytes.size(), TiffReader()), std::nullopt);
}

// Real output of the tiffg4 device, as the conversion gets it.
class RealGhostscriptTiffTest : public testing::Test {
 protected:
  // A skip here keeps the test body from running, so the tests may take a working command for
  // granted.
  void SetUp() override {
    if (kGsCommand == nullptr) GTEST_SKIP() << "no gs command line in this build";
    if (std::system((std::string(kGsCommand) + " --version >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << "no working " << kGsCommand;
    }
  }

  // The TIFF that `gs` makes of `pages` US Letter pages at 300 dpi, each with
  // a box of its own height.
  std::string MakeTiff(int pages) {
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
    for (int page = 1; page <= pages; ++page) {
      // The heights are 36, 72 and 108 points for three pages, so the pages differ in content.
      // From 72 points up, the box stays on the sheet for up to 20 pages.
      ps += "72 72 72 " + std::to_string(36 * page) + " rectfill showpage\n";
    }
    return MakeTiffOf(ps);
  }

  // The TIFF that `gs` makes of PostScript program `ps` at 300 dpi.
  std::string MakeTiffOf(const std::string& ps) {
    // The names are fixed, so a second call in the same test replaces the first one's files.
    const std::string input = temp_.Join("pages.ps");
    const std::string output = temp_.Join("pages.tif");
    EXPECT_TRUE(WriteFileBytes(input, ps));
    const std::string command =
        std::string(kGsCommand) +
        " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r300 '-sOutputFile=" + output + "' -f '" +
        input + "' >/dev/null 2>&1";
    // EXPECT rather than ASSERT, since ASSERT can only return from a function without a result.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFileBytes(output);
  }

  TempDir temp_;
};

// A page of a tenth of a point between two Letter pages: the device leaves
// it without a pixel, and the file is otherwise whole; every cut of it is
// broken.
TEST_F(RealGhostscriptTiffTest, APageWithoutPixelsIsNamedAndEveryCutIsBroken) {
  // At 300 dpi a side of 0.1 point is 0.1 / 72 * 300, about 0.42 of a pixel.
  const std::string bytes = MakeTiffOf(
      "%!PS\n<< /PageSize [612 792] >> setpagedevice showpage\n"
      "<< /PageSize [0.1 0.1] >> setpagedevice showpage\n"
      "<< /PageSize [612 792] >> setpagedevice showpage\n");
  // A file no longer than the header would make the loop over the cuts below nearly empty.
  ASSERT_GT(bytes.size(), 8u);
  FileView view{bytes, bytes.size()};
  TiffFault fault = TiffFault::kBroken;
  EXPECT_EQ(CountWholeTiffPages(view.size, view.Reader(), &fault), std::nullopt);
  EXPECT_EQ(fault, TiffFault::kPageWithoutPixels);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FileView part{bytes, cut};
    // Reset for each cut to the fault not expected, so that a result left from the cut before
    // cannot pass.
    fault = TiffFault::kPageWithoutPixels;
    // ASSERT stops at the first wrong cut instead of reporting one failure for each byte of the
    // file.
    ASSERT_EQ(CountWholeTiffPages(part.size, part.Reader(), &fault), std::nullopt) << cut;
    ASSERT_EQ(fault, TiffFault::kBroken) << "cut at " << cut;
  }
}

TEST_F(RealGhostscriptTiffTest, OneAndThreePagesAreWholeAndEveryCutIsNot) {
  // One page has no link to follow; three also cover cuts that fall between complete pages, where
  // the earlier pages are intact but the chain leads past the end.
  for (int pages : {1, 3}) {
    const std::string bytes = MakeTiff(pages);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(Count(bytes), static_cast<uint32_t>(pages));
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      ASSERT_EQ(Count(bytes, cut), std::nullopt) << pages << " pages, cut at " << cut;
    }
  }
}

}  // namespace

}  // namespace convert

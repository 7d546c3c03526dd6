// SPDX-License-Identifier: AGPL-3.0-or-later
// One set of expectations for both registries: the SQLite store natively,
// the real one under Wine. A few store-only checks at the end skip on Windows.
#include "platform/core/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "support/test_support.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using namespace std::string_literals;

#ifdef _WIN32
constexpr bool kSqliteStore = false;
#else
// A constant and not an #ifdef around the tests: the store-only tests are compiled on both systems
// and skip themselves at run time.
constexpr bool kSqliteStore = true;
#endif

constexpr RegistryRoot kUser = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::kLocalMachine;
// Has no separator at either end. Tests append "\\Name" to it, and a path with a leading separator
// is refused.
const std::string kBase = "Software\\PexaTest";

std::vector<uint8_t> Bytes(const std::string& text) {
  // Copies by length, so NULs inside the text survive, provided the caller built the string with
  // the s suffix. A char such as '\xff' becomes 255 whether or not char is signed.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Asks for index 0, 1, 2 and so on until EnumSubkey gives nothing. A failed call ends the list
// just as its real end does, so an error shows as missing names.
std::vector<std::string> Subkeys(const RegistryKey& key) {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    auto name = key.EnumSubkey(i);
    if (!name) break;
    names.push_back(*name);
  }
  return names;
}

std::vector<std::string> SubkeysOf(RegistryRoot root, const std::string& path) {
  auto key = RegistryKey::Open(root, path);
  // One made-up name instead of an empty list. Otherwise a key that cannot be opened would pass a
  // check that expects a key without subkeys.
  if (!key) return {"<cannot open " + path + ">"};
  return Subkeys(*key);
}

// Gives the names in the order the registry enumerates them, unsorted; a caller that cares about
// the set alone has to sort.
std::vector<std::string> ValueNames(const RegistryKey& key) {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    auto value = key.EnumValue(i);
    if (!value) break;
    names.push_back(value->name);
  }
  return names;
}

// The value's bytes read back through a fresh read-only handle.
std::optional<std::vector<uint8_t>> ReadBack(RegistryRoot root, const std::string& path,
                                             const std::string& name) {
  auto key = RegistryKey::Open(root, path);
  if (!key) return std::nullopt;
  auto info = key->QueryValueInfo(name);
  if (!info) return std::nullopt;
  // The size comes from QueryValueInfo first, so the buffer is exactly as large as the value. A
  // missing key, a missing value and a failed read all give nullopt, which equals no expected byte
  // list.
  std::vector<uint8_t> data(info->size);
  if (!key->QueryValue(name, data.data(), info->size)) return std::nullopt;
  return data;
}

bool SetDword(RegistryKey& key, const std::string& name, uint32_t number) {
  // Lowest byte first, whatever the host's own order: 0x12345678 is stored as 78 56 34 12, and 1
  // as 01 00 00 00, the form the tests compare with.
  const uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return key.SetValue(name, platform::kRegDword, bytes, sizeof bytes).has_value();
}

class RegistryTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each one gets its own sandbox, set up before the
  // body runs and torn down after it.
  testing_support::RegistrySandbox sandbox_;
};

TEST_F(RegistryTest, EveryTypeKeepsItsBytes) {
  std::string every_byte;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // The data passes through std::string, and a plain literal stops at its first NUL. Data that is
  // to hold one needs the s suffix: "\0"s is one byte, "" is none.
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  };
  // Strings stay ASCII: the ANSI calls pass them through the code page.
  const Case cases[] = {
      {"sz with terminator", platform::kRegSz, "C:\\Scans\\Out\0"s},
      // A std::string has a NUL right after its bytes: Windows' "forgotten
      // terminator" fix-up must not add it.
      {"sz without terminator", platform::kRegSz, "C:\\Scans\\Out"},
      {"sz empty", platform::kRegSz, ""},
      {"sz only terminator", platform::kRegSz, "\0"s},
      {"expand sz stays unexpanded", platform::kRegExpandSz, "%TEMP%\\pexa\0"s},
      {"dword", platform::kRegDword, "\x78\x56\x34\x12"},
      {"qword", platform::kRegQword, "\x01\x02\x03\x04\x05\x06\x07\x80"},
      {"binary every byte", platform::kRegBinary, every_byte},
      {"binary empty", platform::kRegBinary, ""},
  };
  // All cases write into this one key under different value names, so values pile up, and a later
  // case also shows that its neighbours do not disturb it.
  const std::string path = kBase + "\\Types";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The writing handle ends with this block, so the checks below go through a separate handle
      // from Open.
      auto key = RegistryKey::Create(kUser, path);
      ASSERT_TRUE(key);
      ASSERT_TRUE(
          key->SetValue(c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())));
    }
    auto key = RegistryKey::Open(kUser, path);
    ASSERT_TRUE(key);
    const auto info = key->QueryValueInfo(c.name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, c.type);
    // The size is the byte count as given, with a terminator counted only if it was stored: the
    // path with its NUL is 13 bytes, without it 12.
    EXPECT_EQ(info->size, c.data.size());

    // A roomier buffer: only the value's own bytes are written.
    std::vector<uint8_t> buffer(c.data.size() + 8, 0xAB);
    const auto read = key->QueryValue(c.name, buffer.data(), static_cast<uint32_t>(buffer.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, c.type);
    EXPECT_EQ(read->size, c.data.size());
    std::vector<uint8_t> expected = Bytes(c.data);
    // Fills the expectation up with the buffer's own filler. For a 13-byte value the buffer has 21
    // bytes, and the last 8 must still be 0xAB.
    expected.resize(buffer.size(), 0xAB);
    EXPECT_EQ(buffer, expected);

    bool enumerated = false;
    // Looks for the value by name, since its index depends on the values earlier cases left and on
    // an order that is not promised. The loop ends at the first index without a value.
    for (uint32_t i = 0; auto value = key->EnumValue(i); ++i) {
      if (value->name != c.name) continue;
      enumerated = true;
      EXPECT_EQ(value->type, c.type);
      EXPECT_EQ(value->data, Bytes(c.data));
    }
    EXPECT_TRUE(enumerated);
  }
}

TEST_F(RegistryTest, QueryFailsAndLeavesTheBufferAloneWhenTheDataDoesNotFit) {
  auto key = RegistryKey::Create(kUser, kBase);
  ASSERT_TRUE(key);
  // Four bytes: the three letters and the literal's own NUL. That is why a capacity of 3 is one
  // short and 4 fits.
  ASSERT_TRUE(key->SetValue("text", platform::kRegSz, "abc", 4));
  ASSERT_TRUE(SetDword(*key, "number", 7));
  ASSERT_TRUE(key->SetValue("blob", platform::kRegBinary, "0123456789", 10));
  struct Case {
    const char* name;
    const char* value;
    uint32_t capacity;
    bool fits;
  };
  const Case cases[] = {
      {"string one byte short", "text", 3, false},  {"string exactly", "text", 4, true},
      {"dword one byte short", "number", 3, false}, {"dword exactly", "number", 4, true},
      {"binary into nothing", "blob", 0, false},    {"binary exactly", "blob", 10, true},
      {"missing value", "absent", 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer really has 64 bytes even where the call is told of fewer. A write past the stated
    // capacity therefore lands in memory the test owns and shows as a changed 0xAB.
    std::vector<uint8_t> buffer(64, 0xAB);
    const auto info = key->QueryValue(c.value, buffer.data(), c.capacity);
    EXPECT_EQ(info.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));
    }
  }
  EXPECT_FALSE(key->QueryValueInfo("absent"));
}

// The typed readers: text up to its first NUL whatever the type, nothing
// expanded, refused when longer than asked; numbers from up to 4 bytes.
TEST_F(RegistryTest, TypedReadersTakeTextAndNumbersAsStored) {
  auto key = RegistryKey::Create(kUser, kBase);
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
    // The limit works on the stored bytes, with room for one terminator. "abc\0" is 4 bytes and
    // passes with 3, while "ab\0\0\0" is 5 bytes and is refused with 3, although its text is two
    // characters long.
    size_t max_chars;
    std::optional<std::string> text;
    // Built from the bytes lowest first, missing high ones being zero, and whatever the type:
    // "\xff\x01" gives 0x01ff, the string "abc\0" gives 0x00636261, and no bytes give 0. Five
    // bytes give no number.
    std::optional<uint32_t> number;
  };
  const Case cases[] = {
      {"a string with its terminator", platform::kRegSz, "abc\0"s, 3, "abc", 0x00636261u},
      {"a string without one", platform::kRegSz, "abcd"s, 4, "abcd", 0x64636261u},
      {"text up to the first NUL", platform::kRegBinary, "ab\0cd"s, 5, "ab", std::nullopt},
      {"one character too long", platform::kRegSz, "abcd\0"s, 3, std::nullopt, std::nullopt},
      {"data past a terminator's room", platform::kRegSz, "ab\0\0\0"s, 3, std::nullopt,
       std::nullopt},
      {"nothing expanded", platform::kRegExpandSz, "%PATH%\0"s, 6, "%PATH%", std::nullopt},
      {"stored empty", platform::kRegSz, ""s, 8, "", 0u},
      {"a dword", platform::kRegDword, "\x01\x02\x03\x04"s, 8, "\x01\x02\x03\x04", 0x04030201u},
      {"two bytes fill the low ones", platform::kRegBinary, "\xff\x01"s, 8, "\xff\x01", 0x01ffu},
      {"five bytes are no number", platform::kRegBinary, "\x01\0\0\0\0"s, 8, "\x01", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value is overwritten for each case, so a size or type left over from the case
    // before would show.
    ASSERT_TRUE(key->SetValue("v", c.type, c.data.data(), static_cast<uint32_t>(c.data.size())));
    const auto read = key->ReadString("v", c.max_chars);
    // Must be an ASSERT: once both sides agree, a successful read guarantees that c.text holds
    // something to dereference below.
    ASSERT_EQ(read.has_value(), c.text.has_value());
    if (read) {
      EXPECT_EQ(read->text, *c.text);
      // The stored size counts all the bytes, not the text's length: "ab\0cd" reads as two
      // characters with a stored size of 5.
      EXPECT_EQ(read->stored_size, c.data.size());
      EXPECT_EQ(read->stored_type, c.type);
    } else {
      EXPECT_TRUE(read.error().IsSet());
    }
    EXPECT_EQ(key->ReadDword("v").ToOptional(), c.number);
  }
  const auto missing = key->ReadString("absent", 8);
  ASSERT_FALSE(missing);
  // An absent value must say that it was not found, so a caller can tell it from one that exists
  // but could not be read as asked.
  EXPECT_TRUE(missing.error().IsNotFound());
  const auto missing_number = key->ReadDword("absent");
  ASSERT_FALSE(missing_number);
  EXPECT_TRUE(missing_number.error().IsNotFound());
}

TEST_F(RegistryTest, NamesMatchWhateverTheirCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase + "\\MixedCase\\Inner"));
  for (const char* spelling :
       {"Software\\PexaTest\\MixedCase\\Inner", "SOFTWARE\\PEXATEST\\MIXEDCASE\\INNER",
        "software\\pexatest\\mixedcase\\inner"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(RegistryKey::Open(kUser, spelling));
  }
  // Create on a key that exists under another spelling has to open that key. If it added a second
  // one, the lists below would hold two names.
  ASSERT_TRUE(RegistryKey::Create(kUser, "SOFTWARE\\PEXATEST\\MIXEDCASE\\INNER"));
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{"MixedCase"});
  EXPECT_EQ(SubkeysOf(kUser, kBase + "\\mixedcase"), std::vector<std::string>{"Inner"});

  auto key = RegistryKey::Create(kUser, kBase + "\\mixedcase");
  ASSERT_TRUE(key);
  ASSERT_TRUE(SetDword(*key, "Use-Other-Folder", 1));
  // Replaces the value set just above: one name remains, in its first spelling, and the number
  // read back is 2.
  ASSERT_TRUE(SetDword(*key, "USE-OTHER-FOLDER", 2));
  EXPECT_EQ(ValueNames(*key), std::vector<std::string>{"Use-Other-Folder"});
  EXPECT_EQ(ReadBack(kUser, kBase + "\\MIXEDCASE", "use-other-folder"), Bytes("\x02\0\0\0"s));
}

TEST_F(RegistryTest, OpenNeverCreatesAnything) {
  // These come before any Create, so there is no hive yet to search, and Open must fail without
  // making one.
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase + "\\Missing\\Deeper"));
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "SOFTWARE\\PexaTest"));
  // Not even a database file (on Windows nothing is ever put there).
  EXPECT_TRUE(std::filesystem::is_empty(sandbox_.folder()));

  // From here the hive exists and the key alone is missing, which is a different road to the same
  // refusal.
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase));
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase + "\\Missing"));
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{});
}

TEST_F(RegistryTest, CreateMakesEveryMissingLevel) {
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase + "\\One\\Two\\Three"));
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{"One"});
  EXPECT_EQ(SubkeysOf(kUser, kBase + "\\One"), std::vector<std::string>{"Two"});
  EXPECT_EQ(SubkeysOf(kUser, kBase + "\\One\\Two"), std::vector<std::string>{"Three"});
  EXPECT_EQ(SubkeysOf(kUser, kBase + "\\One\\Two\\Three"), std::vector<std::string>{});
}

// The settings key is "...\PdfToImagePlugin\" + printer name, and the name
// may be empty or hold separators of its own.
TEST_F(RegistryTest, PathsAreReadTheWayWindowsReadsThem) {
  struct Case {
    const char* name;
    std::string written;
    std::string same_key;
    // The parent's list catches a wrongly split path. If the doubled separator made a level with
    // an empty name, "" would stand here in place of "Plugin".
    std::string parent;  // and what it then holds
    std::vector<std::string> subkeys;
  };
  const Case cases[] = {
      {"trailing separator is the key itself",
       kBase + "\\Plugin\\",
       kBase + "\\Plugin",
       kBase,
       {"Plugin"}},
      {"several trailing separators",
       kBase + "\\Plugin\\\\",
       kBase + "\\Plugin",
       kBase,
       {"Plugin"}},
      {"doubled separator inside", kBase + "\\\\Plugin", kBase + "\\Plugin", kBase, {"Plugin"}},
      {"separator in a printer name",
       kBase + "\\Plugin\\Office\\Floor 2",
       kBase + "\\Plugin\\Office\\Floor 2\\",
       kBase + "\\Plugin",
       {"Office"}},
      {"slash is part of a name",
       kBase + "\\Office/Floor 2",
       kBase + "\\office/floor 2",
       kBase,
       {"Office/Floor 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed because the cases share kBase: a "Plugin" left by an earlier case would appear in the
    // list beside "Office/Floor 2". The result is dropped because the first call has nothing to
    // delete.
    static_cast<void>(RegistryKey::DeleteTree(kUser, kBase));  // gone before the first case
    {
      auto key = RegistryKey::Create(kUser, c.written);
      ASSERT_TRUE(key);
      ASSERT_TRUE(SetDword(*key, "marker", 1));
    }
    EXPECT_EQ(ReadBack(kUser, c.same_key, "marker"), Bytes("\x01\0\0\0"s));
    EXPECT_EQ(ReadBack(kUser, c.written, "marker"), Bytes("\x01\0\0\0"s));
    EXPECT_EQ(SubkeysOf(kUser, c.parent), c.subkeys);
  }
}

TEST_F(RegistryTest, APathStartingWithASeparatorIsRefused) {
  // The key must exist, so that the failed Open below is due to the leading separator and not to a
  // missing key.
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase));
  EXPECT_FALSE(RegistryKey::Create(kUser, "\\" + kBase + "\\Leading"));
  EXPECT_FALSE(RegistryKey::Open(kUser, "\\" + kBase));
  // Shows that the refused Create did not drop the separator and make "Leading" after all.
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{});
}

// Both registries order by a case-insensitive compare. Names with the six
// characters between 'Z' and 'a' are left out: Windows folds to upper case,
// Wine to lower case, and they sort those differently.
TEST_F(RegistryTest, SubkeysComeInAStableCaseInsensitiveOrder) {
  // Created out of order, so that listing by creation cannot pass.
  for (const char* name : {"beta", "Alpha", "gamma2", "Gamma1", "alpha0", "10", "9"}) {
    ASSERT_TRUE(RegistryKey::Create(kUser, kBase + "\\Order\\" + name));
  }
  auto key = RegistryKey::Open(kUser, kBase + "\\Order");
  ASSERT_TRUE(key);
  // Names compare as text, so "10" precedes "9", and a name precedes a longer one that begins with
  // it, as "Alpha" does "alpha0". A case-sensitive order would put "Gamma1" before "beta".
  const std::vector<std::string> expected = {"10",   "9",      "Alpha", "alpha0",
                                             "beta", "Gamma1", "gamma2"};
  EXPECT_EQ(Subkeys(*key), expected);
  // Enumerates again through the same handle, since a first pass must not move or use up anything.
  EXPECT_EQ(Subkeys(*key), expected);
  EXPECT_FALSE(key->EnumSubkey(static_cast<uint32_t>(expected.size())));
  EXPECT_FALSE(key->EnumSubkey(1000));
}

TEST_F(RegistryTest, ValuesEnumerateStablyAndEndWithNothing) {
  auto key = RegistryKey::Create(kUser, kBase);
  ASSERT_TRUE(key);
  for (const char* name : {"other-folder", "", "use-other-folder", "Zeta"}) {
    ASSERT_TRUE(SetDword(*key, name, 1));
  }
  // Values promise a repeatable order but no particular one, so the first pass is the reference
  // for the second, and a sorted copy is used for the set of names.
  const auto first = ValueNames(*key);
  EXPECT_EQ(ValueNames(*key), first);
  auto sorted = first;
  std::sort(sorted.begin(), sorted.end());
  // std::sort compares bytes, so "Zeta" comes before the lower-case names here, unlike in the
  // order of subkeys.
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "Zeta", "other-folder", "use-other-folder"}));
  EXPECT_FALSE(key->EnumValue(4));
  EXPECT_FALSE(key->EnumValue(1000));
}

TEST_F(RegistryTest, EnumSubkeyRefusesANameLongerThanMaxChars) {
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase + "\\Twelve-Chars"));
  auto key = RegistryKey::Open(kUser, kBase);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->EnumSubkey(0), "Twelve-Chars");
  // The limit counts characters without a terminator: the name has 12, so 12 lets it through and
  // 11 does not.
  EXPECT_EQ(key->EnumSubkey(0, 12), "Twelve-Chars");
  EXPECT_FALSE(key->EnumSubkey(0, 11));
  EXPECT_FALSE(key->EnumSubkey(0, 0));
}

TEST_F(RegistryTest, DeleteValueRemovesThatValueOnly) {
  auto key = RegistryKey::Create(kUser, kBase);
  ASSERT_TRUE(key);
  ASSERT_TRUE(SetDword(*key, "keep", 1));
  ASSERT_TRUE(SetDword(*key, "drop", 2));
  // Deletes by another spelling of the name; the second attempt below must report failure, since
  // nothing is left to delete.
  EXPECT_TRUE(key->DeleteValue("DROP"));
  EXPECT_FALSE(key->QueryValueInfo("drop"));
  EXPECT_FALSE(key->DeleteValue("drop"));
  EXPECT_EQ(ValueNames(*key), std::vector<std::string>{"keep"});
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndAllBelowIt) {
  for (const char* path : {"\\Tree\\Left\\Leaf", "\\Tree\\Right", "\\Keep"}) {
    auto key = RegistryKey::Create(kUser, kBase + path);
    ASSERT_TRUE(key);
    ASSERT_TRUE(SetDword(*key, "v", 1));
  }
  EXPECT_TRUE(RegistryKey::DeleteTree(kUser, kBase + "\\TREE"));
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase + "\\Tree"));
  // A key two levels down is asked for by its full path, so that descendants left behind without
  // their parent would be found.
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase + "\\Tree\\Left\\Leaf"));
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{"Keep"});
  EXPECT_EQ(ReadBack(kUser, kBase + "\\Keep", "v"), Bytes("\x01\0\0\0"s));
  EXPECT_FALSE(RegistryKey::DeleteTree(kUser, kBase + "\\Tree"));

  // A trailing separator names the key itself for DeleteTree too, not an empty-named subkey.
  EXPECT_TRUE(RegistryKey::DeleteTree(kUser, kBase + "\\Keep\\"));
  EXPECT_EQ(SubkeysOf(kUser, kBase), std::vector<std::string>{});
}

TEST_F(RegistryTest, AReadHandleCannotWrite) {
  {
    auto key = RegistryKey::Create(kUser, kBase);
    ASSERT_TRUE(key);
    ASSERT_TRUE(SetDword(*key, "v", 1));
  }
  // Open gives a handle for reading, so both writes and the delete below must fail, and the value
  // must still be 1 afterwards.
  auto key = RegistryKey::Open(kUser, kBase);
  ASSERT_TRUE(key);
  EXPECT_FALSE(SetDword(*key, "v", 2));
  EXPECT_FALSE(SetDword(*key, "new", 2));
  EXPECT_FALSE(key->DeleteValue("v"));
  EXPECT_EQ(ReadBack(kUser, kBase, "v"), Bytes("\x01\0\0\0"s));
}

TEST_F(RegistryTest, AHandleOfADeletedKeyFindsNothing) {
  auto key = RegistryKey::Create(kUser, kBase + "\\Gone");
  ASSERT_TRUE(key);
  ASSERT_TRUE(SetDword(*key, "v", 1));
  // The key is deleted while the handle above is still open. Reads, writes and enumeration through
  // it must then fail.
  ASSERT_TRUE(RegistryKey::DeleteTree(kUser, kBase + "\\Gone"));
  uint8_t buffer[4] = {};
  EXPECT_FALSE(key->QueryValue("v", buffer, sizeof buffer));
  // This write must not bring the key back, which the Open at the end checks.
  EXPECT_FALSE(SetDword(*key, "v", 2));
  EXPECT_FALSE(key->EnumValue(0));
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase + "\\Gone"));
}

TEST_F(RegistryTest, HivesAreSeparate) {
  {
    auto key = RegistryKey::Create(kMachine, "SOFTWARE\\PexaTest\\Machine");
    ASSERT_TRUE(key);
    ASSERT_TRUE(SetDword(*key, "v", 3));
  }
  EXPECT_FALSE(RegistryKey::Open(kUser, "SOFTWARE\\PexaTest\\Machine"));
  EXPECT_EQ(ReadBack(kMachine, "software\\pexatest\\machine", "v"), Bytes("\x03\0\0\0"s));
}

TEST_F(RegistryTest, AMovedKeyIsTheOnlyOneThatCloses) {
  auto key = RegistryKey::Create(kUser, kBase);
  ASSERT_TRUE(key);
  // The moved-from key is still destroyed at the end of the test, and must not close the handle
  // that now belongs to `moved`.
  RegistryKey moved = std::move(*key);
  ASSERT_TRUE(SetDword(moved, "v", 4));
  auto other = RegistryKey::Create(kUser, kBase + "\\Other");
  ASSERT_TRUE(other);
  // Assigns over a handle that is in use. Afterwards `moved` stands for "Other", which has no
  // values, while the 4 written through it earlier stays in the first key.
  moved = std::move(*other);
  EXPECT_EQ(ValueNames(moved), std::vector<std::string>{});
  EXPECT_EQ(ReadBack(kUser, kBase, "v"), Bytes("\x04\0\0\0"s));
}

// Store only from here on.

TEST_F(RegistryTest, AHiveThatIsNotADatabaseReadsAsNoKey) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry has no hive file of ours";
  const std::string hive = (std::filesystem::path(sandbox_.folder()) / "hkcu.db").string();
  struct Case {
    const char* name;
    std::string junk;  // file contents; empty for a folder in its place
  };
  // The third case starts with the 16 bytes that open a real SQLite file, so a check of that
  // header alone would take it for a database.
  const Case cases[] = {
      {"text", "this is not a registry\n"},
      {"binary", std::string(4096, '\xA5')},
      {"sqlite header then junk", "SQLite format 3\0"s + std::string(1000, '\x7F')},
      {"a folder", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(hive, ec);
    // Empty junk stands for a folder, so a file of no bytes cannot be a case here; it is valid and
    // has its own test below.
    if (c.junk.empty()) {
      ASSERT_TRUE(std::filesystem::create_directory(hive));
    } else {
      ASSERT_TRUE(testing_support::WriteFileBytes(hive, c.junk));
    }
    EXPECT_FALSE(RegistryKey::Open(kUser, kBase));
    EXPECT_FALSE(RegistryKey::Open(kUser, ""));
    EXPECT_FALSE(RegistryKey::DeleteTree(kUser, kBase));
    // Create does not paper over a damaged file either: it stays for a person to look at.
    EXPECT_FALSE(RegistryKey::Create(kUser, kBase));
    if (!c.junk.empty()) {
      // Compared after all the calls, so a file that any of them had repaired, replaced or cut
      // would show.
      EXPECT_EQ(testing_support::ReadFileBytes(hive), c.junk);
    }
  }
}

TEST_F(RegistryTest, AnEmptyHiveFileIsAnEmptyRegistry) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry has no hive file of ours";
  const std::string hive = (std::filesystem::path(sandbox_.folder()) / "hkcu.db").string();
  // SQLite takes a file of no bytes as a new, empty database, so unlike the junk above it holds no
  // key at first but accepts a Create.
  ASSERT_TRUE(testing_support::WriteFileBytes(hive, ""));
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase));
  EXPECT_TRUE(RegistryKey::Create(kUser, kBase));
  EXPECT_TRUE(RegistryKey::Open(kUser, kBase));
}

TEST_F(RegistryTest, EachHiveIsAFileInTheRegistryFolder) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry has no hive file of ours";
  const std::filesystem::path folder(sandbox_.folder());
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "hkcu.db"));
  // A hive's file appears with the first key created under its root; using one root must not make
  // the other's file.
  EXPECT_FALSE(std::filesystem::exists(folder / "hklm.db"));
  ASSERT_TRUE(RegistryKey::Create(kMachine, "SOFTWARE\\PexaTest"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "hklm.db"));
}

TEST_F(RegistryTest, TheRegistryFolderIsReadAtEveryOpen) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry ignores PEXA_REGISTRY_DIR";
  testing_support::ScopedEnvironment env;
  ASSERT_TRUE(RegistryKey::Create(kUser, kBase));
  testing_support::TempDir elsewhere;
  env.Set("PEXA_REGISTRY_DIR", elsewhere.path());
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase));
  // Going back finds the key again, which shows that the failure above came from the other folder
  // and not from a lost key.
  env.Set("PEXA_REGISTRY_DIR", sandbox_.folder());
  EXPECT_TRUE(RegistryKey::Open(kUser, kBase));
}

TEST_F(RegistryTest, WithoutARegistryFolderTheUserHiveIsInTheXdgConfigFolder) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry has no hive file of ours";
  testing_support::ScopedEnvironment env;
  testing_support::TempDir config;
  // With this variable set, the registry would go to the folder it names and the fallback would
  // not be reached.
  env.Unset("PEXA_REGISTRY_DIR");
  env.Set("XDG_CONFIG_HOME", config.path());
  EXPECT_TRUE(RegistryKey::Create(kUser, kBase));
  // Deleting the last key leaves the hive file in place, as the check after it relies on.
  EXPECT_TRUE(RegistryKey::DeleteTree(kUser, kBase));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(config.path()) / "pexa" /
                                               "registry" / "hkcu.db"));
}

}  // namespace

TEST_F(RegistryTest, AHiveReplacedOnDiskIsReadAfresh) {
  if (!kSqliteStore) GTEST_SKIP() << "the Windows registry has no hive file of ours";
  const std::filesystem::path hive = std::filesystem::path(sandbox_.folder()) / "hkcu.db";
  const std::string data = "first";
  // Turned into an optional so that reset() can let the handle go before the file is removed,
  // while the test goes on.
  auto key = RegistryKey::Create(kUser, kBase).ToOptional();
  ASSERT_TRUE(key);
  // Six bytes: the five letters of "first" and the NUL that c_str() guarantees.
  ASSERT_TRUE(key->SetValue("v", platform::kRegSz, data.c_str(), 6));
  // Reads the hive once before the swap, so that anything the store kept from it would be out of
  // date afterwards.
  ASSERT_TRUE(RegistryKey::Open(kUser, kBase)) << "a reader now holds the hive open";

  // Another copy of the store, with the value changed, moved over the hive.
  const std::filesystem::path copy = hive.string() + ".new";
  std::filesystem::copy_file(hive, copy);
  key.reset();
  ASSERT_TRUE(std::filesystem::remove(hive));
  std::filesystem::rename(copy, hive);
  {
    // The copy still says "first" when it lands. The new value is written here, through a handle
    // opened after the swap, and 7 again counts the NUL.
    auto writer = RegistryKey::Create(kUser, kBase);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->SetValue("v", platform::kRegSz, "second", 7));
  }
  auto reader = RegistryKey::Open(kUser, kBase);
  ASSERT_TRUE(reader);
  char buffer[16] = {};
  // The stored NUL ends the text within the 16 bytes, so the buffer can be compared as a C string.
  ASSERT_TRUE(reader->QueryValue("v", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "second");

  std::filesystem::remove(hive);
  EXPECT_FALSE(RegistryKey::Open(kUser, kBase)) << "a hive gone from disk is no registry";
}

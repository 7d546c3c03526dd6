// SPDX-License-Identifier: AGPL-3.0-or-later
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "support/test_support.h"

namespace settings {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr char kPrinter[] = "Office PDF";

// Put and Raw go to the registry directly, past the settings functions, so a test can check the
// stored bytes and the values read back independently of each other.
class SettingsStore : public testing::Test {
 protected:
  // Stores raw bytes the way another program (or an older version) might.
  void Put(const std::string& printer, const char* value, uint32_t type, const std::string& bytes) {
    // Create serves for a new key and an existing one alike, so a table of cases can overwrite the
    // same value row after row. A failed ASSERT leaves only this helper, not the test that called
    // it.
    auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, SettingsKeyPath(printer));
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(value, type, bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  // Gives nullopt both for a missing key and for a missing value, and fills `type` only when the
  // value was found.
  std::optional<std::string> Raw(const std::string& printer, const char* value,
                                 uint32_t* type = nullptr) {
    // Open, not Create, so that looking at a value never makes its key.
    auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath(printer));
    if (!key) return std::nullopt;
    char buffer[1024];
    auto info = key->QueryValue(value, buffer, sizeof(buffer));
    if (!info) return std::nullopt;
    if (type) *type = info->type;
    // Built with the reported size, so NUL bytes stay in the result and the expectations can count
    // them.
    return std::string(buffer, info->size);
  }

  // The settings as the conversion reads them; a failed read fails the test.
  PluginSettings Load(const std::string& printer) {
    // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the
    // fallback to defaults. The error is read only when the check fails, which is when there is
    // one.
    auto settings = ReadPluginSettings(printer);
    EXPECT_TRUE(settings) << settings.error().Describe();
    return settings.value_or(PluginSettings{});
  }

  // googletest makes a new fixture object for each test, so each starts with its own sandbox and
  // no settings from the test before.
  testing_support::RegistrySandbox sandbox_;
};

TEST_F(SettingsStore, UnconfiguredPrinterLoadsDefaults) {
  PluginSettings s = Load(kPrinter);
  EXPECT_FALSE(s.useOtherFolder);
  EXPECT_EQ(s.otherFolder, "");
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath(kPrinter)))
      << "reading must not create the key";

  // The second way to be unconfigured: the key exists but holds neither of the two settings.
  Put(kPrinter, "unrelated", platform::kRegSz, std::string("x\0", 2));
  s = Load(kPrinter);
  EXPECT_FALSE(s.useOtherFolder);
  EXPECT_EQ(s.otherFolder, "");
}

TEST_F(SettingsStore, SaveWritesDwordAndStringAsTheyAre) {
  ASSERT_TRUE(SavePluginSettings(kPrinter, {false, "D:\\Out\\"}));
  uint32_t type = 0;
  // False is stored as a full four-byte zero rather than by leaving the value out.
  EXPECT_EQ(Raw(kPrinter, "use-other-folder", &type), std::string(4, '\0'));
  EXPECT_EQ(type, platform::kRegDword);
  // Seven characters and the closing NUL make eight bytes; the trailing backslash is stored as
  // given.
  EXPECT_EQ(Raw(kPrinter, "other-folder", &type), std::string("D:\\Out\\\0", 8));
  EXPECT_EQ(type, platform::kRegSz);
  const PluginSettings s = Load(kPrinter);
  EXPECT_FALSE(s.useOtherFolder);
  EXPECT_EQ(s.otherFolder, "D:\\Out\\");

  ASSERT_TRUE(SavePluginSettings(kPrinter, {true, ""}));
  EXPECT_EQ(Raw(kPrinter, "use-other-folder"), std::string("\1\0\0\0", 4));
  // An empty folder is still written, as a lone NUL, so it replaces the "D:\Out\" saved before.
  EXPECT_EQ(Raw(kPrinter, "other-folder"), std::string("\0", 1));
}

TEST_F(SettingsStore, NumberReadsAnyDataUpToFourBytes) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
    uint32_t number;
  };
  // The type is ignored and up to four bytes are read as a little-endian number: 34 12 gives
  // 0x1234. Text counts by its character codes, so even "0" is 0x30 and turns the setting on.
  // Eight bytes do not fit and give 0, although the first of them is 1.
  const Case cases[] = {
      {"dword 2", platform::kRegDword, std::string("\2\0\0\0", 4), 2},
      {"dword 0", platform::kRegDword, std::string(4, '\0'), 0},
      {"text 1", platform::kRegSz, std::string("1\0", 2), 0x31},
      {"text 0", platform::kRegSz, std::string("0\0", 2), 0x30},
      {"two bytes", platform::kRegBinary, std::string("\x34\x12", 2), 0x1234},
      {"eight bytes", platform::kRegQword, std::string("\1\0\0\0\0\0\0\0", 8), 0},
      {"empty", platform::kRegBinary, std::string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(kPrinter, "use-other-folder", c.type, c.bytes);
    EXPECT_EQ(Load(kPrinter).useOtherFolder, c.number != 0);
  }
}

// The bounds count only as REG_DWORD: text such as "120", stored as a
// number's bytes, would be 3158577 seconds, and "0" 48 MiB. Any other type
// or size gives the default, and is named for the log.
TEST_F(SettingsStore, FileBoundsCountOnlyAsFourByteDwords) {
  // The bounds lie in the plug-in's own key, above the printers' keys, so the job of "Office"
  // finds them without a key of that name.
  const std::string key_path = "Software\\Corvane\\Quillora\\PdfToImagePlugin";
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
    uint32_t seconds;  // what it gives max-seconds-per-file
    bool named;        // named as no REG_DWORD
  };
  // A DWORD of zero has the right form, so it falls back to the default without being named; the
  // rows of a wrong type or size fall back and are named.
  const Case cases[] = {
      {"dword 120", platform::kRegDword, std::string("\x78\0\0\0", 4), 120, false},
      {"dword 0: the default", platform::kRegDword, std::string(4, '\0'), 600, false},
      {"text 120", platform::kRegSz, std::string("120\0", 4), 600, true},
      {"text 0", platform::kRegSz, std::string("0\0", 2), 600, true},
      {"text 4096, longer than a dword", platform::kRegSz, std::string("4096\0", 5), 600, true},
      {"binary of four bytes", platform::kRegBinary, std::string("\x78\0\0\0", 4), 600, true},
      {"dword of two bytes", platform::kRegDword, std::string("\x78\0", 2), 600, true},
      {"qword", platform::kRegQword, std::string("\x78\0\0\0\0\0\0\0", 8), 600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, key_path);
    ASSERT_TRUE(key);
    // Both values get the same bytes, so each row tests both bounds at once.
    for (const char* value : {kMaxSecondsPerFileValue, kMaxMegabytesPerFileValue}) {
      ASSERT_TRUE(
          key->SetValue(value, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
    }
    const auto job = ReadJobSettings("Office");
    ASSERT_TRUE(job) << job.error().Describe();
    const FileBounds* bounds = &job->bounds;
    EXPECT_EQ(bounds->maxSeconds, c.seconds);
    // The seconds column also tells whether the row was accepted: 120 means that the megabytes
    // became 120 too, anything else that they kept their default.
    EXPECT_EQ(bounds->maxMegabytes, c.seconds == 120 ? 120u : kDefaultMaxMegabytesPerFile);
    const std::vector<std::string> named = {kMaxSecondsPerFileValue, kMaxMegabytesPerFileValue};
    // The comparison depends on order: the seconds value is named before the megabytes value.
    EXPECT_EQ(bounds->notDwords, c.named ? named : std::vector<std::string>());
  }
  // Neither value, nor the key: the defaults, and nothing to name.
  ASSERT_TRUE(RegistryKey::DeleteTree(RegistryRoot::kCurrentUser, key_path));
  const auto job = ReadJobSettings("Office");
  ASSERT_TRUE(job);
  const FileBounds* bounds = &job->bounds;
  EXPECT_EQ(bounds->maxSeconds, kDefaultMaxSecondsPerFile);
  EXPECT_EQ(bounds->maxMegabytes, kDefaultMaxMegabytesPerFile);
  EXPECT_TRUE(bounds->notDwords.empty());
}

TEST_F(SettingsStore, TextReadsBackWhileItFitsTheBuffer) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
    std::string text;
  };
  // Adding '\0' as a char appends a real NUL byte; adding the literal "\0" would append nothing.
  const std::string f255(255, 'f');
  // The rows place the limit at 256 bytes, NUL included. 255 characters and a NUL just fit; 256
  // and a NUL are one byte too many and give empty text, not a shortened path; 256 without a NUL
  // fit again and are read whole.
  const Case cases[] = {
      {"255 characters", platform::kRegSz, f255 + '\0', f255},
      {"256 characters", platform::kRegSz, f255 + "g" + '\0', ""},
      {"256 without NUL", platform::kRegSz, f255 + "g", f255 + "g"},
      {"no NUL", platform::kRegSz, "D:\\Out", "D:\\Out"},
      {"expandable, an unknown name left as it is", platform::kRegExpandSz,
       std::string("%PEXA_UNSET_NAME%\\x\0", 20), "%PEXA_UNSET_NAME%\\x"},
      {"binary up to its NUL", platform::kRegBinary, std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(kPrinter, "other-folder", c.type, c.bytes);
    EXPECT_EQ(Load(kPrinter).otherFolder, c.text);
  }
}

TEST_F(SettingsStore, SaveNormalisesUseOtherFolderToOne) {
  Put(kPrinter, "use-other-folder", platform::kRegDword, std::string("\7\0\0\0", 4));
  // Any nonzero number loads as true, so the stored 7 is lost on loading and the save writes 1.
  ASSERT_TRUE(SavePluginSettings(kPrinter, Load(kPrinter)));
  EXPECT_EQ(Raw(kPrinter, "use-other-folder"), std::string("\1\0\0\0", 4));
}

TEST_F(SettingsStore, DeleteLeavesAnEmptyKeyForAPrinterWithoutOne) {
  // Deleting from a printer that has no key succeeds, and creates the key on the way.
  ASSERT_TRUE(DeleteSettingValue("New Printer", "Pdf To Image"));
  auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, SettingsKeyPath("New Printer"));
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->EnumValue(0));

  ASSERT_TRUE(WriteSettingText(kPrinter, "Pdf To Image", "C:\\Jobs"));
  ASSERT_TRUE(WriteSettingText(kPrinter, "other-folder", "D:\\Out"));
  ASSERT_TRUE(DeleteSettingValue(kPrinter, "Pdf To Image"));
  // The key still holds "other-folder", so nullopt here means that this one value is gone.
  EXPECT_FALSE(Raw(kPrinter, "Pdf To Image"));
  EXPECT_EQ(Load(kPrinter).otherFolder, "D:\\Out");
}

TEST_F(SettingsStore, PrinterNameIsAppendedUnchanged) {
  EXPECT_EQ(SettingsKeyPath(""), "Software\\Corvane\\Quillora\\PdfToImagePlugin\\");
  // Blanks at either end and the backslash inside the name are neither trimmed nor escaped.
  EXPECT_EQ(SettingsKeyPath(" A\\b "), "Software\\Corvane\\Quillora\\PdfToImagePlugin\\ A\\b ");

  // An empty name gives a path that ends in a separator, which must still work for writing and
  // reading.
  ASSERT_TRUE(WriteSettingNumber("", "use-other-folder", 1));
  EXPECT_TRUE(Load("").useOtherFolder);

  // A separator in the name reaches one level deeper.
  ASSERT_TRUE(WriteSettingText("Dept\\Scan", "other-folder", "E:\\S"));
  EXPECT_EQ(Load("Dept\\Scan").otherFolder, "E:\\S");
  // Spelling the path out shows a real key below "Dept"; the read above alone would pass with any
  // path that SettingsKeyPath gave to both calls.
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser,
                                "Software\\Corvane\\Quillora\\PdfToImagePlugin\\Dept\\Scan"));
}

}  // namespace

}  // namespace settings

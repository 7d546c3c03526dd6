// SPDX-License-Identifier: AGPL-3.0-or-later
// The folder whose files the install and remove roads write and delete, as
// root or an administrator, in a place that others may write to: each call
// against what can stand at a name there, with the whole temporary tree
// compared afterwards, so that a write through a link or a file changed
// elsewhere shows.
#include "platform/core/plugin_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <system_error>

#include "platform/core/file_system.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
// gtest prints the results by name.
void PrintTo(EntryResult result, std::ostream* out);
void PrintTo(EntryResult result, std::ostream* out) {
  switch (result) {
    case EntryResult::kDone:
      *out << "kDone";
      return;
    case EntryResult::kNotOpened:
      *out << "kNotOpened";
      return;
    case EntryResult::kFailed:
      *out << "kFailed";
      return;
    case EntryResult::kRefused:
      *out << "kRefused";
      return;
  }
  *out << "EntryResult(" << static_cast<int>(result) << ")";
}
}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::EntryResult;
using platform::Error;
using platform::PluginFolder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

using testing_support::kWindows;

constexpr char kEntry[] = "Pdf To Image.ini";
// Longer than anything written over it, so that a write that does not
// empty the file first leaves a tail.
const std::string kOldBytes = "old contents of the descriptor, longer than the new\n";
// Bytes that a text-mode write would change.
constexpr char kNewText[] = "[Plugin]\r\nName=Pdf\0Image\n\x1a\xff";
const std::string kNewBytes(kNewText, sizeof(kNewText) - 1);
const std::string kOutsideBytes = "outside, never to change\n";

// Every name below `root` with what stands there: a link's target, a
// file's names and bytes. Links are looked at, never followed.
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(root).generic_string();
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      tree[name] = "link to " + fs::read_symlink(path, ec).generic_string();
    } else if (fs::is_regular_file(status)) {
      tree[name] = "file of " + std::to_string(fs::hard_link_count(path, ec)) +
                   " name(s): " + ReadFileBytes(path.string());
    } else if (fs::is_directory(status)) {
      tree[name] = "folder";
    } else {
      tree[name] = "something else";
    }
  }
  return tree;
}

std::string FileOf(const std::string& bytes) { return "file of 1 name(s): " + bytes; }

// What a case puts at a name before the call.
enum class Thing {
  kNothing,
  kFile,
  kFolder,
  kLinkToFile,
  kLinkToFolder,
  kLinkToNothing,
  kSecondNameOfAFile,  // a hard link to a file outside
  kFifo,
};

class PluginFolderTest : public testing::Test {
 protected:
  // Beside the plugin folder: a folder that links and second names reach,
  // holding one file.
  void SetUp() override {
    fs::create_directories(outside_);
    ASSERT_TRUE(WriteFileBytes(target_, kOutsideBytes));
  }

  static std::string In(const std::string& folder, const std::string& name) {
    return folder + platform::PathSeparator() + name;
  }

  // Puts `thing` at `path`; an error where this system cannot make it:
  // Wine makes no links, and Windows none without a privilege.
  std::error_code Make(Thing thing, const std::string& path) const {
    std::error_code ec;
    switch (thing) {
      case Thing::kNothing:
        break;
      case Thing::kFile:
        if (!WriteFileBytes(path, kOldBytes)) ec = std::make_error_code(std::errc::io_error);
        break;
      case Thing::kFolder:
        fs::create_directory(path, ec);
        if (!ec && !WriteFileBytes(In(path, "inner.ini"), "inner\n"))
          ec = std::make_error_code(std::errc::io_error);
        break;
      case Thing::kLinkToFile:
        fs::create_symlink(target_, path, ec);
        break;
      case Thing::kLinkToFolder:
        fs::create_directory_symlink(outside_, path, ec);
        break;
      case Thing::kLinkToNothing:
        fs::create_symlink(In(outside_, "absent.ini"), path, ec);
        break;
      case Thing::kSecondNameOfAFile:
        fs::create_hard_link(target_, path, ec);
        break;
      case Thing::kFifo:
#if defined(_WIN32)
        ec = std::make_error_code(std::errc::not_supported);
#else
        if (mkfifo(path.c_str(), 0600) != 0) ec = std::error_code(errno, std::generic_category());
#endif
        break;
    }
    return ec;
  }

  TempDir temp_;
  const std::string folder_ = temp_.Join("Plugins");
  const std::string outside_ = temp_.Join("outside");
  const std::string target_ = In(outside_, "target.ini");
};

struct OpenCase {
  const char* name;
  Thing at;
  bool create;
  EntryResult expected;
  bool not_found;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

const OpenCase kOpenCases[] = {
    {"nothing, not made", Thing::kNothing, false, EntryResult::kNotOpened, true},
    {"nothing, made", Thing::kNothing, true, EntryResult::kDone, false},
    {"a folder", Thing::kFolder, false, EntryResult::kDone, false},
    {"a folder, made again", Thing::kFolder, true, EntryResult::kDone, false},
    {"a file", Thing::kFile, false, EntryResult::kRefused, false},
    {"a file, made", Thing::kFile, true, EntryResult::kRefused, false},
    {"a link to a folder", Thing::kLinkToFolder, false, EntryResult::kRefused, false},
    {"a link to a folder, made", Thing::kLinkToFolder, true, EntryResult::kRefused, false},
    {"a link to nothing, made", Thing::kLinkToNothing, true, EntryResult::kRefused, false},
#ifndef _WIN32
    {"a FIFO, made", Thing::kFifo, true, EntryResult::kRefused, false},
#endif
};

class PluginFolderOpenTest : public PluginFolderTest,
                             public testing::WithParamInterface<OpenCase> {};

TEST_P(PluginFolderOpenTest, OpensOnlyAFolderThatIsNoLink) {
  const OpenCase& c = GetParam();
  // Held first, so that a failed Open shows whether it let the folder go.
  const std::string earlier = temp_.Join("earlier");
  fs::create_directory(earlier);
  if (const std::error_code made = Make(c.at, folder_))
    GTEST_SKIP() << "cannot be made here: " << made.message();
  Tree expected = TreeOf(temp_.path());
  if (c.at == Thing::kNothing && c.create) expected["Plugins"] = "folder";
  {
    PluginFolder plugins;
    ASSERT_EQ(plugins.Open(earlier, false), EntryResult::kDone);
    Error error;
    EXPECT_EQ(plugins.Open(folder_, c.create, &error), c.expected);
    EXPECT_EQ(error.IsSet(), c.expected != EntryResult::kDone);
    EXPECT_EQ(error.IsNotFound(), c.not_found) << error.Describe();
    if (c.expected == EntryResult::kDone) {
      ASSERT_EQ(plugins.WriteEntry("probe.ini", "probe"), EntryResult::kDone);
      ASSERT_EQ(plugins.RemoveEntry("probe.ini"), EntryResult::kDone);
    } else {
      EXPECT_EQ(plugins.WriteEntry("probe.ini", "probe"), EntryResult::kNotOpened)
          << "the folder held before is let go";
    }
  }
  EXPECT_EQ(TreeOf(temp_.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(PluginFolder, PluginFolderOpenTest, testing::ValuesIn(kOpenCases),
                         testing_support::ByCaseName());

// Made one level only; an empty path names no folder; a folder that was
// never opened takes no call.
TEST_F(PluginFolderTest, OpensNothingThatIsNotThere) {
  const Tree before = TreeOf(temp_.path());
  for (const std::string& path : {In(temp_.Join("absent"), "Plugins"), std::string()}) {
    SCOPED_TRACE(path);
    PluginFolder plugins;
    Error error;
    EXPECT_EQ(plugins.Open(path, true, &error), EntryResult::kNotOpened);
    EXPECT_TRUE(error.IsNotFound()) << error.Describe();
    EXPECT_EQ(plugins.WriteEntry(kEntry, kNewBytes), EntryResult::kNotOpened);
    EXPECT_EQ(plugins.RemoveEntry(kEntry), EntryResult::kNotOpened);
  }
  EXPECT_EQ(TreeOf(temp_.path()), before);
}

struct WriteCase {
  const char* name;
  Thing at;
  std::string bytes;
  EntryResult expected;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

const WriteCase kWriteCases[] = {
    {"nothing", Thing::kNothing, kNewBytes, EntryResult::kDone},
    {"nothing, no bytes", Thing::kNothing, "", EntryResult::kDone},
    {"a longer file", Thing::kFile, kNewBytes, EntryResult::kDone},
    {"a file, no bytes", Thing::kFile, "", EntryResult::kDone},
    {"a folder", Thing::kFolder, kNewBytes, EntryResult::kRefused},
    {"a link to a file", Thing::kLinkToFile, kNewBytes, EntryResult::kRefused},
    {"a link to a folder", Thing::kLinkToFolder, kNewBytes, EntryResult::kRefused},
    {"a link to nothing", Thing::kLinkToNothing, kNewBytes, EntryResult::kRefused},
    {"a second name of a file", Thing::kSecondNameOfAFile, kNewBytes, EntryResult::kRefused},
#ifndef _WIN32
    {"a FIFO", Thing::kFifo, kNewBytes, EntryResult::kRefused},
#endif
};

class PluginFolderWriteTest : public PluginFolderTest,
                              public testing::WithParamInterface<WriteCase> {};

TEST_P(PluginFolderWriteTest, WritesOnlyAPlainFileOfItsOwn) {
  const WriteCase& c = GetParam();
  fs::create_directory(folder_);
  if (const std::error_code made = Make(c.at, In(folder_, kEntry)))
    GTEST_SKIP() << "cannot be made here: " << made.message();
  Tree expected = TreeOf(temp_.path());
  if (c.expected == EntryResult::kDone)
    expected[std::string("Plugins/") + kEntry] = FileOf(c.bytes);
  {
    PluginFolder plugins;
    ASSERT_EQ(plugins.Open(folder_, false), EntryResult::kDone);
    Error error;
    EXPECT_EQ(plugins.WriteEntry(kEntry, c.bytes, &error), c.expected);
    EXPECT_EQ(error.IsSet(), c.expected != EntryResult::kDone);
  }
  EXPECT_EQ(TreeOf(temp_.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(PluginFolder, PluginFolderWriteTest, testing::ValuesIn(kWriteCases),
                         testing_support::ByCaseName());

struct RemoveCase {
  const char* name;
  Thing at;
  EntryResult expected;
};

void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.name; }

const RemoveCase kRemoveCases[] = {
    {"a file", Thing::kFile, EntryResult::kDone},
    {"nothing", Thing::kNothing, EntryResult::kNotOpened},
    {"a folder", Thing::kFolder, EntryResult::kRefused},
    {"a link to a file", Thing::kLinkToFile, EntryResult::kRefused},
    {"a link to a folder", Thing::kLinkToFolder, EntryResult::kRefused},
    {"a link to nothing", Thing::kLinkToNothing, EntryResult::kRefused},
#ifndef _WIN32
    {"a FIFO", Thing::kFifo, EntryResult::kRefused},
#endif
    // Only this name goes: the file keeps its bytes under its other one.
    {"a second name of a file", Thing::kSecondNameOfAFile, EntryResult::kDone},
};

class PluginFolderRemoveTest : public PluginFolderTest,
                               public testing::WithParamInterface<RemoveCase> {};

TEST_P(PluginFolderRemoveTest, RemovesOnlyAPlainFile) {
  const RemoveCase& c = GetParam();
  fs::create_directory(folder_);
  if (const std::error_code made = Make(c.at, In(folder_, kEntry)))
    GTEST_SKIP() << "cannot be made here: " << made.message();
  Tree expected = TreeOf(temp_.path());
  if (c.expected == EntryResult::kDone) {
    expected.erase(std::string("Plugins/") + kEntry);
    expected["outside/target.ini"] = FileOf(kOutsideBytes);
  }
  {
    PluginFolder plugins;
    ASSERT_EQ(plugins.Open(folder_, false), EntryResult::kDone);
    Error error;
    EXPECT_EQ(plugins.RemoveEntry(kEntry, &error), c.expected);
    EXPECT_EQ(error.IsSet(), c.expected != EntryResult::kDone);
    EXPECT_EQ(error.IsNotFound(), c.at == Thing::kNothing) << error.Describe();
  }
  EXPECT_EQ(TreeOf(temp_.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(PluginFolder, PluginFolderRemoveTest, testing::ValuesIn(kRemoveCases),
                         testing_support::ByCaseName());

// A name that would reach past the folder, or into a file's stream on
// Windows, is refused before anything is opened; each stands beside or
// below the folder, so that a call that let it through would change it.
TEST_F(PluginFolderTest, NamesThatAreNotPlainAreRefused) {
  fs::create_directory(folder_);
  fs::create_directory(In(folder_, "a"));
  ASSERT_TRUE(WriteFileBytes(In(In(folder_, "a"), "b"), kOldBytes));
  ASSERT_TRUE(WriteFileBytes(In(folder_, "c"), kOldBytes));
  ASSERT_TRUE(WriteFileBytes(temp_.Join("beside.ini"), kOldBytes));
  struct Case {
    std::string name;
    bool plain_on_posix;
    bool plain_on_windows;
  };
  const Case cases[] = {
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"a/b", false, false},
      {"../beside.ini", false, false},
      {"/a", false, false},
      {std::string("c\0x", 3), false, false},
      // Plain characters of a POSIX name; on Windows "\\" separates and
      // "c:x" is stream x of file c.
      {"a\\b", true, false},
      {"..\\beside.ini", true, false},
      {"c:x", true, false},
      {"c:", true, false},
      {kEntry, true, true},
      {".hidden", true, true},
      {"a..b", true, true},
  };
  const Tree before = TreeOf(temp_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool plain = kWindows ? c.plain_on_windows : c.plain_on_posix;
    EXPECT_EQ(platform::IsPlainFileName(c.name), plain);
    PluginFolder plugins;
    ASSERT_EQ(plugins.Open(folder_, false), EntryResult::kDone);
    Error error;
    if (plain) {
      // Made and removed as the file of that name in the folder.
      EXPECT_EQ(plugins.WriteEntry(c.name, kNewBytes), EntryResult::kDone);
      Tree written = before;
      written["Plugins/" + c.name] = FileOf(kNewBytes);
      EXPECT_EQ(TreeOf(temp_.path()), written);
      EXPECT_EQ(plugins.RemoveEntry(c.name), EntryResult::kDone);
    } else {
      EXPECT_EQ(plugins.WriteEntry(c.name, kNewBytes, &error), EntryResult::kRefused);
      EXPECT_TRUE(error.IsSet());
      error = Error();
      EXPECT_EQ(plugins.RemoveEntry(c.name, &error), EntryResult::kRefused);
      EXPECT_TRUE(error.IsSet());
    }
    EXPECT_EQ(TreeOf(temp_.path()), before);
  }
}

// Another writer has the file open (on POSIX: holds its lock): nothing of
// it is cut, and the call says so instead of waiting.
TEST_F(PluginFolderTest, AFileThatAnotherWriterHoldsIsLeftWhole) {
  fs::create_directory(folder_);
  const std::string entry = In(folder_, kEntry);
  ASSERT_TRUE(WriteFileBytes(entry, kOldBytes));
  const Tree before = TreeOf(temp_.path());
  {
#if defined(_WIN32)
    std::ifstream holder(entry, std::ios::binary);
    ASSERT_TRUE(holder.is_open());
#else
    const int holder = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
#endif
    PluginFolder plugins;
    ASSERT_EQ(plugins.Open(folder_, false), EntryResult::kDone);
    Error error;
    EXPECT_EQ(plugins.WriteEntry(kEntry, kNewBytes, &error), EntryResult::kNotOpened);
    EXPECT_TRUE(error.IsSet());
#ifndef _WIN32
    close(holder);
#endif
  }
  EXPECT_EQ(TreeOf(temp_.path()), before);
}

#if defined(_WIN32)
// A device's name reaches the device from any folder; what the call opens
// there is no disk file, and neither call does anything with it.
TEST_F(PluginFolderTest, ADeviceNameIsRefused) {
  fs::create_directory(folder_);
  const Tree before = TreeOf(temp_.path());
  PluginFolder plugins;
  ASSERT_EQ(plugins.Open(folder_, false), EntryResult::kDone);
  for (const char* name : {"NUL", "nul"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plugins.WriteEntry(name, kNewBytes), EntryResult::kRefused);
    EXPECT_NE(plugins.RemoveEntry(name), EntryResult::kDone);
  }
  EXPECT_EQ(TreeOf(temp_.path()), before);
}
#endif

}  // namespace

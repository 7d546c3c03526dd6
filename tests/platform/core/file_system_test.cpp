// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "support/test_support.h"

#if defined(_WIN32)
namespace file_system_test {
std::optional<std::string> ShortPathOf(const std::string& path);
unsigned AnsiCodePage();
intptr_t OpenAsCrtWriter(const std::string& path, size_t bytes);
intptr_t OpenAsViewer(const std::string& path);
void CloseWriter(intptr_t writer);
}  // namespace file_system_test
#else
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using platform::JoinPath;
using platform::PrivateTempFolder;
using platform::StagedFile;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

using testing_support::kWindows;

// A device that every system has, by the name a user could give.
const char* const kDevice = kWindows ? "NUL" : "/dev/null";

// Writes as the interpreter does: the C library's fopen "wb", by name.
bool WriteByName(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The names in an ASCII-named folder.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// How many entries a folder holds, reached by path objects: an 8-bit name
// outside Latin-1 cannot be handed to std::filesystem as a string on
// Windows.
size_t CountEntries(const std::filesystem::path& folder) {
  size_t count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

// The one folder that an ASCII-named `parent` holds, or an empty path.
std::filesystem::path OnlyEntryOf(const std::string& parent) {
  std::error_code ec;
  std::filesystem::directory_iterator it(parent, ec);
  if (ec || it == std::filesystem::directory_iterator()) return {};
  const std::filesystem::path only = it->path();
  return it.increment(ec) == std::filesystem::directory_iterator() ? only : std::filesystem::path();
}

// A stale staged file of the kind a killed run leaves on this platform
// (no live run holds it).
std::string StaleStagedName() {
  return kWindows ? ".pexa-0123abcd.part" : ".pexa-0123456789abcdef.part";
}

// Makes something at `path` for a case; false when this system cannot.
using Maker = std::function<bool(const TempDir& dir, std::string* path)>;

bool MakeRegularFile(const TempDir& dir, std::string* path) {
  *path = dir.Join("doc.pdf");
  return WriteFileBytes(*path, "%PDF-1.4\n");
}

bool MakeFolder(const TempDir& dir, std::string* path) {
  *path = dir.Join("folder.pdf");
  return platform::CreateOneDirectory(*path).has_value();
}

bool MakeDevice(const TempDir&, std::string* path) {
  *path = kDevice;
  return true;
}

#if defined(_WIN32)
bool MakeFifo(const TempDir&, std::string*) { return false; }
bool MakeLinkTo(const std::string&, const std::string&) { return false; }
#else
bool MakeFifo(const TempDir& dir, std::string* path) {
  *path = dir.Join("fifo.pdf");
  return mkfifo(path->c_str(), 0600) == 0;
}
bool MakeLinkTo(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}
#endif

bool MakeLinkToFolder(const TempDir& dir, std::string* path) {
  std::string folder;
  *path = dir.Join("link.pdf");
  return MakeFolder(dir, &folder) && MakeLinkTo(folder, *path);
}

bool MakeLinkToDevice(const TempDir& dir, std::string* path) {
  *path = dir.Join("device.pdf");
  return MakeLinkTo(kDevice, *path);
}

bool MakeLinkToFile(const TempDir& dir, std::string* path) {
  std::string target;
  *path = dir.Join("link.pdf");
  return MakeRegularFile(dir, &target) && MakeLinkTo(target, *path);
}

struct InputCase {
  const char* what;
  Maker make;
  bool opens;
};

TEST(InputFile, OpensRegularFilesOnlyAndNeverBlocks) {
  const InputCase cases[] = {
      {"a regular file", MakeRegularFile, true},
      {"a link to a regular file", MakeLinkToFile, true},
      {"a folder", MakeFolder, false},
      {"a device", MakeDevice, false},
      {"a FIFO, which would block a reader", MakeFifo, false},
      {"a link to a folder", MakeLinkToFolder, false},
      {"a link to a device", MakeLinkToDevice, false},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path;
    if (!c.make(dir, &path)) continue;  // not on this system (links, FIFOs on Windows)
    const auto input = platform::InputFile::Open(path);
    EXPECT_EQ(input.has_value(), c.opens) << (input ? "" : input.error().Describe());
    if (input) {
      EXPECT_EQ(input->ReadStart(5), "%PDF-");
    }
  }
}

// A folder to stage in that is no folder at all.
TEST(StagedFile, RefusesAFolderThatIsNoFolder) {
  TempDir dir;
  std::string file;
  ASSERT_TRUE(MakeRegularFile(dir, &file));
  const std::string missing = dir.Join("missing");
  for (const std::string& folder : {std::string(kDevice), file, missing}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(StagedFile::Create(folder).has_value());
  }
  // Nothing was made beside the file, nor a folder where none was.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"doc.pdf"});
}

TEST(StagedFile, AWriterFillsItByNameAndItGoesWhenNotCommitted) {
  TempDir dir;
  {
    auto staged = StagedFile::Create(dir.path());
    ASSERT_TRUE(staged.has_value());
    // The held handle must not keep the interpreter's "wb" open out.
    ASSERT_TRUE(WriteByName(staged->ReopenName(), std::string("II*\0 staged bytes", 18)));
    EXPECT_EQ(staged->Size(), std::optional<uint64_t>(18));
    EXPECT_EQ(staged->ReadStart(4), std::string("II*\0", 4));
    std::string middle;
    EXPECT_TRUE(staged->ReadAt(5, 6, &middle));
    EXPECT_EQ(middle, "staged");
    EXPECT_FALSE(staged->ReadAt(10, 9, &middle)) << "one byte past the end";
    EXPECT_FALSE(staged->ReadAt(UINT64_MAX - 2, 8, &middle));
    // Moved, it is still one file, removed once.
    StagedFile moved = std::move(*staged);
    EXPECT_EQ(moved.Size(), std::optional<uint64_t>(18));
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(StagedFile, CommitReplacesTheOldFileWithWhatWasWritten) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Join("out.tif"), "old"));
  auto staged = StagedFile::Create(dir.path()).ToOptional();
  ASSERT_TRUE(staged.has_value());
  ASSERT_TRUE(WriteByName(staged->ReopenName(), "new"));
  const auto committed = staged->Commit("out.tif");
  ASSERT_TRUE(committed) << committed.error().Describe();
  staged.reset();
  EXPECT_EQ(ReadFileBytes(dir.Join("out.tif")), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.tif"});
}

TEST(StagedFile, CommitReplacesALinkInsteadOfFollowingIt) {
  TempDir dir;
  TempDir elsewhere;
  const std::string target = elsewhere.Join("victim.tif");
  ASSERT_TRUE(WriteFileBytes(target, "victim"));
  if (!MakeLinkTo(target, dir.Join("out.tif"))) GTEST_SKIP() << "no links made on this system";
  auto staged = StagedFile::Create(dir.path());
  ASSERT_TRUE(staged.has_value());
  ASSERT_TRUE(WriteByName(staged->ReopenName(), "ours"));
  ASSERT_TRUE(staged->Commit("out.tif"));
  EXPECT_EQ(ReadFileBytes(target), "victim");
  EXPECT_TRUE(platform::SameFile(*platform::LinkIdOf(dir.Join("out.tif")),
                                 *platform::FileIdOf(dir.Join("out.tif"))));
  EXPECT_EQ(ReadFileBytes(dir.Join("out.tif")), "ours");
}

TEST(StagedFile, CommitRefusesWhatIsNotOneNameInTheFolder) {
  std::vector<std::string> names = {"", ".", "..", "a/b.tif"};
  if (kWindows) {
    names.insert(names.end(),
                 {"a\\b.tif", "..\\up.tif", "c:x.tif", "out.tif:stream", "NUL", "CON"});
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    {
      auto staged = StagedFile::Create(dir.path());
      ASSERT_TRUE(staged.has_value());
      ASSERT_TRUE(WriteByName(staged->ReopenName(), "data"));
      EXPECT_FALSE(staged->Commit(name));
    }
    EXPECT_TRUE(Entries(dir.path()).empty()) << "the staged file stays behind";
  }
}

// An old TIFF open in a viewer that does not share its deletion: the move
// fails, the old file stays, and the staged one still goes.
TEST(StagedFile, ACommitThatCannotReplaceLeavesTheOldFileAndNoStagedOne) {
  if (!kWindows) GTEST_SKIP() << "POSIX has no sharing modes: rename replaces an open file";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Join("out.tif"), "old"));
#if defined(_WIN32)
  const intptr_t viewer = file_system_test::OpenAsViewer(dir.Join("held.tif"));
  ASSERT_NE(viewer, -1);
  {
    auto staged = StagedFile::Create(dir.path());
    ASSERT_TRUE(staged.has_value());
    ASSERT_TRUE(WriteByName(staged->ReopenName(), "new"));
    const auto committed = staged->Commit("held.tif");
    ASSERT_FALSE(committed);
    EXPECT_NE(committed.error().Describe(), "");
  }
  file_system_test::CloseWriter(viewer);
#endif
  EXPECT_EQ(ReadFileBytes(dir.Join("out.tif")), "old");
  std::vector<std::string> left = Entries(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"held.tif", "out.tif"}));
}

// A writer cut off by a bound still holds its file open by name, so the
// file cannot go with its object: it is emptied then, holding no disk, and
// the next run's sweep takes it once the writer is gone.
#if defined(_WIN32)
TEST(StagedFile, AFileStillHeldByItsWriterIsEmptiedAndSweptOnceItIsFree) {
  TempDir dir;
  intptr_t writer = -1;
  {
    auto staged = StagedFile::Create(dir.path());
    ASSERT_TRUE(staged.has_value());
    writer = file_system_test::OpenAsCrtWriter(staged->ReopenName(), 1 << 20);
    ASSERT_NE(writer, -1);
  }
  const std::vector<std::string> left = Entries(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir.Join(left[0])), "") << "a megabyte kept for a file that failed";
  platform::RemoveStaleStagedFiles(dir.path());
  EXPECT_EQ(Entries(dir.path()).size(), 1u) << "swept while its writer lives";
  file_system_test::CloseWriter(writer);
  platform::RemoveStaleStagedFiles(dir.path());
  EXPECT_TRUE(Entries(dir.path()).empty()) << "a staged name that no sweep knows: " << left[0];
}
#endif

TEST(RemoveStaleStagedFiles, RemovesALeftStagedFileAndKeepsLiveOnesAndOthers) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Join(StaleStagedName()), "left by a killed run"));
  // Near misses, a name like the short ones of old (no mark of ours) and a
  // folder by a staged name.
  const std::vector<std::string> kept = {"~abc",
                                         ".pexa-0123abcd.part.tif",
                                         "pexa-0123abcd.part",
                                         ".pexa-4567ABCD.part",
                                         ".pexa-0123abcg.part",
                                         ".pexa-0123456789abcdef0.part",
                                         "out.tif"};
  for (const std::string& name : kept) ASSERT_TRUE(WriteFileBytes(dir.Join(name), name));
  const std::string folder = kWindows ? ".pexa-fedcba98.part" : ".pexa-fedcba9876543210.part";
  ASSERT_TRUE(platform::CreateOneDirectory(dir.Join(folder)));
  auto live = StagedFile::Create(dir.path());
  ASSERT_TRUE(live);
  ASSERT_TRUE(WriteByName(live->ReopenName(), "live"));

  platform::RemoveStaleStagedFiles(dir.path());

  EXPECT_FALSE(platform::PathExists(dir.Join(StaleStagedName())));
  for (const std::string& name : kept) EXPECT_EQ(ReadFileBytes(dir.Join(name)), name) << name;
  EXPECT_TRUE(platform::PathExists(dir.Join(folder)));
  ASSERT_TRUE(live->Commit("live.tif"));
  EXPECT_EQ(ReadFileBytes(dir.Join("live.tif")), "live");
}

#if !defined(_WIN32)
// A commit links an unnamed staged file to a staged name on its way to the
// final one: in between, another run's sweep must leave it alone.
TEST(RemoveStaleStagedFiles, KeepsALiveFileThatACommitHasJustNamed) {
  TempDir dir;
  auto live = StagedFile::Create(dir.path());
  ASSERT_TRUE(live);
  ASSERT_TRUE(WriteByName(live->ReopenName(), "live"));
  const std::string named = dir.Join(StaleStagedName());
  if (!platform::PathExists(named)) {
    ASSERT_EQ(
        linkat(AT_FDCWD, live->ReopenName().c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW),
        0);
  }
  platform::RemoveStaleStagedFiles(dir.path());
  EXPECT_EQ(ReadFileBytes(named), "live");
}
#endif

TEST(IsAliasOfOtherName, OnlyAnotherStoredNameIsAnAlias) {
  TempDir dir;
  const std::string long_name = "a rather long output name.tiff";
  ASSERT_TRUE(WriteFileBytes(dir.Join(long_name), "x"));
  EXPECT_FALSE(platform::IsAliasOfOtherName(dir.path(), long_name));
  EXPECT_FALSE(platform::IsAliasOfOtherName(dir.path(), "missing.tif"));
  EXPECT_FALSE(platform::IsAliasOfOtherName(dir.path(), "*.tiff")) << "a pattern is no name";
  // Case alone makes no other name where names ignore case.
  EXPECT_FALSE(platform::IsAliasOfOtherName(dir.path(), "A RATHER LONG OUTPUT NAME.TIFF"));
#if defined(_WIN32)
  const auto short_path = file_system_test::ShortPathOf(dir.Join(long_name));
  ASSERT_TRUE(short_path.has_value());
  const std::string short_name = short_path->substr(short_path->find_last_of('\\') + 1);
  if (short_name == long_name) GTEST_SKIP() << "this volume gives no 8.3 names";
  EXPECT_TRUE(platform::IsAliasOfOtherName(dir.path(), short_name)) << short_name;
#endif
}

// Points the system's temp folder at `folder` for one scope (Windows reads
// TMP, then TEMP).
class TempFolderAt {
 public:
  explicit TempFolderAt(const std::string& folder) {
    environment_.Set("TMP", folder);
    environment_.Set("TEMP", folder);
  }

 private:
  testing_support::ScopedEnvironment environment_;
};

// The folder that PrivateTempFolder::Create uses on POSIX, whatever TMPDIR
// says; on Windows the test points TEMP at its own folder.
std::string StaleScratchName() {
  return kWindows ? "pexa-scratch-0123abcd" : "pexa-2147483647-Zz09aB";
}

TEST(PrivateTempFolder, RemovesItselfAndAllItHolds) {
  TempDir temp;
  const TempFolderAt at(temp.path());
  std::string path;
  {
    auto folder = PrivateTempFolder::Create();
    ASSERT_TRUE(folder.has_value());
    path = folder->path();
    if (kWindows) {
      EXPECT_EQ(path.rfind(temp.path(), 0), 0u) << path;
    }
    ASSERT_TRUE(platform::CreateOneDirectory(JoinPath(path, "sub")));
    ASSERT_TRUE(WriteFileBytes(JoinPath(JoinPath(path, "sub"), "page.tmp"), "x"));
    ASSERT_TRUE(WriteFileBytes(JoinPath(path, "font.tmp"), "x"));
    const PrivateTempFolder moved = std::move(*folder);
    folder.reset();
    EXPECT_TRUE(platform::PathExists(path)) << "a moved-from object removes nothing";
  }
  EXPECT_FALSE(platform::PathExists(path));
}

TEST(PrivateTempFolder, RemoveStaleTakesLeftFoldersAndLeavesLiveOnes) {
  TempDir temp;
  const TempFolderAt at(temp.path());
  const std::string root = kWindows ? temp.path() : "/tmp";
  // A run killed with its guard left unheld, and one killed before it made
  // its guard.
  const std::string stale = JoinPath(root, StaleScratchName());
  const std::string unguarded = kWindows ? JoinPath(root, "pexa-scratch-fedcba98") : "";
  for (const std::string& folder : {stale, unguarded}) {
    if (folder.empty()) continue;
    ASSERT_TRUE(platform::CreateOneDirectory(folder)) << folder;
    ASSERT_TRUE(WriteFileBytes(JoinPath(folder, "page.tmp"), "x"));
  }
  if (kWindows) {
    ASSERT_TRUE(WriteFileBytes(JoinPath(stale, "pexa.lock"), ""));
  }
  const std::string near_miss =
      JoinPath(root, kWindows ? "pexa-scratch-0123abcd-x" : "pexa-x-abcdef");
  ASSERT_TRUE(platform::CreateOneDirectory(near_miss));
  auto live = PrivateTempFolder::Create();
  ASSERT_TRUE(live.has_value());
  ASSERT_TRUE(WriteFileBytes(JoinPath(live->path(), "page.tmp"), "live"));

  PrivateTempFolder::RemoveStale();

  EXPECT_FALSE(platform::PathExists(stale));
  if (!unguarded.empty()) {
    EXPECT_FALSE(platform::PathExists(unguarded));
  }
  EXPECT_TRUE(platform::PathExists(near_miss));
  EXPECT_EQ(ReadFileBytes(JoinPath(live->path(), "page.tmp")), "live");
  if (!kWindows) std::filesystem::remove(near_miss);
}

#if !defined(_WIN32)
// Between its mkdtemp and its lock a live run's folder is unguarded: only
// the folders of runs that are gone, and those this process's image left
// before it ran itself again, are swept.
TEST(PrivateTempFolder, RemoveStaleLeavesTheUnlockedFolderOfALiveRun) {
  const std::string live_run = "/tmp/pexa-1-Zz09aB";  // the first process lives on
  const std::string earlier_image = "/tmp/pexa-" + std::to_string(getpid()) + "-Zz09aB";
  for (const std::string& folder : {live_run, earlier_image}) {
    ASSERT_TRUE(platform::CreateOneDirectory(folder)) << folder;
  }
  PrivateTempFolder::RemoveStale();
  EXPECT_TRUE(platform::PathExists(live_run));
  EXPECT_FALSE(platform::PathExists(earlier_image));
  std::filesystem::remove_all(live_run);
}

// A live run locks its folder a moment after it makes it: a sweep that so
// much as opened another live run's folder could hold the lock in that
// moment, and leave that run's file without a folder of its own.
TEST(PrivateTempFolder, RemoveStaleNeverOpensTheFolderOfAnotherLiveRun) {
  const std::string live_run = "/tmp/pexa-1-Zz09aC";  // the first process lives on
  ASSERT_TRUE(platform::CreateOneDirectory(live_run));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, live_run.c_str(), IN_OPEN), 0);
  PrivateTempFolder::RemoveStale();
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof(events)), 0) << "the sweep opened a live run's folder";
  close(watch);
  std::filesystem::remove_all(live_run);
}

// Where the file system keeps no birth time, an inode that a file gave up
// may go to the next file made: that file is another one, so that a job
// never takes someone else's new TIFF for one of its inputs or outputs.
TEST(FileId, WithoutABirthTimeANewFileAtAFreedInodeIsAnotherFile) {
  const platform::ScopedBirthTimeUnknownForTesting no_birth_time;
  TempDir dir;
  const std::string old_path = dir.Join("old.tif");
  ASSERT_TRUE(WriteFileBytes(old_path, "x"));
  const auto old_id = platform::FileIdOf(old_path);
  ASSERT_TRUE(old_id.has_value());
  EXPECT_TRUE(platform::SameFile(*old_id, *platform::FileIdOf(old_path)));
  EXPECT_TRUE(platform::SameFile(*old_id, *platform::LinkIdOf(old_path)));
  ASSERT_EQ(std::remove(old_path.c_str()), 0);
  for (int i = 0; i < 64; ++i) {
    const std::string path = dir.Join("new" + std::to_string(i) + ".tif");
    ASSERT_TRUE(WriteFileBytes(path, "xy"));
    const auto id = platform::FileIdOf(path);
    ASSERT_TRUE(id.has_value());
    if (id->device == old_id->device && id->index == old_id->index) {
      EXPECT_FALSE(platform::SameFile(*old_id, *id));
      return;
    }
  }
  GTEST_SKIP() << "no freed inode was given to a new file here";
}
#endif

// --- Names in the ANSI code page beyond ASCII -----------------------------

// The ANSI code page that "A" calls read names in; 0 on POSIX, where names
// are bytes.
unsigned AnsiCodePage() {
#if defined(_WIN32)
  return file_system_test::AnsiCodePage();
#else
  return 0;
#endif
}

// Names written as code page 932 bytes. Each ends in a double-byte
// character whose trail byte is 0x5C, the byte of "\".
const std::string kItiranhyou = "\x88\xEA\x97\x97\x95\x5C";     // a list
const std::string kSofuto = "\x83\x5C\x83\x74\x83\x67";         // software
const std::string kHyou = "\x95\x5C";                           // a table
const std::string kNou = "\x94\x5C";                            // ability
const std::string kMoushikomisho = "\x90\x5C\x8D\x9E\x8F\x91";  // a form

bool ShiftJisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The system's code page 932 where the process runs in it (Wine with
// LC_ALL=ja_JP.UTF-8, scripts/wine_locale_test.sh); elsewhere its lead-byte
// rule alone, which serves the text but not the file system.
class CodePage932 : public testing::Test {
 protected:
  void SetUp() override {
    real_ = AnsiCodePage() == 932;
    if (!real_) shift_jis_.emplace(ShiftJisLeadByte);
  }
  // True where file names in these bytes reach the disk as those characters:
  // on Windows only with the real code page; on POSIX names are bytes.
  bool DiskTakesTheNames() const { return real_ || !kWindows; }

  bool real_ = false;
  std::optional<platform::ScopedLeadByteTest> shift_jis_;
};

TEST_F(CodePage932, JoinPathAndTrimmingSeeATrailByteAsNoSeparator) {
  const char sep = platform::PathSeparator();
  const std::string folder = std::string("base") + sep + kItiranhyou;
  EXPECT_EQ(JoinPath(folder, "a.tif"), folder + sep + "a.tif");
  EXPECT_EQ(JoinPath(folder + sep, "a.tif"), folder + sep + "a.tif");
  EXPECT_EQ(JoinPath(kHyou, kSofuto), kHyou + sep + kSofuto);
  const std::string two(2, sep);
  const std::pair<std::string, std::string> trims[] = {
      {folder, folder},
      {folder + two, folder},
      {kHyou + two, kHyou},
      {std::string(kSofuto), kSofuto},
      {two, ""},
      {"", ""},
  };
  for (const auto& [path, trimmed] : trims) {
    EXPECT_EQ(platform::WithoutTrailingSeparators(path), trimmed) << path;
  }
}

TEST_F(CodePage932, AStagedFileCommitsUnderANameEndingInTheSeparatorByte) {
  if (!DiskTakesTheNames()) {
    GTEST_SKIP() << "the ANSI code page is not 932; run scripts/wine_locale_test.sh";
  }
  TempDir parent;
  const std::string folder = JoinPath(parent.path(), kItiranhyou);
  ASSERT_TRUE(platform::CreateOneDirectory(folder));
  for (const std::string& stem : {kSofuto, kHyou, kNou, kMoushikomisho}) {
    const std::string name = stem + ".tif";
    SCOPED_TRACE(name);
    auto staged = StagedFile::Create(folder);
    ASSERT_TRUE(staged.has_value());
    ASSERT_TRUE(WriteByName(staged->ReopenName(), name));
    const auto committed = staged->Commit(name);
    ASSERT_TRUE(committed) << committed.error().Describe();
    EXPECT_EQ(ReadFileBytes(JoinPath(folder, name)), name);
    EXPECT_FALSE(platform::IsAliasOfOtherName(folder, name));
  }
  const std::filesystem::path only = OnlyEntryOf(parent.path());
  ASSERT_FALSE(only.empty()) << "a file landed beside the folder";
  EXPECT_EQ(CountEntries(only), 4u);
  platform::RemoveStaleStagedFiles(folder);
  EXPECT_EQ(CountEntries(only), 4u);
}

// A temp folder whose name the ANSI code page holds but Latin-1 does not:
// std::filesystem on an ANSI string would miss it on Windows.
TEST(PrivateTempFolder, RemovesItselfUnderATempFolderNamedOutsideLatin1) {
  if (!kWindows) GTEST_SKIP() << "on POSIX the folder is made under /tmp, whatever TEMP says";
  std::string name;
  std::string file;
  if (AnsiCodePage() == 1252) {  // the euro sign
    name = "\x80-temp";
    file = "\x80.tmp";
  } else if (AnsiCodePage() == 932) {
    name = kItiranhyou;
    file = kSofuto + ".tmp";
  } else {
    GTEST_SKIP() << "run under code page 1252 or 932";
  }
  TempDir parent;
  const std::string temp = JoinPath(parent.path(), name);
  if (!platform::CreateOneDirectory(temp)) {
    // Wine under a Unix locale without UTF-8 (LC_ALL=C) has no way to
    // store the name.
    GTEST_SKIP() << "the file system cannot store this name";
  }
  const TempFolderAt at(temp);
  std::string path;
  {
    auto folder = PrivateTempFolder::Create();
    ASSERT_TRUE(folder.has_value());
    path = folder->path();
    EXPECT_EQ(path.rfind(temp, 0), 0u) << path;
    ASSERT_TRUE(WriteFileBytes(JoinPath(path, file), "x"));
  }
  EXPECT_FALSE(platform::PathExists(path));
  // And a stale one there goes too.
  const std::string stale = JoinPath(temp, StaleScratchName());
  ASSERT_TRUE(platform::CreateOneDirectory(stale));
  ASSERT_TRUE(WriteFileBytes(JoinPath(stale, file), "x"));
  PrivateTempFolder::RemoveStale();
  EXPECT_FALSE(platform::PathExists(stale));
  const std::filesystem::path only = OnlyEntryOf(parent.path());
  ASSERT_FALSE(only.empty());
  EXPECT_EQ(CountEntries(only), 0u);
}

}  // namespace

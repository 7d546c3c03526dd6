// SPDX-License-Identifier: AGPL-3.0-or-later
// Names that mean something else to the interpreter or to the file system,
// and what may stand at a name: links, FIFOs, entries with separators. Each
// job runs the built program against the system's Ghostscript library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "program/program_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using program_testing::ExpectG4Tiff;
using program_testing::ExpectQuietNormalExit;
using program_testing::FileState;
using program_testing::LetterPagesExpected;
using program_testing::ListFolder;
using program_testing::RealGsTest;
using program_testing::RunConversion;
using program_testing::SetText;
using program_testing::StateOf;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

TEST_F(RealGsTest, PercentSignsInANameGiveExactlyOneTiffOfThatName) {
  const char* const inputs[] = {"Report 100%.pdf", "a%d.pdf", "%%.pdf"};
  std::vector<std::string> files;
  std::set<std::string> expected_names;
  for (const char* input : inputs) {
    AddPdf("letter10", input);
    files.push_back(input);
    expected_names.insert(input);
    expected_names.insert(fs::path(input).stem().string() + ".tif");
  }

  ExpectQuietNormalExit(RunConversion(job_, files));

  EXPECT_EQ(ListFolder(job_), expected_names);
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    ExpectG4Tiff(JobPath(fs::path(input).stem().string() + ".tif"), LetterPagesExpected(10));
  }
}

// Ghostscript decodes its arguments as UTF-8, overlong forms included, so a
// name could reach it as another path than the one the program checked.
// The interpreter gets the files the program opened instead.
TEST_F(RealGsTest, HostileNamesReachTheInterpreterAsTheFilesTheProgramOpened) {
  // Decoded, the first would be "../x.pdf", the second would end at the NUL
  // and write "b.tif", another input of the job.
  const std::string dot_dot = "\xC0\xAE\xC0\xAE\xC0\xAFx.pdf";
  const std::string with_nul = "b.tif\xC0\x80.pdf";
  const std::string latin1 = "caf\xE9.pdf";
  const std::string shift_jis = "\x83\x65\x83\x58\x83\x67.pdf";
  ASSERT_TRUE(WriteFileBytes(temp_.Join("x.pdf"), FixtureBytes("letter1")));
  ASSERT_TRUE(WriteFileBytes(JobPath("b.tif"), "an input of this job"));
  const std::vector<std::string> files = {dot_dot, with_nul, latin1, shift_jis, "b.tif"};
  std::map<std::string, FileState> before;
  for (const std::string& name : files) {
    if (name != "b.tif") AddPdf("letter1", name);
    before[name] = StateOf(JobPath(name));
  }
  const std::set<std::string> outside = ListFolder(temp_.path());
  const FileState victim = StateOf(temp_.Join("x.pdf"));

  ExpectQuietNormalExit(RunConversion(job_, files));

  EXPECT_EQ(ListFolder(temp_.path()), outside) << "something was written outside the job";
  EXPECT_TRUE(StateOf(temp_.Join("x.pdf")) == victim);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(StateOf(JobPath(name)) == before[name]) << "an input changed";
    if (name == "b.tif") continue;
    ExpectG4Tiff(JobPath(fs::path(name).stem().string() + ".tif"), LetterPagesExpected(1));
  }
}

// rename(2) replaces a link that stands at the output name; nothing is
// written through it.
TEST_F(RealGsTest, ALinkAtTheOutputNameIsReplacedNotFollowed) {
  const std::string victim = temp_.Join("victim.txt");
  const std::string created = temp_.Join("created.txt");
  ASSERT_TRUE(WriteFileBytes(victim, "keep me"));
  ASSERT_EQ(symlink(victim.c_str(), JobPath("a.tif").c_str()), 0);
  ASSERT_EQ(symlink(created.c_str(), JobPath("b.tif").c_str()), 0);
  AddPdf("letter1", "a.pdf");
  AddPdf("letter1", "b.pdf");

  ExpectQuietNormalExit(RunConversion(job_, {"a.pdf", "b.pdf"}));

  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_FALSE(fs::exists(created));
  for (const char* name : {"a.tif", "b.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(JobPath(name))));
    ExpectG4Tiff(JobPath(name), LetterPagesExpected(1));
  }
}

// The interpreter opens "|..." as a pipe to a shell command and reads
// "@..." as a file of options; folder names that start so are just folders.
TEST_F(RealGsTest, FolderNamesTheInterpreterWouldReadAsCommandsAreJustFolders) {
  const std::string marker = temp_.Join("marker");
  ASSERT_TRUE(fs::create_directory(temp_.Join("@job")));
  ASSERT_TRUE(WriteFileBytes(temp_.Join("@job/a.pdf"), FixtureBytes("letter1")));

  // An output folder that names no root is refused before anything runs.
  SetPrinterSettings(1, "|touch marker");
  ExpectQuietNormalExit(RunConversion("@job", {"a.pdf"}, {}, {temp_.path()}));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(temp_.Join("|touch marker")));
  EXPECT_FALSE(fs::exists(temp_.Join("@job/a.tif")));

  // A job folder named like a command, and an output folder whose last
  // part is one, are just folders.
  for (const std::string& output : {std::string(), temp_.Join("|touch marker")}) {
    SCOPED_TRACE(output);
    SetPrinterSettings(output.empty() ? 0 : 1, output);
    ExpectQuietNormalExit(RunConversion("@job", {"a.pdf"}, {}, {temp_.path()}));
    EXPECT_FALSE(fs::exists(marker));
    ExpectG4Tiff((output.empty() ? temp_.Join("@job") : output) + "/a.tif", LetterPagesExpected(1));
  }
}

// Opening a FIFO waits for a writer; the program never opens one.
TEST_F(RealGsTest, AFifoHoldsNoRunUp) {
  ASSERT_EQ(mkfifo(JobPath("fifo.pdf").c_str(), 0600), 0);
  AddPdf("letter1", "good.pdf");
  ExpectQuietNormalExit(RunConversion(job_, {"fifo.pdf", "good.pdf"}));
  EXPECT_EQ(ListFolder(job_), (std::set<std::string>{"fifo.pdf", "good.pdf", "good.tif"}));

  // The same for the interpreter library itself.
  auto key = platform::RegistryKey::Create(platform::RegistryRoot::kLocalMachine,
                                           "SOFTWARE\\GPL Ghostscript\\" + gs_version_);
  ASSERT_TRUE(key.has_value());
  const std::string fifo_library = temp_.Join("libgs-fifo.so");
  ASSERT_EQ(mkfifo(fifo_library.c_str(), 0600), 0);
  ASSERT_TRUE(SetText(*key, "GS_DLL", fifo_library));
  fs::remove(JobPath("good.tif"));
  ExpectQuietNormalExit(RunConversion(job_, {"good.pdf"}));
  EXPECT_FALSE(fs::exists(JobPath("good.tif")));
}

// Entries as the host may give them: one that is a link named like its own
// output keeps its place; one with a leading separator is named by the part
// after it.
TEST_F(RealGsTest, EntriesAreNamedByTheirLastPartAndNoInputIsReplaced) {
  AddPdf("letter1", "real.pdf");
  ASSERT_EQ(symlink("real.pdf", JobPath("doc.tif").c_str()), 0);
  AddPdf("letter1", "lead.pdf");
  const FileState real = StateOf(JobPath("real.pdf"));

  ExpectQuietNormalExit(RunConversion(job_, {"doc.tif", "/lead.pdf"}));

  EXPECT_TRUE(fs::is_symlink(JobPath("doc.tif")));
  EXPECT_TRUE(StateOf(JobPath("real.pdf")) == real);
  ExpectG4Tiff(JobPath("lead.tif"), LetterPagesExpected(1));
}

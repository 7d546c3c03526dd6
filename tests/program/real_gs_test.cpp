// SPDX-License-Identifier: AGPL-3.0-or-later
// The whole program against the system's Ghostscript library: the built
// executable runs as a child process, the way the printer host starts it,
// with a private registry that names the real libgs. What a job gives back:
// one G4 TIFF per good PDF, where the settings put it, and nothing for a
// bad one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program/program_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using program_testing::ExpectedPage;
using program_testing::ExpectG4Tiff;
using program_testing::ExpectQuietNormalExit;
using program_testing::FileState;
using program_testing::kA4Height;
using program_testing::kA4Width;
using program_testing::kLetterHeight;
using program_testing::kLetterWidth;
using program_testing::LetterPagesExpected;
using program_testing::ListFolder;
using program_testing::PageWithBox;
using program_testing::ReadTiffPages;
using program_testing::RealGsTest;
using program_testing::RunConversion;
using program_testing::RunProcess;
using program_testing::StateOf;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

TEST_F(RealGsTest, ConvertsEachPdfIntoOneG4TiffWithOnePagePerPdfPage) {
  struct Case {
    const char* name;
    const char* fixture;
    std::vector<ExpectedPage> pages;
  };
  const Case cases[] = {
      {"one Letter page", "letter1", LetterPagesExpected(1)},
      {"ten Letter pages", "letter10", LetterPagesExpected(10)},
      {"an embedded image",
       "image",
       {{kLetterWidth, kLetterHeight, 600 * 600 / 2 - 2 * 600, 600 * 600 / 2 + 2 * 600}}},
      {"one A4 page", "a4", {PageWithBox(kA4Width, kA4Height, 300, 300)}},
  };
  std::vector<std::string> files;
  std::set<std::string> expected_names;
  for (const Case& c : cases) {
    const std::string input = std::string(c.name) + ".pdf";
    AddPdf(c.fixture, input);
    files.push_back(input);
    expected_names.insert(input);
    expected_names.insert(std::string(c.name) + ".tif");
  }

  ExpectQuietNormalExit(RunConversion(job_, files));

  EXPECT_EQ(ListFolder(job_), expected_names);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectG4Tiff(JobPath(std::string(c.name) + ".tif"), c.pages);
  }
}

TEST_F(RealGsTest, BadInputsAmongGoodOnesAreSkippedAndEveryInputStaysAsItWas) {
  const std::string good = FixtureBytes("letter1");
  ASSERT_GT(good.size(), 2u);
  std::string garbage;
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage += static_cast<char>(seed >> 24);
  }
  struct Input {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: listed but missing
    size_t pages;                      // 0: no TIFF is asked of it
  };
  const Input inputs[] = {
      {"first.pdf", good, 1},
      {"missing.pdf", std::nullopt, 0},
      {"second.pdf", FixtureBytes("letter10"), 10},
      {"empty.pdf", std::string(), 0},
      {"garbage.pdf", garbage, 0},
      {"third.pdf", FixtureBytes("image"), 1},
      {"truncated.pdf", good.substr(0, good.size() / 2), 0},
      {"fourth.pdf", good, 1},
  };
  std::vector<std::string> files;
  std::map<std::string, FileState> before;
  for (const Input& input : inputs) {
    if (input.bytes) {
      ASSERT_TRUE(WriteFileBytes(JobPath(input.name), *input.bytes));
    }
    files.push_back(input.name);
    before[input.name] = StateOf(JobPath(input.name));
  }

  ExpectQuietNormalExit(RunConversion(job_, files));

  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_TRUE(StateOf(JobPath(input.name)) == before[input.name])
        << "changed, moved, deleted or written anew";
    const std::string base = fs::path(input.name).stem().string();
    if (input.pages != 0) {
      const auto pages = ReadTiffPages(JobPath(base + ".tif"));
      ASSERT_TRUE(pages.has_value());
      EXPECT_EQ(pages->size(), input.pages);
    }
  }
  // Nothing else appeared: no stray or temporary files in the job folder.
  for (const std::string& name : ListFolder(job_)) {
    SCOPED_TRACE(name);
    const std::string base = fs::path(name).stem().string();
    EXPECT_TRUE(before.count(name) != 0 || before.count(base + ".pdf") != 0);
  }
}

TEST_F(RealGsTest, OtherFolderSettingPutsTheTiffsThere) {
  struct Case {
    const char* name;
    const char* folder;  // under the test's temp folder
    bool exists;
    const char* suffix;  // as the setting spells the folder
  };
  const Case cases[] = {
      {"existing folder, trailing slashes", "existing", true, "//"},
      {"one missing level, one trailing slash", "created", false, "/"},
  };
  AddPdf("letter1", "in.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string other = temp_.Join(c.folder);
    if (c.exists) {
      ASSERT_TRUE(fs::create_directory(other));
    }
    SetPrinterSettings(1, other + c.suffix);

    ExpectQuietNormalExit(RunConversion(job_, {"in.pdf"}));

    EXPECT_EQ(ListFolder(other), std::set<std::string>{"in.tif"});
    EXPECT_EQ(ListFolder(job_), std::set<std::string>{"in.pdf"});
    ExpectG4Tiff(other + "/in.tif", LetterPagesExpected(1));
  }
}

// A page too small to hold one pixel at 300 dpi makes the device write a
// page of no width or length: no TIFF, and the log says so, rather than
// blame a full disk.
TEST_F(RealGsTest, APageWithoutAPixelIsNamedAsSuch) {
  const std::string ps = temp_.Join("tiny.ps");
  ASSERT_TRUE(WriteFileBytes(ps,
                             "%!PS\n<< /PageSize [612 792] >> setpagedevice showpage\n"
                             "<< /PageSize [0.1 0.1] >> setpagedevice showpage\n"));
  ASSERT_EQ(RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o",
                        JobPath("tiny.pdf"), ps})
                .exitCode,
            0);
  const std::string state = temp_.Join("state");
  ExpectQuietNormalExit(RunConversion(job_, {"tiny.pdf"}, {{"XDG_STATE_HOME", state}}));
  EXPECT_EQ(ListFolder(job_), std::set<std::string>{"tiny.pdf"});
  const std::string log = ReadFileBytes(state + "/pexa/PexaPluginPdfToImage.log");
  EXPECT_NE(log.find("entry=\"tiny.pdf\": not converted: a page is too small to hold one pixel "
                     "at 300 dpi"),
            std::string::npos)
      << log;
}

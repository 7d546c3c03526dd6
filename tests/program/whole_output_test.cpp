// SPDX-License-Identifier: AGPL-3.0-or-later
// A TIFF under its final name is always whole: with two runs of one job at
// once, with a run stopped in the middle, and on a full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program/program_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using program_testing::ExpectQuietNormalExit;
using program_testing::ListFolder;
using program_testing::ProcessResult;
using program_testing::ReadTiffPages;
using program_testing::RealGsTest;
using program_testing::RunConversion;

namespace {

// Every TIFF under a final name in `folder` is a whole, readable result of
// `pages` pages, and no staged file (".pexa-…") is there, even after a run
// was killed: on Linux a staged file has no name until it is whole.
void ExpectOnlyWholeResults(const std::string& folder, size_t pages) {
  for (const std::string& name : ListFolder(folder)) {
    SCOPED_TRACE(name);
    EXPECT_NE(name.rfind(".pexa-", 0), 0u) << "a staged file was left behind";
    if (fs::path(name).extension() != ".tif") continue;
    const auto read = ReadTiffPages(folder + "/" + name);
    ASSERT_TRUE(read.has_value()) << "not a readable TIFF";
    EXPECT_EQ(read->size(), pages);
  }
}

}  // namespace

// A TIFF stands under its final name only once it is whole: not after a
// failed run, not while another run of the same job writes it, not after
// the program was stopped in the middle.
TEST_F(RealGsTest, NoPartialTiffEverStandsUnderAFinalName) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "doc" + std::to_string(i) + ".pdf";
    AddPdf("letter10", name);
    files.push_back(name);
  }
  {
    SCOPED_TRACE("two runs of one job at once");
    ProcessResult runs[2];
    std::thread second([&] { runs[1] = RunConversion(job_, files); });
    runs[0] = RunConversion(job_, files);
    second.join();
    for (const ProcessResult& run : runs) ExpectQuietNormalExit(run);
    ExpectOnlyWholeResults(job_, 10);
    EXPECT_EQ(ListFolder(job_).size(), 2 * files.size());
  }
  for (int after_ms : {50, 150, 400}) {
    SCOPED_TRACE("stopped after " + std::to_string(after_ms) + " ms");
    for (const std::string& name : ListFolder(job_)) {
      if (fs::path(name).extension() != ".pdf") fs::remove(JobPath(name));
    }
    program_testing::RunOptions options;
    options.terminate_after_ms = after_ms;
    const ProcessResult run = RunConversion(job_, files, {}, options);
    EXPECT_FALSE(run.hung);
    ExpectOnlyWholeResults(job_, 10);
    // The private scratch folder of a killed run cannot go with it; the
    // next run takes it away, and never a live run's.
    const std::string left = "pexa-" + std::to_string(run.pid) + "-";
    const auto leftovers = [&left] {
      size_t count = 0;
      for (const std::string& name : ListFolder("/tmp")) count += name.rfind(left, 0) == 0;
      return count;
    };
    ExpectQuietNormalExit(RunConversion(job_, {}));
    EXPECT_EQ(leftovers(), 0u);
  }
}

// A full disk: the interpreter reports success after writes that failed,
// and what it left starts like a TIFF. Nothing takes a final name, nothing
// staged stays, and the run ends in order.
TEST_F(RealGsTest, AFullDiskLeavesNoTiffUnderAFinalName) {
  AddPdf("image", "big.pdf");
  const ProcessResult whole = RunConversion(job_, {"big.pdf"});
  ExpectQuietNormalExit(whole);
  const auto size = fs::file_size(JobPath("big.tif"));
  fs::remove(JobPath("big.tif"));

  // The limit is inherited by the program; the signal it would raise is
  // ignored, so that writes past it fail with EFBIG as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = size / 2;
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const ProcessResult run = RunConversion(job_, {"big.pdf"});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  ExpectQuietNormalExit(run);
  EXPECT_EQ(ListFolder(job_), std::set<std::string>{"big.pdf"});
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// The bounds of time and output size on each file, and the supervision of
// the interpreter: a file that runs too long, writes too much or crashes
// costs that file only, and the job goes on. Against the system's
// Ghostscript library, and against a stand-in that misbehaves on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program/program_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using program_testing::ExpectQuietNormalExit;
using program_testing::ListFolder;
using program_testing::RealGsTest;
using program_testing::RunConversion;
using program_testing::RunProcess;
using program_testing::SupervisionTest;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// A one-page PDF of `page_points` square whose content stream is `content`:
// the interpreter's work happens inside that one page, where no page
// message comes.
std::string OnePagePdf(int page_points, const std::string& content,
                       const std::string& resources = "<< >>") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page_points) + " " +
          std::to_string(page_points) + "] /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A 200-inch page filled by a smooth shading: over a minute of one page at
// 300 dpi, from 600 bytes.
std::string EndlessPagePdf() {
  return OnePagePdf(14400, "/Sh0 sh",
                    "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray "
                    "/Coords [0 0 14400 14400] /Function << /FunctionType 2 /Domain [0 1] "
                    "/C0 [0] /C1 [1] /N 1 >> >> >> >>");
}

// A 50-inch page of halftoned gray: about 22 MB of G4 from one page.
std::string HugeOutputPagePdf() { return OnePagePdf(3600, "0.5 g 0 0 3600 3600 re f"); }

}  // namespace

// A file that runs past its time or its output's size is stopped at the
// next page, leaves nothing, and the job goes on; the log says why.
TEST_F(RealGsTest, AFilePastItsBoundIsStoppedAndTheJobGoesOn) {
  std::ostringstream gray;
  gray << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
  for (int page = 0; page < 6; ++page) gray << "0.5 setgray 0 0 612 792 rectfill showpage\n";
  const std::string ps = temp_.Join("gray.ps");
  ASSERT_TRUE(WriteFileBytes(ps, gray.str()));
  ASSERT_EQ(RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o",
                        JobPath("gray.pdf"), ps})
                .exitCode,
            0);
  AddPdf("letter1", "small.pdf");
  SetPluginNumber("max-megabytes-per-file", 1);  // a gray page is about 0.8 MB

  const std::string state = temp_.Join("state");
  ExpectQuietNormalExit(
      RunConversion(job_, {"gray.pdf", "small.pdf"}, {{"XDG_STATE_HOME", state}}));
  EXPECT_EQ(ListFolder(job_), (std::set<std::string>{"gray.pdf", "small.pdf", "small.tif"}));
  const std::string log = ReadFileBytes(state + "/pexa/PexaPluginPdfToImage.log");
  EXPECT_NE(log.find("entry=\"gray.pdf\": stopped: past the time or size allowed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("entry=\"small.pdf\": converted to " + JobPath("small.tif") + " (1 page, "),
            std::string::npos)
      << log;

  // Ten seconds for a file, and a file of many pages that takes longer.
  std::ostringstream many;
  many << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
  for (int page = 0; page < 400; ++page) many << "0.5 setgray 0 0 612 792 rectfill showpage\n";
  ASSERT_TRUE(WriteFileBytes(ps, many.str()));
  ASSERT_EQ(RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o",
                        JobPath("slow.pdf"), ps})
                .exitCode,
            0);
  SetPluginNumber("max-megabytes-per-file", 0);
  SetPluginNumber("max-seconds-per-file", 1);
  const auto start = std::chrono::steady_clock::now();
  ExpectQuietNormalExit(RunConversion(job_, {"slow.pdf"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
      << "stopped long before its 400 pages";
  EXPECT_FALSE(fs::exists(JobPath("slow.tif")));
}

// One file whose page never ends, or writes without end, costs that file
// only: it is stopped inside the page, leaves nothing, and the next file
// of the job is converted.
TEST_F(RealGsTest, APageRunningPastItsBoundIsStoppedInsideThePageAndTheJobGoesOn) {
  struct Case {
    const char* name;
    std::string pdf;
    const char* bound;
  };
  const Case cases[] = {
      {"endless.pdf", EndlessPagePdf(), "max-seconds-per-file"},
      {"huge.pdf", HugeOutputPagePdf(), "max-megabytes-per-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    ASSERT_TRUE(WriteFileBytes(JobPath(c.name), c.pdf));
    AddPdf("letter1", "after.pdf");
    SetPluginNumber("max-seconds-per-file", 0);
    SetPluginNumber("max-megabytes-per-file", 0);
    SetPluginNumber(c.bound, 1);
    const auto start = std::chrono::steady_clock::now();
    ExpectQuietNormalExit(
        RunConversion(job_, {c.name, "after.pdf"}, {{"XDG_STATE_HOME", state.path()}}));
    // Uncut, the endless page runs for minutes and the huge one for
    // seconds; the bound cuts both inside their only page.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(ListFolder(job_), (std::set<std::string>{c.name, "after.pdf", "after.tif"}));
    const std::string log = ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
    EXPECT_NE(log.find(std::string("entry=\"") + c.name + "\": stopped: past the time or size"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("entry=\"after.pdf\": converted to "), std::string::npos) << log;
    fs::remove(JobPath(c.name));
    fs::remove(JobPath("after.tif"));
  }
}

// A crash inside the interpreter ends that file with a line that says so;
// nothing of it is left, and the later files are converted.
TEST_F(SupervisionTest, ACrashInsideTheInterpreterCostsOnlyThatFile) {
  for (const char* crash : {"segv", "abort", "fpe"}) {
    SCOPED_TRACE(crash);
    const std::string log =
        RunJob({"a.pdf", "b.pdf", "c.pdf"},
               {{"PEXA_FAKE_GS_CRASH", crash}, {"PEXA_FAKE_GS_ONLY_FOR", "b.pdf"}});
    EXPECT_NE(log.find("entry=\"a.pdf\": converted to "), std::string::npos) << log;
    EXPECT_NE(log.find("entry=\"b.pdf\": failed: the interpreter crashed ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("entry=\"c.pdf\": converted to "), std::string::npos) << log;
    EXPECT_EQ(ListFolder(job_),
              (std::set<std::string>{"a.pdf", "a.tif", "b.pdf", "c.pdf", "c.tif"}));
    // The first entry's TIFF is still this job's: a later entry of the
    // same name does not replace it.
    fs::remove(JobPath("a.tif"));
    fs::remove(JobPath("c.tif"));
  }
}

// The write bound holds inside a page: the write that would pass it fails.
// A file that never answers is stopped by its time all the same.
TEST_F(SupervisionTest, AFileIsStoppedAtItsBoundWithoutAnyMessageFromTheInterpreter) {
  SetPluginNumber("max-megabytes-per-file", 1);
  std::string log = RunJob({"big.pdf", "next.pdf"},
                           {{"PEXA_FAKE_GS_WRITE_MIB", "8"}, {"PEXA_FAKE_GS_ONLY_FOR", "big.pdf"}});
  EXPECT_NE(log.find("entry=\"big.pdf\": stopped: past the time or size"), std::string::npos)
      << log;
  EXPECT_NE(log.find("entry=\"next.pdf\": converted to "), std::string::npos) << log;
  const std::string fake = ReadFileBytes(fake_log_);
  const size_t wrote = fake.find("wrote ");
  ASSERT_NE(wrote, std::string::npos) << fake;
  EXPECT_LE(std::stoull(fake.substr(wrote + 6)), 1024u * 1024u + 1u) << "past one write";

  SetPluginNumber("max-megabytes-per-file", 0);
  SetPluginNumber("max-seconds-per-file", 1);
  log = RunJob({"hang.pdf", "last.pdf"},
               {{"PEXA_FAKE_GS_CRASH", "hang"}, {"PEXA_FAKE_GS_ONLY_FOR", "hang.pdf"}});
  EXPECT_NE(log.find("entry=\"hang.pdf\": stopped: past the time or size"), std::string::npos)
      << log;
  EXPECT_NE(log.find("entry=\"last.pdf\": converted to "), std::string::npos) << log;
  EXPECT_EQ(ListFolder(job_), (std::set<std::string>{"big.pdf", "next.pdf", "next.tif", "hang.pdf",
                                                     "last.pdf", "last.tif"}));
}

// Each stop gives back what the stopped file held: after 300 of them the
// interpreter of the last file sees no more descriptors and memory than
// the first ones saw.
TEST_F(SupervisionTest, ThreeHundredStopsKeepNothing) {
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) files.push_back("f" + std::to_string(i) + ".pdf");
  const std::string log =
      RunJob(files, {{"PEXA_FAKE_GS_CRASH", "segv"}, {"PEXA_FAKE_GS_PROBE", "1"}});
  size_t crashed = 0;
  for (size_t at = log.find("the interpreter crashed"); at != std::string::npos;
       at = log.find("the interpreter crashed", at + 1)) {
    ++crashed;
  }
  EXPECT_EQ(crashed, files.size()) << log;
  std::istringstream fake(ReadFileBytes(fake_log_));
  std::vector<std::pair<int, long>> probes;
  std::string line;
  while (std::getline(fake, line)) {
    int fds = 0;
    long kib = 0;
    if (std::sscanf(line.c_str(), "probe fds=%d kib=%ld", &fds, &kib) == 2) {
      probes.emplace_back(fds, kib);
    }
  }
  ASSERT_EQ(probes.size(), files.size());
  // The first file may see descriptors that the program inherited; every
  // later one runs in an image that closed them.
  EXPECT_LE(probes.back().first, probes.front().first) << "descriptors kept by stopped files";
  EXPECT_EQ(probes.back().first, probes[1].first) << "descriptors kept by stopped files";
  EXPECT_LT(probes.back().second, probes[1].second + 2048) << "memory kept by stopped files";
  EXPECT_EQ(ListFolder(job_).size(), files.size()) << "only the inputs";
}

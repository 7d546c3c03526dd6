// SPDX-License-Identifier: AGPL-3.0-or-later
// The bounds of time and output size on each file, and the supervision of
// the interpreter: a file that runs too long, writes too much or crashes
// costs that file only, and the job goes on. Against the system's
// Ghostscript library, and against a stand-in that misbehaves on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program/program_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using program_testing::ExpectQuietNormalExit;
using program_testing::ListFolder;
using program_testing::RealGsTest;
using program_testing::RunConversion;
using program_testing::RunOptions;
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
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page_points) + " " +
          std::to_string(page_points) + "] /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return program_testing::PdfOf(objects);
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
  EXPECT_NE(log.find("entry=\"gray.pdf\": stopped: past the size allowed for one file, "
                     "max-megabytes-per-file = 1 ("),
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
    const char* line;  // names the bound passed and the setting that raises it
  };
  const Case cases[] = {
      {"endless.pdf", EndlessPagePdf(), "max-seconds-per-file",
       "stopped: past the time allowed for one file, max-seconds-per-file = 1 ("},
      {"huge.pdf", HugeOutputPagePdf(), "max-megabytes-per-file",
       "stopped: past the size allowed for one file, max-megabytes-per-file = 1 ("},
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
    EXPECT_NE(log.find(std::string("entry=\"") + c.name + "\": " + c.line), std::string::npos)
        << log;
    EXPECT_NE(log.find("entry=\"after.pdf\": converted to "), std::string::npos) << log;
    fs::remove(JobPath(c.name));
    fs::remove(JobPath("after.tif"));
  }
}

// A crash inside the interpreter, or an interpreter that ends the process
// itself, ends that file with a line that says so; nothing of it is left,
// and the later files are converted.
TEST_F(SupervisionTest, ACrashInsideTheInterpreterCostsOnlyThatFile) {
  struct Case {
    const char* behaviour;
    const char* line;
  };
  const Case cases[] = {
      {"segv", "failed: the interpreter crashed ("},
      {"abort", "failed: the interpreter crashed ("},
      {"fpe", "failed: the interpreter crashed ("},
      {"overflow", "failed: the interpreter crashed ("},
      {"thread-segv", "failed: the interpreter crashed ("},
      {"exit", "failed: the interpreter tried to end the program ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const std::string log =
        RunJob({"a.pdf", "b.pdf", "c.pdf"},
               {{"PEXA_FAKE_GS_CRASH", c.behaviour}, {"PEXA_FAKE_GS_ONLY_FOR", "b.pdf"}});
    EXPECT_NE(log.find("entry=\"a.pdf\": converted to "), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("entry=\"b.pdf\": ") + c.line), std::string::npos) << log;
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
  EXPECT_NE(log.find("entry=\"big.pdf\": stopped: past the size allowed for one file, "
                     "max-megabytes-per-file = 1 ("),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("entry=\"next.pdf\": converted to "), std::string::npos) << log;
  const std::string fake = ReadFileBytes(fake_log_);
  const size_t wrote = fake.find("wrote ");
  ASSERT_NE(wrote, std::string::npos) << fake;
  EXPECT_LE(std::stoull(fake.substr(wrote + 6)), 1024u * 1024u + 1u) << "past one write";

  // A file that never answers, one that holds the heap's lock, and one
  // whose writer goes on after its bound: each is stopped by its time.
  SetPluginNumber("max-megabytes-per-file", 0);
  SetPluginNumber("max-seconds-per-file", 1);
  for (const char* behaviour : {"hang", "heap-hang", "write-on"}) {
    SCOPED_TRACE(behaviour);
    fs::remove(JobPath("last.tif"));
    const auto start = std::chrono::steady_clock::now();
    log = RunJob({"hang.pdf", "last.pdf"},
                 {{"PEXA_FAKE_GS_CRASH", behaviour}, {"PEXA_FAKE_GS_ONLY_FOR", "hang.pdf"}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(log.find("entry=\"hang.pdf\": stopped: past the time allowed for one file, "
                       "max-seconds-per-file = 1 ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("entry=\"last.pdf\": converted to "), std::string::npos) << log;
    EXPECT_EQ(ListFolder(job_), (std::set<std::string>{"big.pdf", "next.pdf", "next.tif",
                                                       "hang.pdf", "last.pdf", "last.tif"}));
  }
}

// The note that lets a restarted image go on is the program's own: a value
// that a caller put in its place is dropped with a line, and every entry
// is converted; the interpreter never sees it.
TEST_F(SupervisionTest, AResumeValueThatThisProcessDidNotLeaveIsIgnoredWithALine) {
  for (const char* forged : {"1 c 0 0", "0 b 0", "5", "2", "99999999999"}) {
    SCOPED_TRACE(forged);
    for (const char* tif : {"a.tif", "b.tif", "c.tif"}) fs::remove(JobPath(tif));
    fs::remove(fake_log_);
    const std::string log = RunJob({"a.pdf", "b.pdf", "c.pdf"},
                                   {{"PEXA_RESUME_JOB", forged}, {"PEXA_FAKE_GS_PROBE", "1"}});
    EXPECT_NE(log.find("ignored the resume value PEXA_RESUME_JOB"), std::string::npos) << log;
    for (const char* entry : {"a.pdf", "b.pdf", "c.pdf"}) {
      EXPECT_NE(log.find(std::string("entry=\"") + entry + "\": converted to "), std::string::npos)
          << log;
    }
    EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("crashed"), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(fake_log_).find("resume=set"), std::string::npos);
  }
}

// A restart carries the held folders: a job folder swapped for a link
// while a file is cut off sends no later TIFF to the link's target, and
// the later entries are read from the folder the job began with.
TEST_F(SupervisionTest, ARestartKeepsTheFoldersTheJobBeganWith) {
  const std::string elsewhere = temp_.Join("elsewhere");
  ASSERT_TRUE(fs::create_directory(elsewhere));
  ASSERT_TRUE(WriteFileBytes(elsewhere + "/c.pdf", FixtureBytes("letter1")));
  const std::string log =
      RunJob({"a.pdf", "b.pdf", "c.pdf"}, {{"PEXA_FAKE_GS_CRASH", "segv"},
                                           {"PEXA_FAKE_GS_ONLY_FOR", "b.pdf"},
                                           {"PEXA_FAKE_GS_SWAP", job_ + "|" + elsewhere}});
  EXPECT_NE(log.find("entry=\"b.pdf\": failed: the interpreter crashed"), std::string::npos) << log;
  EXPECT_NE(log.find("entry=\"c.pdf\": converted to "), std::string::npos) << log;
  EXPECT_EQ(ListFolder(elsewhere), (std::set<std::string>{"c.pdf"}));
  EXPECT_EQ(ListFolder(job_ + ".old"),
            (std::set<std::string>{"a.pdf", "a.tif", "b.pdf", "c.pdf", "c.tif"}));
}

// However the program is started, a crash costs one file: a program that
// may be run but not read still runs itself again; one started through the
// dynamic loader, which cannot, ends the job in order and says why; a
// caller's blocked fault signals are no reason to die without a word; and
// without a thread for the watchdog the job still converts.
TEST_F(SupervisionTest, HoweverTheProgramIsStartedACrashEndsInOrder) {
  // Beside the job's files, which are all opened to the other user.
  const TempDir bin;
  const std::string execute_only = bin.Join("PexaPluginPdfToImage");
  ASSERT_TRUE(fs::copy_file(program_testing::kProgramPath, execute_only));
  fs::permissions(bin.path(), fs::perms::all);
  fs::permissions(execute_only, static_cast<fs::perms>(0711));
  struct Case {
    const char* name;
    std::vector<std::string> launcher;
    std::string program;
    bool as_other_user;
    std::vector<int> blocked;
    bool restarts;
    const char* said;  // once in the log, or null
  };
  const Case cases[] = {
      {"execute-only, another user", {}, execute_only, true, {}, true, nullptr},
      {"through the loader",
       {"/lib64/ld-linux-x86-64.so.2", "{program}"},
       "",
       false,
       {},
       false,
       "a file that can only be cut off ends the job here: the program was started through the "
       "dynamic loader"},
      {"fault signals blocked",
       {},
       "",
       false,
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT},
       true,
       nullptr},
      {"no thread to be had",
       {"prlimit", "--nproc=1:1"},
       "",
       true,
       {},
       true,
       "no thread could be started to watch the files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.launcher.size() > 0 && c.launcher[0][0] == '/' && !fs::exists(c.launcher[0])) continue;
    for (const char* tif : {"a.tif", "b.tif", "c.tif"}) fs::remove(JobPath(tif));
    RunOptions options;
    options.blocked_signals = c.blocked;
    const JobRun run =
        RunJobWith(c.launcher, c.program, {"a.pdf", "b.pdf", "c.pdf"},
                   {{"PEXA_FAKE_GS_CRASH", "segv"}, {"PEXA_FAKE_GS_ONLY_FOR", "b.pdf"}}, options,
                   c.as_other_user);
    EXPECT_TRUE(run.process.exited) << "ended by signal " << run.process.signal;
    EXPECT_FALSE(run.process.hung);
    EXPECT_EQ(run.process.err, "");
    EXPECT_NE(run.log.find("entry=\"a.pdf\": converted to "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("entry=\"b.pdf\": failed: the interpreter crashed ("), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(c.restarts ? "entry=\"c.pdf\": converted to "
                                      : "entry=\"c.pdf\": not converted: the job ended at an "
                                        "earlier file"),
              std::string::npos)
        << run.log;
    EXPECT_FALSE(fs::exists(JobPath("b.tif")));
    if (c.said != nullptr) {
      const size_t at = run.log.find(c.said);
      EXPECT_NE(at, std::string::npos) << run.log;
      EXPECT_EQ(run.log.find(c.said, at + 1), std::string::npos) << "said more than once";
    }
  }
}

// The restart comes from the job's own thread, so what the system keeps
// of that thread stays: a job whose parent dies ends with it, as its
// parent-death signal asks, also after a file was cut off by its bound.
TEST_F(SupervisionTest, AParentDeathSignalOutlivesARestart) {
  SetPluginNumber("max-seconds-per-file", 1);
  const std::vector<std::string> files = {"1hang.pdf", "2hang.pdf", "3hang.pdf", "after.pdf"};
  for (const std::string& file : files) AddPdf("letter1", file);
  TempDir state;
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : "|") + file;
  // The parent starts the job and dies in the middle of its second file.
  const std::string script = "setpriv --pdeathsig KILL -- \"$0\" \"$1\" \"$2\" \"$3\" & sleep 1.6";
  const auto start = std::chrono::steady_clock::now();
  const program_testing::ProcessResult parent = RunProcess(
      {"sh", "-c", script, program_testing::kProgramPath,
       std::string("/PRINTER=") + program_testing::kPrinter, "/FOLDER=" + job_, "/FILES=" + list},
      {{"XDG_STATE_HOME", state.path()},
       {"PEXA_FAKE_GS_CRASH", "hang"},
       {"PEXA_FAKE_GS_ONLY_FOR", "hang.pdf"}});
  ASSERT_TRUE(parent.exited);
  // Alive, it would have cut off its second file by now, and logged it.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(3500));
  const std::string log = ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
  EXPECT_NE(log.find("entry=\"1hang.pdf\": stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("entry=\"2hang.pdf\""), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(JobPath("after.tif")));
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

// SPDX-License-Identifier: AGPL-3.0-or-later
// Content and surroundings that would make the interpreter do more than
// draw pages: PostScript under a PDF's name, a PDF header past the window the
// interpreter peeks at, GS_OPTIONS, and an environment and search path that
// would make it speak or run commands. Each job runs the built program
// against the system's Ghostscript library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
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
using program_testing::RunProcess;
using program_testing::SetText;
using program_testing::StateOf;
using testing_support::WriteFileBytes;

namespace {

// PostScript, whatever the file is called: the interpreter decides by the
// content. Under SAFER the file operator must fail for any path outside the
// permitted folders.
std::string WriteOutsideProgram(const std::string& target) {
  return "%!PS\n(" + target + ") (w) file dup (escaped) writestring closefile\nshowpage\n";
}

}  // namespace

TEST_F(RealGsTest, GsOptionsInTheEnvironmentDoNotLiftSafer) {
  // The interpreter may write into its temp folder even under SAFER, so the
  // temp folder is one of our own, and the target lies outside it.
  const std::string scratch = temp_.Join("scratch");
  ASSERT_TRUE(fs::create_directory(scratch));
  const std::string outside = temp_.Join("outside");
  ASSERT_TRUE(fs::create_directory(outside));
  const std::map<std::string, std::string> env = {{"GS_OPTIONS", "-dNOSAFER"}, {"TMPDIR", scratch}};

  // First the gs command line, with the same environment and arguments: it
  // reads GS_OPTIONS and so does write the file. That makes the program's
  // run below mean something.
  const std::string control_target = outside + "/control.txt";
  const std::string control = JobPath("control.pdf");
  ASSERT_TRUE(WriteFileBytes(control, WriteOutsideProgram(control_target)));
  RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r300",
              "-sOutputFile=" + temp_.Join("control.tif"), "-f", control},
             env);
  ASSERT_TRUE(fs::exists(control_target)) << "the gs here ignores GS_OPTIONS";

  const std::string target = outside + "/escaped.txt";
  ASSERT_TRUE(WriteFileBytes(JobPath("evil.pdf"), WriteOutsideProgram(target)));

  ExpectQuietNormalExit(RunConversion(job_, {"evil.pdf"}, env));

  EXPECT_FALSE(fs::exists(target));
}

// The interpreter runs a PostScript program whatever the file is called;
// only a file that it will read as a PDF is given to it.
TEST_F(RealGsTest, APostScriptProgramNamedPdfRunsNothing) {
  const std::string marker = temp_.Join("marker");
  AddPdf("letter1", "good.pdf");
  const std::string destroy =
      "(" + JobPath("good.pdf") + ") deletefile\n(" + marker + ") (w) file closefile\n";
  const std::pair<const char*, std::string> programs[] = {
      {"evil.pdf", "%!PS\n" + destroy + "showpage\n"},
      {"hybrid.pdf", "%!PS\n" + destroy + "%PDF-1.4\n"},
      {"loop.pdf", "%!PS\n{ } loop\n"},
      {"memory.pdf", "%!PS\n{ 10000000 string } loop\n"},
  };
  std::vector<std::string> files;
  for (const auto& [name, program] : programs) {
    ASSERT_TRUE(WriteFileBytes(JobPath(name), program));
    files.push_back(name);
  }
  files.push_back("good.pdf");
  const FileState good = StateOf(JobPath("good.pdf"));

  ExpectQuietNormalExit(RunConversion(job_, files));

  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(StateOf(JobPath("good.pdf")) == good);
  std::set<std::string> expected = {"good.pdf", "good.tif"};
  for (const auto& [name, program] : programs) expected.insert(name);
  EXPECT_EQ(ListFolder(job_), expected);
}

// Libraries below the interpreter complain on standard error (fontconfig,
// with a FONTCONFIG_FILE that is not there); a conversion shows nothing.
// A search path of devices ("%pipe%") is not handed over at all.
TEST_F(RealGsTest, TheEnvironmentAndTheSearchPathCannotMakeItSpeakOrRunCommands) {
  const std::string marker = temp_.Join("marker");
  auto key = platform::RegistryKey::Create(platform::RegistryRoot::kLocalMachine,
                                           "SOFTWARE\\GPL Ghostscript\\" + gs_version_);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(SetText(*key, "GS_LIB", "%pipe%touch " + marker + ":" + gs_lib_));
  AddPdf("letter1", "in.pdf");
  ExpectQuietNormalExit(RunConversion(job_, {"in.pdf"},
                                      {{"FONTCONFIG_FILE", temp_.Join("missing.conf")},
                                       {"GS_FONTPATH", "/etc"},
                                       {"TMPDIR", "/etc"}}));
  EXPECT_FALSE(fs::exists(marker));
  ExpectG4Tiff(JobPath("in.tif"), LetterPagesExpected(1));
}

// The interpreter takes a file for a PDF when "%PDF-" starts within the
// 1,023 bytes it peeks at, after the blanks and control bytes it skips,
// however many; past that it runs the file as PostScript, which here would
// draw an empty page. Exactly at the edge of our window the real library
// still reads the PDF, and one byte further the file is not run.
TEST_F(RealGsTest, APdfHeaderBeyondTheInterpretersWindowIsNotRun) {
  const std::string pdf = FixtureBytes("letter1");
  const auto with_header_at = [&pdf](size_t offset) {
    const std::string start = "showpage %";
    return start + std::string(offset - start.size() - 1, 'x') + "\n" + pdf;
  };
  std::string blanks;
  for (int i = 0; i < 400; ++i) blanks += std::string("\0\t\r\n \x01\x1f", 7);
  ASSERT_TRUE(WriteFileBytes(JobPath("edge.pdf"), with_header_at(1018)));
  ASSERT_TRUE(WriteFileBytes(JobPath("past.pdf"), with_header_at(1019)));
  ASSERT_TRUE(WriteFileBytes(JobPath("blanks-edge.pdf"), blanks + with_header_at(1018)));
  ASSERT_TRUE(WriteFileBytes(JobPath("blanks-past.pdf"), blanks + with_header_at(1019)));
  ExpectQuietNormalExit(
      RunConversion(job_, {"edge.pdf", "past.pdf", "blanks-edge.pdf", "blanks-past.pdf"}));
  ExpectG4Tiff(JobPath("edge.tif"), LetterPagesExpected(1));
  EXPECT_FALSE(fs::exists(JobPath("past.tif")));
  ExpectG4Tiff(JobPath("blanks-edge.tif"), LetterPagesExpected(1));
  EXPECT_FALSE(fs::exists(JobPath("blanks-past.tif")));
}

// What the log says of each entry tells why nothing, or not all, came out:
// a document Ghostscript had to mend, one without pages, an entry that is
// not there, and which name an entry's TIFF would have taken.
TEST_F(RealGsTest, TheLogSaysWhyAnEntryGaveNoTiffOrAnIncompleteOne) {
  const std::vector<std::string> page = {"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
  ASSERT_TRUE(WriteFileBytes(JobPath("mended.pdf"), program_testing::PdfOf(page, false)));
  ASSERT_TRUE(WriteFileBytes(JobPath("empty.pdf"),
                             program_testing::PdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                     "<< /Type /Pages /Kids [] /Count 0 >>"})));
  AddPdf("letter1", "x.pdf");
  AddPdf("letter1", "y.pdf");
  AddPdf("letter1", "y.tif");  // an input of the job under the name y.pdf's TIFF takes
  ASSERT_TRUE(fs::create_directory(JobPath("sub")));
  AddPdf("letter1", "sub/x.pdf");
  const testing_support::TempDir state;
  ExpectQuietNormalExit(RunConversion(
      job_, {"mended.pdf", "empty.pdf", "x.pdf", "gone/x.pdf", "sub/x.pdf", "y.pdf", "y.tif"},
      {{"XDG_STATE_HOME", state.path()}}));
  const std::string log =
      testing_support::ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
  const std::pair<const char*, std::string> said[] = {
      {"mended.pdf",
       "converted to " + JobPath("mended.tif") +
           " (1 page, *); Ghostscript repaired or ignored errors in the document, so the TIFF "
           "may lack something"},
      {"empty.pdf", "not converted: the document has no pages"},
      {"gone/x.pdf", "skipped: does not exist"},
      {"sub/x.pdf",
       "skipped: " + JobPath("x.tif") + " is a TIFF that an earlier entry of this job wrote"},
      {"y.pdf", "skipped: " + JobPath("y.tif") + " is the name of an input of this job"},
  };
  for (const auto& [entry, line] : said) {
    SCOPED_TRACE(entry);
    const std::string head = std::string("entry=\"") + entry + "\": ";
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string got = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    const size_t star = line.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(got, line);
    } else {
      EXPECT_EQ(got.substr(0, star), line.substr(0, star));
      EXPECT_EQ(got.substr(got.size() - (line.size() - star - 1)), line.substr(star + 1));
    }
  }
  EXPECT_EQ(log.find("disk full"), std::string::npos) << log;
}

// Without /proc the program has no names for its descriptors: the
// interpreter is given the files by their paths, the staged TIFF has a
// name, and the job converts; that no restart can be had is said once.
TEST_F(RealGsTest, WithoutProcTheJobConvertsByNames) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount needs root";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime reads its options and checks leaks through /proc";
#endif
  const program_testing::ProcessResult probe =
      RunProcess({"unshare", "--mount", "--propagation", "private", "true"});
  if (!probe.exited || probe.exitCode != 0) GTEST_SKIP() << "no private mounts here";
  AddPdf("letter1", "a.pdf");
  AddPdf("letter10", "b.pdf");
  const testing_support::TempDir state;
  const program_testing::ProcessResult run =
      RunProcess({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                  "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", program_testing::kProgramPath,
                  std::string("/PRINTER=") + program_testing::kPrinter, "/FOLDER=" + job_,
                  "/FILES=a.pdf|b.pdf"},
                 {{"XDG_STATE_HOME", state.path()}});
  ExpectQuietNormalExit(run);
  ExpectG4Tiff(JobPath("a.tif"), LetterPagesExpected(1));
  ExpectG4Tiff(JobPath("b.tif"), LetterPagesExpected(10));
  EXPECT_EQ(ListFolder(job_), (std::set<std::string>{"a.pdf", "a.tif", "b.pdf", "b.tif"}));
  const std::string log =
      testing_support::ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
  EXPECT_NE(log.find("ends the job here: the program's own file cannot be opened"),
            std::string::npos)
      << log;
}

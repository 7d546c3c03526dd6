// SPDX-License-Identifier: AGPL-3.0-or-later
// What the tests of the whole program share: running it, or any command, as
// a child process the way the printer host starts it; reading the TIFFs it
// leaves; and the fixtures that give it a private registry naming the real
// libgs, or a stand-in interpreter, with fixture PDFs made by the gs command
// line. No libtiff or convert header comes through here, so that a test
// file needs no more than this header's own target.
#ifndef TESTS_PROGRAM_PROGRAM_FIXTURE_H_
#define TESTS_PROGRAM_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "support/test_support.h"

namespace program_testing {

// The built program; defined where the build's path to it is known.
extern const char kProgramPath[];
inline constexpr char kPrinter[] = "Pdf To Image";

struct ProcessResult {
  bool started = false;
  bool exited = false;  // false: ended by a signal
  bool hung = false;    // still running when its time was up
  pid_t pid = 0;
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;                        // "" keeps this process's
  int terminate_after_ms = -1;            // SIGTERM after this long, as a shutdown would
  int kill_after_ms = 60 * 1000;          // a run still going then hangs: SIGKILL, and it failed
  std::vector<int> blocked_signals = {};  // blocked in the child from its start
};

// Runs `args` (args[0] is looked up in PATH when it has no "/") and waits
// for it, with standard input from /dev/null and both outputs captured.
// The child has this process's environment with `env_changes` applied (an
// empty value removes the variable), without GS_OPTIONS and GS_LIB, and a
// state folder of the tests' own for its log.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env_changes = {},
                         const RunOptions& options = {});

// The printer host's way of starting a conversion.
ProcessResult RunConversion(const std::string& folder, const std::vector<std::string>& files,
                            const std::map<std::string, std::string>& env_changes = {},
                            const RunOptions& options = {});

// The program reports nothing, whatever happened to the files.
void ExpectQuietNormalExit(const ProcessResult& run);

bool SetText(platform::RegistryKey& key, const std::string& name, const std::string& text);

// A PDF of `objects` ("1 0 obj" the first, the catalog), with a true xref
// table, or with its startxref pointing nowhere (a file to be mended).
std::string PdfOf(const std::vector<std::string>& objects, bool true_xref = true);

struct TiffPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = 0;
  uint16_t bitsPerSample = 0;
  uint16_t resolutionUnit = 0;
  float xResolution = 0;
  float yResolution = 0;
  uint64_t blackPixels = 0;
};

// Every page (directory) of a TIFF file, decoded. nullopt when libtiff
// cannot open or decode it.
std::optional<std::vector<TiffPage>> ReadTiffPages(const std::string& path);

// What one converted page must be. A shape's edge may gain or lose one row
// or column of pixels to the fill rule, hence the range.
struct ExpectedPage {
  uint32_t width;
  uint32_t height;
  uint64_t minBlack;
  uint64_t maxBlack;
};

ExpectedPage PageWithBox(uint32_t width, uint32_t height, uint64_t box_width, uint64_t box_height);

void ExpectG4Tiff(const std::string& path, const std::vector<ExpectedPage>& expected);

inline constexpr uint32_t kLetterWidth = 2550;   // 612 pt * 300 / 72
inline constexpr uint32_t kLetterHeight = 3300;  // 792 pt * 300 / 72
inline constexpr uint32_t kA4Width = 2480;       // 595.28 pt * 300 / 72 = 2480.3
inline constexpr uint32_t kA4Height = 3508;      // 841.89 pt * 300 / 72 = 3507.9

// The pages of the fixture "letter<count>", each with its own box.
std::vector<ExpectedPage> LetterPagesExpected(int count);

std::set<std::string> ListFolder(const std::string& folder);

// What must not change about an input file: its bytes, and the signs of a
// file deleted or moved and written anew with the same bytes (inode numbers
// may be reused at once, the time of the last write is not).
struct FileState {
  bool exists = false;
  std::string bytes;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileState& other) const {
    return exists == other.exists && bytes == other.bytes && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileState StateOf(const std::string& path);

// The real libgs, named in the program's private registry, and a job folder
// of the test's own. Skipped where there is no libgs or no gs command.
class RealGsTest : public ::testing::Test {
 protected:
  // The fixture PDFs, made once for the suite: "letter1", "letter10",
  // "image" (a checkerboard image) and "a4".
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  void SetUp() override;

  // Copies fixture `fixture` (without ".pdf") into the job folder as `name`.
  void AddPdf(const std::string& fixture, const std::string& name);

  static std::string FixtureBytes(const std::string& fixture);

  std::string JobPath(const std::string& name) const { return job_ + "/" + name; }

  // A REG_DWORD in the plug-in's own key.
  static void SetPluginNumber(const char* name, uint32_t value);

  void SetPrinterSettings(uint32_t use_other_folder, const std::string& other_folder);

  static inline std::optional<std::string> libgs_;
  static inline std::string gs_version_;
  static inline std::string gs_lib_;
  static inline std::unique_ptr<testing_support::TempDir> pdfs_;
  static inline std::string setup_error_;

  // The program's registry too: the child inherits PEXA_REGISTRY_DIR.
  testing_support::RegistrySandbox registry_;
  testing_support::TempDir temp_;
  std::string job_;
};

// A stand-in interpreter that misbehaves as a hostile document can make
// the real one do, registered for this user (which wins over the system's).
class SupervisionTest : public RealGsTest {
 protected:
  void SetUp() override;

  // Runs a job of `files`, each a copy of a small PDF, with the stand-in's
  // answers in `env`; returns the program's log.
  std::string RunJob(const std::vector<std::string>& files, std::map<std::string, std::string> env);

  // The same job, its program started through `launcher` (words before the
  // program's path; "{program}" in one of them stands for it) and `program`
  // ("" for the built one), as another user where `as_other_user` and the
  // tests run as root. The process's result and the log, however it ended.
  struct JobRun {
    ProcessResult process;
    std::string log;
  };
  JobRun RunJobWith(const std::vector<std::string>& launcher, const std::string& program,
                    const std::vector<std::string>& files, std::map<std::string, std::string> env,
                    const RunOptions& options = {}, bool as_other_user = false);

  std::string fake_log_;
};

}  // namespace program_testing

#endif  // TESTS_PROGRAM_PROGRAM_FIXTURE_H_

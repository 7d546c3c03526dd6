// SPDX-License-Identifier: AGPL-3.0-or-later
// The whole program against the system's Ghostscript library: the built
// executable runs as a child process, the way the printer host starts it,
// with a private registry that names the real libgs. The PDFs are made at
// test time by the gs command line from the small PostScript programs below.
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/gs_library.h"
#include "platform/core/registry.h"
#include "support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RegistrySandbox;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

constexpr char kProgramPath[] = PEXA_PROGRAM_PATH;
constexpr char kPrinter[] = "Pdf To Image";

// One black rectangle of `width` x `height` points whose lower left corner
// sits one inch from the page's; multiples of 72/300 point are whole pixels.
std::string Box(int width, int height) {
  std::ostringstream ps;
  ps << "72 72 " << width << " " << height << " rectfill\n";
  return ps.str();
}

// US Letter pages; page i carries a box 1 inch wide and i half-inches tall,
// so that each page of the TIFF can be told from the others.
std::string LetterPages(int count) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
  for (int page = 1; page <= count; ++page) ps << Box(72, 36 * page) << "showpage\n";
  return ps.str();
}

// An 8 x 8 checkerboard as a 1-bit image with inline hex samples, drawn
// 2 inches square: half of its 600 x 600 pixels are black.
constexpr char kImagePage[] =
    "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
    "gsave 72 72 translate 144 144 scale\n"
    "8 8 1 [8 0 0 8 0 0] {<AA55AA55AA55AA55>} image\n"
    "grestore showpage\n";

// ISO A4 as PDF producers write it (595.28 x 841.89 points), not the
// rounded 595 x 842 that gives 2479 pixels across.
const std::string kA4Page =
    "%!PS\n<< /PageSize [595.28 841.89] >> setpagedevice\n" + Box(72, 72) + "showpage\n";

// PostScript, whatever the file is called: the interpreter decides by the
// content. Under SAFER the file operator must fail for any path outside the
// permitted folders.
std::string WriteOutsideProgram(const std::string& target) {
  return "%!PS\n(" + target + ") (w) file dup (escaped) writestring closefile\nshowpage\n";
}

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

// The state folder that every child of this process is given.
const std::string& StateHome() {
  static const TempDir* const folder = new TempDir();
  return folder->path();
}

// This process's environment with `changes` applied (an empty value
// removes the variable). GS_OPTIONS and GS_LIB are never inherited, so that
// a developer's own settings cannot change what a test sees.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string key = text.substr(0, text.find('='));
    if (changes.count(key) != 0 || key == "GS_OPTIONS" || key == "GS_LIB") continue;
    env.push_back(text);
  }
  for (const auto& [key, value] : changes) {
    if (!value.empty()) env.push_back(key + "=" + value);
  }
  // The program's log goes where the test can read it, never to the
  // developer's own.
  if (changes.count("XDG_STATE_HOME") == 0) env.push_back("XDG_STATE_HOME=" + StateHome());
  return env;
}

struct RunOptions {
  std::string cwd;                // "" keeps this process's
  int terminate_after_ms = -1;    // SIGTERM after this long, as a shutdown would
  int kill_after_ms = 60 * 1000;  // a run still going then hangs: SIGKILL, and it failed
};

// Runs `args` (args[0] is looked up in PATH when it has no "/") and waits
// for it, with standard input from /dev/null and both outputs captured.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env_changes = {},
                         const RunOptions& options = {}) {
  ProcessResult result;
  TempDir io;
  const std::string out_path = io.Join("stdout");
  const std::string err_path = io.Join("stderr");

  std::vector<char*> argv;
  std::vector<std::string> arg_copies = args;
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = ChildEnvironment(env_changes);
  std::vector<char*> envp;
  for (std::string& entry : env_copies) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  result.started = true;
  result.pid = pid;

  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  bool terminated = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return result;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (!terminated && options.terminate_after_ms >= 0 && elapsed >= options.terminate_after_ms) {
      kill(pid, SIGTERM);
      terminated = true;
    }
    if (elapsed >= options.kill_after_ms) {
      kill(pid, SIGKILL);
      result.hung = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  return result;
}

// The printer host's way of starting a conversion.
ProcessResult RunConversion(const std::string& folder, const std::vector<std::string>& files,
                            const std::map<std::string, std::string>& env_changes = {},
                            const RunOptions& options = {}) {
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : "|") + file;
  return RunProcess(
      {kProgramPath, std::string("/PRINTER=") + kPrinter, "/FOLDER=" + folder, "/FILES=" + list},
      env_changes, options);
}

// The program reports nothing, whatever happened to the files.
void ExpectQuietNormalExit(const ProcessResult& run) {
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.hung) << "the run did not end by itself";
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

std::optional<std::string> FindSystemLibgs() {
  glob_t found{};
  std::optional<std::string> path;
  if (glob("/usr/lib/*/libgs.so.10", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    path = found.gl_pathv[0];
  }
  globfree(&found);
  return path;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The resource search path that `gs -h` prints after "Search path:",
// joined by ":" without blanks. Repeated folders go, and whole folders are
// dropped from the end while the value would be too long for the program
// (Debian's list is 281 characters with its duplicate); the library has the
// same path compiled in, so a shortened value loses nothing.
std::string GsSearchPath(const std::string& help) {
  std::istringstream lines(help);
  std::string line;
  bool inside = false;
  std::vector<std::string> folders;
  while (std::getline(lines, line)) {
    if (!inside) {
      inside = line.rfind("Search path:", 0) == 0;
      continue;
    }
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ':')) {
      const std::string folder = Trim(part);
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  std::string joined;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    if (!seen.insert(folder).second) continue;
    const std::string longer = joined.empty() ? folder : joined + ":" + folder;
    if (longer.size() > kMaxGsLibChars) break;
    joined = longer;
  }
  return joined;
}

bool SetText(platform::RegistryKey& key, const std::string& name, const std::string& text) {
  // REG_SZ data as Windows stores it: the terminator included.
  return key.SetValue(name, platform::kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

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

// Counts the black pixels of a decoded 1-bit page.
bool CountBlack(TIFF* tif, TiffPage* page) {
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool ones_are_black = photometric == PHOTOMETRIC_MINISWHITE;
  std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
  const size_t full_bytes = page->width / 8;
  const unsigned tail_bits = page->width % 8;
  for (uint32_t y = 0; y < page->height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    for (size_t i = 0; i < full_bytes + (tail_bits != 0 ? 1 : 0); ++i) {
      unsigned byte = ones_are_black ? row[i] : static_cast<unsigned char>(~row[i]);
      if (i == full_bytes) byte &= 0xFFu << (8 - tail_bits);
      page->blackPixels += std::bitset<8>(byte).count();
    }
  }
  return true;
}

// Every page (directory) of a TIFF file, decoded. nullopt when libtiff
// cannot open or decode it.
std::optional<std::vector<TiffPage>> ReadTiffPages(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return std::nullopt;
  std::vector<TiffPage> pages;
  bool decoded = true;
  do {
    TiffPage page;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
    if (page.bitsPerSample == 1 && !CountBlack(tif, &page)) decoded = false;
    pages.push_back(page);
  } while (decoded && TIFFReadDirectory(tif));
  TIFFClose(tif);
  if (!decoded) return std::nullopt;
  return pages;
}

// What one converted page must be. A shape's edge may gain or lose one row
// or column of pixels to the fill rule, hence the range.
struct ExpectedPage {
  uint32_t width;
  uint32_t height;
  uint64_t minBlack;
  uint64_t maxBlack;
};

ExpectedPage PageWithBox(uint32_t width, uint32_t height, uint64_t box_width, uint64_t box_height) {
  return {width, height, (box_width - 2) * (box_height - 2), (box_width + 2) * (box_height + 2)};
}

void ExpectG4Tiff(const std::string& path, const std::vector<ExpectedPage>& expected) {
  const auto pages = ReadTiffPages(path);
  ASSERT_TRUE(pages.has_value()) << path << " is missing or not a readable TIFF";
  ASSERT_EQ(pages->size(), expected.size()) << path;
  for (size_t i = 0; i < pages->size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const TiffPage& page = (*pages)[i];
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(page.bitsPerSample, 1);
    EXPECT_EQ(page.resolutionUnit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(page.xResolution, 300.0f);
    EXPECT_FLOAT_EQ(page.yResolution, 300.0f);
    EXPECT_EQ(page.width, expected[i].width);
    EXPECT_EQ(page.height, expected[i].height);
    EXPECT_GE(page.blackPixels, expected[i].minBlack);
    EXPECT_LE(page.blackPixels, expected[i].maxBlack);
  }
}

constexpr uint32_t kLetterWidth = 2550;   // 612 pt * 300 / 72
constexpr uint32_t kLetterHeight = 3300;  // 792 pt * 300 / 72
constexpr uint32_t kA4Width = 2480;       // 595.28 pt * 300 / 72 = 2480.3
constexpr uint32_t kA4Height = 3508;      // 841.89 pt * 300 / 72 = 3507.9

std::vector<ExpectedPage> LetterPagesExpected(int count) {
  std::vector<ExpectedPage> pages;
  for (int page = 1; page <= count; ++page) {
    pages.push_back(PageWithBox(kLetterWidth, kLetterHeight, 300, 150u * page));
  }
  return pages;
}

std::set<std::string> ListFolder(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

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

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.inode = info.st_ino;
  state.modified = info.st_mtim;
  state.bytes = ReadFileBytes(path);
  return state;
}

class RealGsTest : public ::testing::Test {
 protected:
  // The fixture PDFs, made once for the suite.
  static void SetUpTestSuite() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    libgs_ = FindSystemLibgs();
    if (!libgs_) return;
    const ProcessResult version = RunProcess({"gs", "--version"});
    const ProcessResult help = RunProcess({"gs", "-h"});
    if (!version.started || !help.started) return;
    gs_version_ = Trim(version.out);
    gs_lib_ = GsSearchPath(help.out);

    pdfs_ = std::make_unique<TempDir>();
    const std::pair<const char*, std::string> programs[] = {
        {"letter1", LetterPages(1)},
        {"letter10", LetterPages(10)},
        {"image", kImagePage},
        {"a4", kA4Page},
    };
    for (const auto& [name, program] : programs) {
      const std::string ps = pdfs_->Join(std::string(name) + ".ps");
      const std::string pdf = pdfs_->Join(std::string(name) + ".pdf");
      const ProcessResult made = WriteFileBytes(ps, program)
                                     ? RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                   "-sDEVICE=pdfwrite", "-o", pdf, ps})
                                     : ProcessResult{};
      if (!made.exited || made.exitCode != 0 || !fs::exists(pdf)) {
        setup_error_ += std::string("could not make ") + name + ".pdf: " + made.err;
      }
    }
  }

  static void TearDownTestSuite() { pdfs_.reset(); }

  void SetUp() override {
    if (!libgs_) GTEST_SKIP() << "no /usr/lib/*/libgs.so.10";
    if (gs_version_.empty()) GTEST_SKIP() << "no gs command to make the PDFs";
    ASSERT_EQ(setup_error_, "");
    ASSERT_FALSE(gs_lib_.empty());
    auto key = platform::RegistryKey::Create(platform::RegistryRoot::kLocalMachine,
                                             "SOFTWARE\\GPL Ghostscript\\" + gs_version_);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(SetText(*key, "GS_DLL", *libgs_));
    ASSERT_TRUE(SetText(*key, "GS_LIB", gs_lib_));
    job_ = temp_.Join("job folder");
    ASSERT_TRUE(fs::create_directory(job_));
  }

  // Copies fixture `fixture` (without ".pdf") into the job folder as `name`.
  void AddPdf(const std::string& fixture, const std::string& name) {
    ASSERT_TRUE(WriteFileBytes(JobPath(name), FixtureBytes(fixture)));
  }

  static std::string FixtureBytes(const std::string& fixture) {
    return ReadFileBytes(pdfs_->Join(fixture + ".pdf"));
  }

  std::string JobPath(const std::string& name) const { return job_ + "/" + name; }

  // A REG_DWORD in the plug-in's own key.
  static void SetPluginNumber(const char* name, uint32_t value) {
    auto key = platform::RegistryKey::Create(platform::RegistryRoot::kCurrentUser,
                                             "Software\\Corvane\\Quillora\\PdfToImagePlugin");
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->SetValue(name, platform::kRegDword, &value, sizeof(value)));
  }

  void SetPrinterSettings(uint32_t use_other_folder, const std::string& other_folder) {
    auto key = platform::RegistryKey::Create(
        platform::RegistryRoot::kCurrentUser,
        std::string("Software\\Corvane\\Quillora\\PdfToImagePlugin\\") + kPrinter);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->SetValue("use-other-folder", platform::kRegDword, &use_other_folder,
                              sizeof(use_other_folder)));
    ASSERT_TRUE(SetText(*key, "other-folder", other_folder));
  }

  static inline std::optional<std::string> libgs_;
  static inline std::string gs_version_;
  static inline std::string gs_lib_;
  static inline std::unique_ptr<TempDir> pdfs_;
  static inline std::string setup_error_;

  // The program's registry too: the child inherits PEXA_REGISTRY_DIR.
  RegistrySandbox registry_;
  TempDir temp_;
  std::string job_;
};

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
    const ProcessResult run = RunConversion(job_, files, {}, {"", after_ms});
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

// Without a display, /CONFIG cannot show its dialog: it says so in one line
// and ends in order, and no toolkit ends the process for want of one.
TEST(ProgramTest, ConfigWithoutADisplaySaysSoInOneLineAndWritesNothing) {
  RegistrySandbox registry;
  const ProcessResult run =
      RunProcess({kProgramPath, "/CONFIG", "/PRINTER=Office"},
                 {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("/CONFIG cannot show its dialog: no display can be reached"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
  EXPECT_FALSE(
      platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser,
                                  "Software\\Corvane\\Quillora\\PdfToImagePlugin\\Office"));
}

}  // namespace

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

namespace {

// A stand-in interpreter that misbehaves as a hostile document can make
// the real one do, registered for this user (which wins over the system's).
class SupervisionTest : public RealGsTest {
 protected:
  void SetUp() override {
    RealGsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto key = platform::RegistryKey::Create(platform::RegistryRoot::kCurrentUser,
                                             "Software\\Corvane\\Quillora");
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(SetText(*key, "GS_DLL", PEXA_FAKE_GSAPI_PATH));
    ASSERT_TRUE(SetText(*key, "GS_LIB", "/nowhere"));
    fake_log_ = temp_.Join("fake.log");
  }

  // Runs a job of `files`, each a copy of a small PDF, with the stand-in's
  // answers in `env`; returns the program's log.
  std::string RunJob(const std::vector<std::string>& files,
                     std::map<std::string, std::string> env) {
    for (const std::string& file : files) AddPdf("letter1", file);
    TempDir state;
    env["XDG_STATE_HOME"] = state.path();
    env["PEXA_FAKE_GS_LOG"] = fake_log_;
    ExpectQuietNormalExit(RunConversion(job_, files, env));
    return ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
  }

  std::string fake_log_;
};

}  // namespace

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

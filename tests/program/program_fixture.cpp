// SPDX-License-Identifier: AGPL-3.0-or-later
// What the program's tests share: child processes, TIFF reading and the two
// fixtures. The PDFs are made at test time by the gs command line from the
// small PostScript programs below.
#include "program/program_fixture.h"

#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "convert/gs_library.h"

// Starts child processes, waits for them with a time limit, and decodes the TIFF files they leave
// so that tests can compare page sizes and black pixel counts. RealGsTest gathers the Ghostscript
// library, version, search path and ready-made PDFs once for the suite; its SetUp then writes
// registry values and makes a job folder for each test. A test places PDFs with AddPdf, runs
// RunConversion and checks the result with ExpectG4Tiff, ListFolder or StateOf. SupervisionTest
// adds registry values that name a fake interpreter library, and its two job runners also return
// the program's log. Both kinds of job end up in RunProcess.
extern char** environ;

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace program_testing {

// The macro comes from the build and must expand to a string literal, because it initialises a
// char array.
const char kProgramPath[] = PEXA_PROGRAM_PATH;

namespace {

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
  // The box starts at 72 points and grows by 36 a page, so page 10 ends at 72 + 360 = 432 of 792
  // points. Page 20 reaches the top edge exactly; from page 21 on the box would be cut off and
  // LetterPagesExpected would no longer match. The step of 36 points is the 150 pixels used there,
  // at 300 pixels an inch.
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

// The state folder that every child of this process is given.
const std::string& StateHome() {
  // Held by a pointer that is never deleted, so the folder outlives every static destructor and
  // the returned reference stays valid until the process ends.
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
    // A variable named in `changes` is left out here even if its new value is empty; that is how a
    // removal works. For the others it keeps the old entry from standing before the new one, where
    // a lookup would find it first. A test can still pass GS_OPTIONS or GS_LIB on purpose, since
    // the loop below adds whatever `changes` holds.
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

std::optional<std::string> FindSystemLibgs() {
  glob_t found{};
  std::optional<std::string> path;
  if (glob("/usr/lib/*/libgs.so.10", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    // glob sorts its matches, so with several architecture folders the first by name is taken. The
    // path is copied into a string before globfree releases the list.
    path = found.gl_pathv[0];
  }
  globfree(&found);
  return path;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A text of nothing but blanks has no first character to keep; without this return, substr would
  // be given npos as its start and throw.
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
      // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
      // The heading line itself is skipped, and folders are read from the line after it.
      inside = line.rfind("Search path:", 0) == 0;
      continue;
    }
    // The list consists of the indented lines under the heading; an empty or unindented line ends
    // it.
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
    // Only the first occurrence counts, which keeps the search order: "/a : /b : /a" becomes
    // "/a:/b".
    if (!seen.insert(folder).second) continue;
    const std::string longer = joined.empty() ? folder : joined + ":" + folder;
    // Stopping here, rather than trying later and shorter folders, keeps the result an unbroken
    // beginning of the list.
    if (longer.size() > convert::kMaxGsLibChars) break;
    joined = longer;
  }
  return joined;
}

// Counts the black pixels of a decoded 1-bit page.
bool CountBlack(TIFF* tif, TiffPage* page) {
  // Stays at this value if the file carries no photometric tag, because TIFFGetField then leaves
  // the variable alone.
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool ones_are_black = photometric == PHOTOMETRIC_MINISWHITE;
  std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
  // A row is padded to a whole byte. At 2550 pixels, 2550 / 8 gives 318 full bytes and 6 bits are
  // left over, so 319 bytes are looked at and the last one is masked.
  const size_t full_bytes = page->width / 8;
  const unsigned tail_bits = page->width % 8;
  for (uint32_t y = 0; y < page->height; ++y) {
    // Rows are read in order from the top, as Group 4 data needs: each row is coded relative to
    // the one above it.
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    for (size_t i = 0; i < full_bytes + (tail_bits != 0 ? 1 : 0); ++i) {
      unsigned byte = ones_are_black ? row[i] : static_cast<unsigned char>(~row[i]);
      // Keeps the leading pixels of the last byte: with 6 tail bits the mask is 0xFF << 2, which
      // clears the two padding bits. It comes after the inversion, since padding zeros turned into
      // ones would otherwise count as black.
      if (i == full_bytes) byte &= 0xFFu << (8 - tail_bits);
      page->blackPixels += std::bitset<8>(byte).count();
    }
  }
  return true;
}

}  // namespace

// Standard output and error go to files, not pipes, so a child that prints a lot cannot block on a
// full pipe while this function merely polls for its end. `args` must not be empty, as its first
// word is the command. If the spawn fails, the result comes back before `started` is set.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env_changes,
                         const RunOptions& options) {
  ProcessResult result;
  TempDir io;
  const std::string out_path = io.Join("stdout");
  const std::string err_path = io.Join("stderr");

  std::vector<char*> argv;
  // The argv and envp arrays point into these string copies, so neither vector may be changed
  // between filling the pointers and the spawn. Both arrays must end with a null pointer.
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
  // File actions run in the order they were added, so the child changes folder after its three
  // streams are open.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (!options.blocked_signals.empty()) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : options.blocked_signals) sigaddset(&blocked, signal);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    // The mask takes effect only with this flag; without it the child would inherit the mask of
    // the test process.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = 0;
  // The p variant looks the command up in PATH, which lets callers pass plain "gs". Failure is
  // reported by the return value, not by errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  result.started = true;
  result.pid = pid;

  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  bool terminated = false;
  for (;;) {
    // With WNOHANG this returns 0 while the child runs, so the loop can watch the clock. Until
    // waitpid collects the child its pid cannot be reused, so the signals sent below cannot hit
    // another process.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return result;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // A negative terminate_after_ms turns this off. SIGTERM is sent once, and the child then has
    // until kill_after_ms, counted from the start and not from the signal, to end.
    if (!terminated && options.terminate_after_ms >= 0 && elapsed >= options.terminate_after_ms) {
      kill(pid, SIGTERM);
      terminated = true;
    }
    if (elapsed >= options.kill_after_ms) {
      kill(pid, SIGKILL);
      // The loop goes on after SIGKILL until waitpid has collected the child, so no zombie is left
      // behind. Such a run normally ends with `hung` set, exitCode -1 and signal 9.
      result.hung = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Must be read before `io` goes out of scope at the return.
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  return result;
}

ProcessResult RunConversion(const std::string& folder, const std::vector<std::string>& files,
                            const std::map<std::string, std::string>& env_changes,
                            const RunOptions& options) {
  std::string list;
  // Joins the names with "|" between them: a.pdf and b.pdf give "a.pdf|b.pdf", and an empty vector
  // gives a bare "/FILES=".
  for (const std::string& file : files) list += (list.empty() ? "" : "|") + file;
  return RunProcess(
      {kProgramPath, std::string("/PRINTER=") + kPrinter, "/FOLDER=" + folder, "/FILES=" + list},
      env_changes, options);
}

void ExpectQuietNormalExit(const ProcessResult& run) {
  // A failed ASSERT leaves this function but not the test that called it; the caller's next lines
  // still run. The same holds for the other void helpers here that use ASSERT.
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.hung) << "the run did not end by itself";
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

bool SetText(platform::RegistryKey& key, const std::string& name, const std::string& text) {
  // REG_SZ data as Windows stores it: the terminator included.
  return key.SetValue(name, platform::kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1))
      .has_value();
}

// Builds a PDF from object bodies, numbered from 1 in the order given. The trailer names object 1
// as the root, so the catalog must come first.
std::string PdfOf(const std::vector<std::string>& objects, bool true_xref) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte position of its "N 0 obj" line. The
    // first is 9, the length of the "%PDF-1.4\n" header.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    // An xref entry is exactly 20 bytes: ten digits padded with zeros, then the ten characters of
    // " 00000 n \n". Offset 9 becomes "0000000009 00000 n ".
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  // Size counts the free entry 0 as well, hence the + 1. With true_xref false, startxref gives 9,
  // which is where object 1 begins and not the table.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(true_xref ? xref : 9) + "\n%%EOF\n";
  return pdf;
}

// Gives nullopt if the file cannot be opened or a 1-bit page fails to decode, so a damaged page is
// never returned as a partial count. Pages of another bit depth are listed without their pixels
// being read.
std::optional<std::vector<TiffPage>> ReadTiffPages(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return std::nullopt;
  std::vector<TiffPage> pages;
  bool decoded = true;
  // TIFFOpen has already loaded the first directory, so the body runs once before
  // TIFFReadDirectory moves on.
  do {
    TiffPage page;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
    // CountBlack uses the width and height read above, so it has to come after them.
    if (page.bitsPerSample == 1 && !CountBlack(tif, &page)) decoded = false;
    pages.push_back(page);
  } while (decoded && TIFFReadDirectory(tif));
  TIFFClose(tif);
  if (!decoded) return std::nullopt;
  return pages;
}

ExpectedPage PageWithBox(uint32_t width, uint32_t height, uint64_t box_width, uint64_t box_height) {
  // Allows one pixel of difference at each edge. A box of 300 x 150 gives 298 * 148 = 44104 to 302
  // * 152 = 45904 black pixels. The sides are unsigned, so both must be at least 2 or the lower
  // bound wraps around.
  return {width, height, (box_width - 2) * (box_height - 2), (box_width + 2) * (box_height + 2)};
}

void ExpectG4Tiff(const std::string& path, const std::vector<ExpectedPage>& expected) {
  const auto pages = ReadTiffPages(path);
  ASSERT_TRUE(pages.has_value()) << path << " is missing or not a readable TIFF";
  // Has to be an ASSERT: the loop below indexes `expected` by the page number of the file.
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
  // With the error code, a folder that cannot be opened gives an empty set instead of an
  // exception. Names are those directly inside the folder, links and FIFOs included.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat info {};
  // stat follows links, so the state is that of the target, and a dangling link counts as missing.
  // The inode shows a file replaced under the same name, and the time shows one rewritten with the
  // same bytes.
  if (stat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.inode = info.st_ino;
  state.modified = info.st_mtim;
  state.bytes = ReadFileBytes(path);
  return state;
}

void RealGsTest::SetUpTestSuite() {
  // These handlers are global to the process; with none set, libtiff prints nothing about files
  // that tests expect to be unreadable.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  libgs_ = FindSystemLibgs();
  if (!libgs_) return;
  const ProcessResult version = RunProcess({"gs", "--version"});
  const ProcessResult help = RunProcess({"gs", "-h"});
  // Leaves gs_version_ empty, which SetUp takes as the sign to skip.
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
    // Failures are collected here and reported by SetUp, so each test of the suite fails with the
    // reason. A zero exit code is not enough; the PDF must be there too.
    if (!made.exited || made.exitCode != 0 || !fs::exists(pdf)) {
      setup_error_ += std::string("could not make ") + name + ".pdf: " + made.err;
    }
  }
}

void RealGsTest::TearDownTestSuite() { pdfs_.reset(); }

void RealGsTest::SetUp() {
  // The skips come first: without a library or a gs command the later checks would fail on a
  // machine that simply lacks them.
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

void RealGsTest::AddPdf(const std::string& fixture, const std::string& name) {
  ASSERT_TRUE(WriteFileBytes(JobPath(name), FixtureBytes(fixture)));
}

std::string RealGsTest::FixtureBytes(const std::string& fixture) {
  // Needs the folder made by SetUpTestSuite, so it may be called only between that and
  // TearDownTestSuite. The names to ask for are letter1, letter10, image and a4.
  return ReadFileBytes(pdfs_->Join(fixture + ".pdf"));
}

void RealGsTest::SetPluginNumber(const char* name, uint32_t value) {
  auto key = platform::RegistryKey::Create(platform::RegistryRoot::kCurrentUser,
                                           "Software\\Corvane\\Quillora\\PdfToImagePlugin");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->SetValue(name, platform::kRegDword, &value, sizeof(value)));
}

void RealGsTest::SetPrinterSettings(uint32_t use_other_folder, const std::string& other_folder) {
  // These values go in a subkey named after the printer, while SetPluginNumber writes to the key
  // above it. Both values are written on each call, so a later call fully replaces an earlier one.
  auto key = platform::RegistryKey::Create(
      platform::RegistryRoot::kCurrentUser,
      std::string("Software\\Corvane\\Quillora\\PdfToImagePlugin\\") + kPrinter);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->SetValue("use-other-folder", platform::kRegDword, &use_other_folder,
                            sizeof(use_other_folder)));
  ASSERT_TRUE(SetText(*key, "other-folder", other_folder));
}

void SupervisionTest::SetUp() {
  RealGsTest::SetUp();
  // A skip or failed ASSERT in the base SetUp returns only from that function, so it has to be
  // checked here before going on.
  if (IsSkipped() || HasFatalFailure()) return;
  auto key = platform::RegistryKey::Create(platform::RegistryRoot::kCurrentUser,
                                           "Software\\Corvane\\Quillora");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(SetText(*key, "GS_DLL", PEXA_FAKE_GSAPI_PATH));
  ASSERT_TRUE(SetText(*key, "GS_LIB", "/nowhere"));
  fake_log_ = temp_.Join("fake.log");
}

// Each job gets its own state folder, so the returned log holds this run alone, while fake_log_ is
// one path for all jobs of a test. The two variables set here override any the caller passed. The
// run must end quietly; use RunJobWith for one that may not.
std::string SupervisionTest::RunJob(const std::vector<std::string>& files,
                                    std::map<std::string, std::string> env) {
  for (const std::string& file : files) AddPdf("letter1", file);
  TempDir state;
  env["XDG_STATE_HOME"] = state.path();
  env["PEXA_FAKE_GS_LOG"] = fake_log_;
  ExpectQuietNormalExit(RunConversion(job_, files, env));
  return ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
}

SupervisionTest::JobRun SupervisionTest::RunJobWith(const std::vector<std::string>& launcher,
                                                    const std::string& program,
                                                    const std::vector<std::string>& files,
                                                    std::map<std::string, std::string> env,
                                                    const RunOptions& options, bool as_other_user) {
  for (const std::string& file : files) AddPdf("letter1", file);
  TempDir state;
  env["XDG_STATE_HOME"] = state.path();
  env["PEXA_FAKE_GS_LOG"] = fake_log_;
  std::vector<std::string> args;
  // Only root can switch users, so for anyone else as_other_user has no effect. The PDFs and the
  // state folder must exist by now, since permissions are opened only on what is already there.
  if (as_other_user && geteuid() == 0) {
    // Everything the run reads or writes is the test's own: open to the
    // other user, who has no home here.
    for (const std::string& folder : {temp_.path(), registry_.folder(), state.path()}) {
      std::error_code ignored;
      for (const auto& item : fs::recursive_directory_iterator(folder, ignored)) {
        fs::permissions(item.path(), fs::perms::all, fs::perm_options::add, ignored);
      }
      // The recursive walk yields what is inside the folder but not the folder itself.
      fs::permissions(folder, fs::perms::all, fs::perm_options::add, ignored);
    }
    // Placed before the launcher, so that the launcher runs as the other user too. The "--" ends
    // setpriv's own options.
    args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : "|") + file;
  const std::string path = program.empty() ? std::string(kProgramPath) : program;
  bool named = false;
  for (const std::string& word : launcher) {
    // Each "{program}" word is replaced by the path; if there is none, the path follows the
    // launcher. So {"nice"} gives "nice", the path, then the job's arguments. The joined list must
    // keep the form RunConversion builds.
    named = named || word == "{program}";
    args.push_back(word == "{program}" ? path : word);
  }
  if (!named) args.push_back(path);
  args.insert(args.end(),
              {std::string("/PRINTER=") + kPrinter, "/FOLDER=" + job_, "/FILES=" + list});
  JobRun run;
  // No expectation is made about how the process ended; that is left to the caller. The log is
  // read before `state` goes out of scope.
  run.process = RunProcess(args, env, options);
  run.log = ReadFileBytes(state.Join("pexa/PexaPluginPdfToImage.log"));
  return run;
}

}  // namespace program_testing

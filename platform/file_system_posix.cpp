// POSIX: file-system services on byte paths.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/internal/platform_hooks.h"

namespace platform {

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

char SearchPathSeparator() { return ':'; }

bool CreateOneDirectory(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromErrno(ENOENT));
    return false;
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool DeleteOneFile(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromErrno(ENOENT));
    return false;
  }
  if (unlink(path.c_str()) == 0) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

std::optional<std::string> ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  // readlink does not terminate what it writes.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

namespace {

FileId IdOf(const struct stat& info) {
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::string DescriptorName(intptr_t fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Up to `size` bytes from offset 0 of `fd`, wherever its file position is.
std::string ReadStartOf(intptr_t fd, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        pread(static_cast<int>(fd), bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void CloseDescriptor(intptr_t& fd) {
  if (fd >= 0) close(static_cast<int>(fd));
  fd = -1;
}

// A name no one else is likely to pick, and that no interpreter reads as
// anything but a file name.
std::string FreshName() {
  static std::random_device random;
  static const char kDigits[] = "0123456789abcdef";
  std::string name = ".pexa-";
  for (int i = 0; i < 2; ++i) {
    const unsigned value = random();
    for (int shift = 0; shift < 32; shift += 4) name += kDigits[(value >> shift) & 0xF];
  }
  return name + ".part";
}

}  // namespace

std::optional<FileId> FileIdOf(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdOf(info);
}

std::optional<FileId> LinkIdOf(const std::string& path) {
  struct stat info;
  if (path.empty() || lstat(path.c_str(), &info) != 0) return std::nullopt;
  return IdOf(info);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<InputFile> InputFile::Open(const std::string& path, Error* error) {
  // Looked at before opening, because opening some devices does something.
  if (!IsRegularFile(path)) {
    ReportError(error, Error::FromErrno(path.empty() ? ENOENT : EINVAL));
    return std::nullopt;
  }
  InputFile file;
  // O_NONBLOCK: should a FIFO have been put in the file's place since the
  // look, the open still returns at once, and the check below refuses it.
  file.handle_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.handle_ < 0) {
    ReportError(error, Error::LastOsError());
    return std::nullopt;
  }
  struct stat info;
  if (fstat(static_cast<int>(file.handle_), &info) != 0 || !S_ISREG(info.st_mode)) {
    ReportError(error, Error::FromErrno(EINVAL));
    return std::nullopt;
  }
  file.id_ = IdOf(info);
  file.path_ = path;
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), id_(other.id_), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseDescriptor(handle_);
    handle_ = std::exchange(other.handle_, -1);
    id_ = other.id_;
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() { CloseDescriptor(handle_); }

std::string InputFile::ReadStart(size_t size) const { return ReadStartOf(handle_, size); }

std::string InputFile::ReopenName() const { return DescriptorName(handle_); }

std::optional<StagedFile> StagedFile::Create(const std::string& folder, Error* error) {
  StagedFile staged;
  staged.folder_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staged.folder_ < 0) {
    ReportError(error, Error::LastOsError());
    return std::nullopt;
  }
  staged.folder_path_ = folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    staged.name_ = FreshName();
    // O_EXCL|O_NOFOLLOW: a file or link someone put at that name is never
    // reused. Read-write, so that the result can be checked before Commit.
    staged.file_ = openat(static_cast<int>(staged.folder_), staged.name_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (staged.file_ >= 0) return staged;
    if (errno != EEXIST) break;
  }
  ReportError(error, Error::LastOsError());
  staged.name_.clear();
  return std::nullopt;
}

void StagedFile::Discard() noexcept {
  if (!committed_ && folder_ >= 0 && file_ >= 0 && !name_.empty()) {
    // Only our own file goes, should the name have been taken over.
    struct stat named;
    struct stat ours;
    if (fstatat(static_cast<int>(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(static_cast<int>(file_), &ours) == 0 && IdOf(named) == IdOf(ours)) {
      unlinkat(static_cast<int>(folder_), name_.c_str(), 0);
    }
  }
  CloseDescriptor(file_);
  CloseDescriptor(folder_);
}

std::string StagedFile::ReopenName() const { return DescriptorName(file_); }

std::string StagedFile::ReadStart(size_t size) const { return ReadStartOf(file_, size); }

bool StagedFile::Commit(const std::string& name, Error* error) {
  if (committed_ || file_ < 0 || name.empty() || name.find('/') != std::string::npos ||
      name == "." || name == "..") {
    ReportError(error, Error::FromErrno(EINVAL));
    return false;
  }
  struct stat named;
  struct stat ours;
  if (fstatat(static_cast<int>(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstat(static_cast<int>(file_), &ours) != 0 || !(IdOf(named) == IdOf(ours))) {
    ReportError(error, Error::FromErrno(ESTALE));
    return false;
  }
  // rename(2) replaces a link at the new name instead of following it.
  if (renameat(static_cast<int>(folder_), name_.c_str(), static_cast<int>(folder_), name.c_str()) !=
      0) {
    ReportError(error, Error::LastOsError());
    return false;
  }
  committed_ = true;
  return true;
}

std::optional<OutputFile> OutputFile::Open(const std::string& path, Error* error) {
  OutputFile file;
  // POSIX has no sharing modes. The closest honest equivalent: an exclusive
  // flock taken before the file is emptied, so that another opener that
  // locks too (another run of this program) is refused and nothing it
  // wrote is cut; openers that do not lock are not kept out.
  file.handle_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info;
  if (file.handle_ < 0 || flock(static_cast<int>(file.handle_), LOCK_EX | LOCK_NB) != 0 ||
      fstat(static_cast<int>(file.handle_), &info) != 0 ||
      // Only a regular file has a length to empty.
      (S_ISREG(info.st_mode) && ftruncate(static_cast<int>(file.handle_), 0) != 0)) {
    ReportError(error, Error::LastOsError());
    return std::nullopt;
  }
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputFile::~OutputFile() { CloseDescriptor(handle_); }

bool OutputFile::Write(const std::string& bytes, Error* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ReportError(error, n < 0 ? Error::LastOsError() : Error::FromErrno(ENOSPC));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Close(Error* error) {
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (fd < 0) return true;
  if (close(fd) != 0) {
    ReportError(error, Error::LastOsError());
    return false;
  }
  return true;
}

std::optional<PrivateTempFolder> PrivateTempFolder::Create() {
  // Under /tmp itself, whatever TMPDIR says: the environment is the caller's
  // to choose, and this folder is where the interpreter may write.
  // The process id in the name tells whose folder it is, should a killed
  // process leave it behind.
  std::string pattern = "/tmp/pexa-" + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // mode 0700
  PrivateTempFolder folder;
  folder.path_ = pattern;
  return folder;
}

}  // namespace platform

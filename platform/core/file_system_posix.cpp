// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: file-system services on byte paths.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/file_system.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/file_system_support.h"

namespace platform {

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

char SearchPathSeparator() { return ':'; }

Expected<void> CreateOneDirectory(const std::string& path) {
  if (path.empty()) return Error::FromErrno(ENOENT);
  if (mkdir(path.c_str(), 0777) != 0) return Error::LastOsError();
  return {};
}

bool PathExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

Expected<void> DeleteOneFile(const std::string& path) {
  if (path.empty()) return Error::FromErrno(ENOENT);
  if (unlink(path.c_str()) != 0) return Error::LastOsError();
  return {};
}

std::optional<std::string> ExecutablePath() { return RunningProgramPath(); }

namespace {

// Two looks at one moment, one of them through a descriptor that keeps its
// inode from being reused: the inode alone tells.
bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool g_birth_time_unknown = false;

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) {
  return seconds * 1000000000 + nanoseconds + 1;
}

// The identity without a birth time: the inode with its change time and
// size (see FileId).
FileId IdWithoutBirth(uint64_t device, uint64_t inode, int64_t change, uint64_t size) {
  return FileId{device, inode, 0, change, size};
}

// The name a writer is given for descriptor `fd`: its own where the system
// has one, else `path`, by which it was opened.
std::string ReopenNameOf(intptr_t fd, const std::string& path) {
  const std::string name = DescriptorName(fd);
  return name.empty() ? path : name;
}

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

int Fd(const ScopedHandle& handle) { return static_cast<int>(handle.get()); }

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

namespace {

// The identity of what `path` names from folder descriptor `fd`, or of
// `fd` itself with an empty path, with its birth time where the system and
// the file system keep one.
std::optional<FileId> IdAt(int fd, const std::string& path, bool follow) {
  if (const auto id = ExtendedIdAt(fd, path, follow, !g_birth_time_unknown)) return id;
  if (errno != ENOSYS) return std::nullopt;
  struct stat info;
  const int looked = path.empty()
                         ? fstat(fd, &info)
                         : fstatat(fd, path.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (looked != 0) return std::nullopt;
  return IdWithoutBirth(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        Nanoseconds(info.st_ctim.tv_sec, info.st_ctim.tv_nsec),
                        static_cast<uint64_t>(info.st_size));
}

std::optional<FileId> IdAt(const std::string& path, bool follow) {
  if (path.empty()) return std::nullopt;
  return IdAt(AT_FDCWD, path, follow);
}

}  // namespace

ScopedBirthTimeUnknownForTesting::ScopedBirthTimeUnknownForTesting()
    : previous_(g_birth_time_unknown) {
  g_birth_time_unknown = true;
}

ScopedBirthTimeUnknownForTesting::~ScopedBirthTimeUnknownForTesting() {
  g_birth_time_unknown = previous_;
}

bool IsRootedPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::optional<FileId> FileIdOf(const std::string& path) { return IdAt(path, true); }

std::optional<FileId> LinkIdOf(const std::string& path) { return IdAt(path, false); }

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Expected<InputFile> InputFile::Open(const std::string& path) {
  // Looked at before opening, because opening some devices does something.
  if (!IsRegularFile(path)) {
    struct stat there;
    if (path.empty() || stat(path.c_str(), &there) != 0) {
      return path.empty() ? Error::FromErrno(ENOENT) : Error::LastOsError();
    }
    return Error::FromText("not a regular file");
  }
  InputFile file;
  // O_NONBLOCK: should a FIFO have been put in the file's place since the
  // look, the open still returns at once, and the check below refuses it.
  file.handle_.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.handle_.valid()) {
    return Error::LastOsError();
  }
  struct stat info;
  if (fstat(Fd(file.handle_), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Error::FromText("not a regular file");
  }
  if (const auto id = IdAt(Fd(file.handle_), std::string(), true)) file.id_ = *id;
  file.path_ = path;
  return file;
}

std::string InputFile::ReadStart(size_t size) const { return ReadStartOf(handle_.get(), size); }

std::string InputFile::ReopenName() const { return ReopenNameOf(handle_.get(), path_); }

namespace {

constexpr char kStagedPrefix[] = ".pexa-";
constexpr char kStagedSuffix[] = ".part";

bool AllOf(std::string_view text, size_t from, size_t count, int (*pred)(int)) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (pred(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

int IsLowerHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ? 1 : 0; }
int IsDecimal(int c) { return c >= '0' && c <= '9' ? 1 : 0; }
int IsAlnum(int c) { return IsDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Exactly what FreshName makes, and nothing a user would name a file.
bool IsStagedName(const std::string& name) {
  const size_t prefix = sizeof(kStagedPrefix) - 1;
  const size_t suffix = sizeof(kStagedSuffix) - 1;
  return name.size() == prefix + 16 + suffix && name.compare(0, prefix, kStagedPrefix) == 0 &&
         AllOf(name, prefix, 16, IsLowerHex) &&
         name.compare(prefix + 16, suffix, kStagedSuffix) == 0;
}

// Exactly what PrivateTempFolder::Create makes: "pexa-<pid>-" and mkdtemp's
// six characters.
bool IsPrivateTempName(std::string_view name) {
  if (name.compare(0, 5, "pexa-") != 0) return false;
  size_t digits = 0;
  while (5 + digits < name.size() && IsDecimal(static_cast<unsigned char>(name[5 + digits]))) {
    ++digits;
  }
  const size_t dash = 5 + digits;
  return digits > 0 && name.size() == dash + 7 && name[dash] == '-' &&
         AllOf(name, dash + 1, 6, IsAlnum);
}

// The process id in a name that IsPrivateTempName accepted.
pid_t OwnerPid(std::string_view name) {
  pid_t pid = 0;
  for (size_t i = 5; i < name.size() && IsDecimal(static_cast<unsigned char>(name[i])); ++i) {
    if (pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool ProcessLives(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// An exclusive lock on an open file, taken without waiting; held by a run
// for as long as its file or folder is in use, and released by the system
// when the run ends, however it ends.
bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

Expected<StagedFile> StagedFile::Create(const std::string& folder) {
  StagedFile staged;
  staged.folder_.reset(
      open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!staged.folder_.valid()) {
    return Error::LastOsError();
  }
  staged.folder_path_ = folder;
  // A file without a name: nothing is left behind should the run be killed.
  // Locked all the same: on its way to the final name a commit gives it a
  // staged name, which another run's sweep must not take for a dead run's.
  staged.file_.reset(OpenUnnamedFile(Fd(staged.folder_)));
  if (staged.file_.valid() && TryLock(Fd(staged.file_))) return staged;
  staged.file_.reset();
  // File systems without unnamed files: a fresh name, locked for as long as
  // it is ours.
  for (int attempt = 0; attempt < 16; ++attempt) {
    staged.name_ = FreshName();
    // O_EXCL|O_NOFOLLOW: a file or link someone put at that name is never
    // reused. Read-write, so that the result can be checked before Commit.
    staged.file_.reset(openat(Fd(staged.folder_), staged.name_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (staged.file_.valid()) {
      if (TryLock(Fd(staged.file_))) return staged;
      // Someone locked a file that we made a moment ago: it is not ours
      // alone, and a file we cannot hold could be swept from under us.
      unlinkat(Fd(staged.folder_), staged.name_.c_str(), 0);
      staged.file_.reset();
      continue;
    }
    if (errno != EEXIST) break;
  }
  const Error failure = Error::LastOsError();
  staged.name_.clear();
  return failure;
}

void StagedFile::Discard() noexcept {
  if (!committed_ && folder_.valid() && file_.valid() && !name_.empty()) {
    // Only our own file goes, should the name have been taken over.
    struct stat named;
    struct stat ours;
    if (fstatat(Fd(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(Fd(file_), &ours) == 0 && SameInode(named, ours)) {
      unlinkat(Fd(folder_), name_.c_str(), 0);
    }
  }
  file_.reset();
  folder_.reset();
}

void StagedFile::DropNow() const noexcept {
  if (committed_ || !file_.valid()) return;
  // Emptied if it can be; the removal below does not depend on it.
  const int emptied = ftruncate(Fd(file_), 0);
  static_cast<void>(emptied);
  // A name that was taken over is not ours to remove; the sweep of a later
  // run weighs it. A file without a name goes with the process.
  struct stat named;
  struct stat ours;
  if (folder_.valid() && !name_.empty() &&
      fstatat(Fd(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      fstat(Fd(file_), &ours) == 0 && named.st_dev == ours.st_dev && named.st_ino == ours.st_ino) {
    unlinkat(Fd(folder_), name_.c_str(), 0);
  }
}

std::string StagedFile::ReopenName() const {
  return ReopenNameOf(file_.get(), name_.empty() ? std::string() : JoinPath(folder_path_, name_));
}

// A descriptor's name is short wherever the folder is.
std::string StagedFile::ReopenNameInFolder() const { return ReopenName(); }

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) {
  previous_.reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  entered_ = previous_.valid() && chdir(folder.c_str()) == 0;
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  if (entered_) {
    const int back = fchdir(Fd(previous_));
    static_cast<void>(back);
  }
}

std::string StagedFile::ReadStart(size_t size) const { return ReadStartOf(file_.get(), size); }

std::optional<uint64_t> StagedFile::Size() const {
  struct stat info;
  if (!file_.valid() || fstat(Fd(file_), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool StagedFile::ReadAt(uint64_t offset, size_t size, std::string* out) const {
  if (!file_.valid() || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - size) {
    return false;
  }
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        pread(Fd(file_), bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  *out = std::move(bytes);
  return true;
}

Expected<void> StagedFile::Commit(const std::string& name) {
  if (committed_ || !file_.valid() || name.empty() || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name == "." || name == "..") {
    return Error::FromErrno(EINVAL);
  }
  // What the interpreter wrote reaches the disk before it takes the final
  // name: a crash never leaves an empty or partial file under it. Its data
  // and size are what count; its times need not wait for the disk.
  if (fdatasync(Fd(file_)) != 0) {
    return Error::LastOsError();
  }
  std::string from = name_;
  if (name_.empty()) {
    // An unnamed file gets a fresh name first, then takes the final one in
    // one step; linkat alone would refuse a name that is taken.
    for (int attempt = 0; attempt < 16 && from.empty(); ++attempt) {
      const std::string fresh = FreshName();
      if (NameUnnamedFile(Fd(file_), Fd(folder_), fresh)) {
        from = fresh;
      } else if (errno != EEXIST) {
        return Error::LastOsError();
      }
    }
    if (from.empty()) {
      return Error::FromErrno(EEXIST);
    }
    name_ = from;
  } else {
    struct stat named;
    struct stat ours;
    if (fstatat(Fd(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(Fd(file_), &ours) != 0 || !(SameInode(named, ours))) {
      return Error::FromErrno(ESTALE);
    }
  }
  // rename(2) replaces a link at the new name instead of following it.
  if (renameat(Fd(folder_), from.c_str(), Fd(folder_), name.c_str()) != 0) {
    return Error::LastOsError();
  }
  committed_ = true;
  return {};
}

void RemoveStaleStagedFiles(const std::string& folder) {
  const ScopedHandle held(
      open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!held.valid()) return;
  const int dir = Fd(held);
  ScopedHandle listed(dup(dir));
  // The stream owns the descriptor from here on.
  DIR* entries = listed.valid() ? fdopendir(Fd(listed)) : nullptr;
  if (entries == nullptr) return;
  listed.release();
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (!IsStagedName(name)) continue;
    // O_NOFOLLOW|O_NONBLOCK: a link or FIFO put at such a name is neither
    // followed nor waited on; only a regular file is ours to look at.
    const ScopedHandle file(
        openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) continue;
    struct stat info;
    struct stat named;
    // A live run holds the lock on its staged file; the system dropped the
    // lock of a run that is gone.
    if (fstat(Fd(file), &info) == 0 && S_ISREG(info.st_mode) && TryLock(Fd(file)) &&
        fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(named, info)) {
      unlinkat(dir, name.c_str(), 0);
    }
  }
  closedir(entries);
}

bool IsAliasOfOtherName(const std::string&, const std::string&) { return false; }

namespace {
constexpr char kTempRoot[] = "/tmp";
}  // namespace

Expected<PinnedFolder> PinnedFolder::Open(const std::string& path) {
  PinnedFolder folder;
  folder.handle_.reset(open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.handle_.valid()) {
    return Error::LastOsError();
  }
  // The descriptor's own name leads to the folder held, whatever its name
  // leads to by now. Without /proc the name is all there is.
  folder.path_ = DescriptorName(folder.handle_.get());
  struct stat held;
  struct stat named;
  if (fstat(Fd(folder.handle_), &held) != 0 || stat(folder.path_.c_str(), &named) != 0 ||
      !SameInode(held, named)) {
    folder.path_ = path;
  }
  return folder;
}

Expected<PinnedFolder> PinnedFolder::Adopt(const CarriedFolder& carried) {
  const int fd = carried.handle > 0x7fffffff ? -1 : static_cast<int>(carried.handle);
  struct stat held;
  if (fd < 3 || fstat(fd, &held) != 0 || !S_ISDIR(held.st_mode)) {
    return Error::FromErrno(EBADF);
  }
  // Only the very folder of the job's start: a descriptor number is just a
  // number, and the image before may not have been the one to keep it.
  if (static_cast<uint64_t>(held.st_dev) != carried.id.device ||
      static_cast<uint64_t>(held.st_ino) != carried.id.index) {
    return Error::FromErrno(ESTALE);
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  PinnedFolder folder;
  folder.handle_.reset(fd);
  folder.path_ = DescriptorName(fd);
  return folder;
}

std::optional<CarriedFolder> PinnedFolder::Carry() const {
  struct stat held;
  if (!handle_.valid() || fstat(Fd(handle_), &held) != 0) return std::nullopt;
  // A folder reached by its name (no /proc) would be found again by name.
  if (path_ != DescriptorName(handle_.get())) return std::nullopt;
  CarriedFolder carried;
  carried.handle = static_cast<uint64_t>(handle_.get());
  carried.id.device = static_cast<uint64_t>(held.st_dev);
  carried.id.index = static_cast<uint64_t>(held.st_ino);
  return carried;
}

std::optional<PrivateTempFolder> PrivateTempFolder::Create() {
  // Under /tmp itself, whatever TMPDIR says: the environment is the caller's
  // to choose, and this folder is where the interpreter may write.
  // The process id in the name tells whose folder it is.
  // A lock taken by someone else a moment after the folder was made (a
  // sweep of a run that cannot yet tell whose it is) leaves that folder to
  // them: another one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = std::string(kTempRoot) + "/pexa-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // mode 0700
    PrivateTempFolder folder;
    folder.path_ = pattern;
    // Locked while in use; the lock goes with the process, however it ends.
    // A folder that cannot be held, or that is no longer the one made, is
    // no place for the interpreter's files.
    folder.guard_.reset(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held;
    struct stat named;
    const bool same = folder.guard_.valid() && fstat(Fd(folder.guard_), &held) == 0 &&
                      lstat(pattern.c_str(), &named) == 0 && SameInode(held, named);
    if (same && TryLock(Fd(folder.guard_))) return folder;
    // The destructor removes the folder only while the name is still ours
    // and held; one we could not lock is still empty, and goes if it can.
    if (same) rmdir(pattern.c_str());
    folder.guard_.reset();
    if (!same) return std::nullopt;
  }
  return std::nullopt;
}

PrivateTempFolder::~PrivateTempFolder() {
  // Only the object that holds the guard removes the folder: a moved-from
  // one holds nothing.
  if (guard_.valid() && !path_.empty()) {
    std::error_code ec;  // remove_all never follows a link out of the folder
    std::filesystem::remove_all(path_, ec);
  }
}

void PrivateTempFolder::RemoveStale() {
  DIR* entries = opendir(kTempRoot);
  if (entries == nullptr) return;
  const uid_t me = geteuid();
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(entries)) {
    // /tmp holds hundreds of names; only ours are copied.
    const std::string_view name = entry->d_name;
    if (!IsPrivateTempName(name)) continue;
    const std::string path = std::string(kTempRoot) + "/" + std::string(name);
    // Whose it is comes first, before anything is opened or locked: a live
    // run makes its folder a moment before it locks it, and a lock of ours
    // in that moment would leave it without a folder. Only our own folders,
    // and of those only the ones that no live run holds.
    struct stat named;
    const pid_t owner = OwnerPid(name);
    if (lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != me ||
        (owner != getpid() && ProcessLives(owner))) {
      continue;
    }
    const ScopedHandle folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) continue;
    struct stat info;
    // Our own process's folders from an image before this one (the same
    // process id) are free of locks; one this image holds is not.
    if (fstat(Fd(folder), &info) == 0 && SameInode(info, named) && TryLock(Fd(folder))) {
      stale.push_back(path);
    }
  }
  closedir(entries);
  for (const std::string& path : stale) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

}  // namespace platform

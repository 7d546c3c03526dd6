// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the folder held by a descriptor, its files reached with openat and
// unlinkat, never through a link.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/plugin_folder.h"
#include "platform/internal/core_hooks.h"

namespace platform {
namespace {

// What stands at `name` in folder `dir`, the name itself looked at.
bool LookAt(int dir, const std::string& name, struct stat& info) {
  return fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A regular file with no other name: writing it changes no file elsewhere.
bool IsOwnRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink <= 1;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

EntryResult PluginFolder::Open(const std::string& path, bool create, Error* error) {
  handle_.reset();
  if (path.empty()) return ReportError(error, Error::FromErrno(ENOENT), EntryResult::kNotOpened);
  // An existing folder is fine; any other failure shows in the open below.
  if (create) mkdir(path.c_str(), 0777);
  // O_NOFOLLOW: a link at the folder's name would send every file elsewhere.
  // O_NONBLOCK: should a FIFO stand there, the open still returns at once.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const Error cause = Error::LastOsError();
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      return ReportError(error, Error::FromErrno(S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR),
                         EntryResult::kRefused);
    }
    return ReportError(error, cause, EntryResult::kNotOpened);
  }
  handle_.reset(fd);
  return EntryResult::kDone;
}

EntryResult PluginFolder::WriteEntry(const std::string& name, const std::string& bytes,
                                     Error* error) {
  const int dir = static_cast<int>(handle_.get());
  if (dir < 0) return ReportError(error, Error::FromErrno(EBADF), EntryResult::kNotOpened);
  if (!IsPlainFileName(name))
    return ReportError(error, Error::FromErrno(EINVAL), EntryResult::kRefused);
  struct stat info;
  // Looked at before opening, because opening some devices does something.
  if (LookAt(dir, name, info) && !IsOwnRegularFile(info)) {
    return ReportError(error,
                       Error::FromErrno(S_ISLNK(info.st_mode)   ? ELOOP
                                        : S_ISDIR(info.st_mode) ? EISDIR
                                                                : EINVAL),
                       EntryResult::kRefused);
  }
  // Not emptied by the open: only once it shows as our kind of file.
  ScopedHandle file(openat(dir, name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                           0666));
  const int fd = static_cast<int>(file.get());
  if (!file.valid()) {
    const Error cause = Error::LastOsError();
    // Put there since the look: a link (ELOOP), a folder, a FIFO (ENXIO).
    if (LookAt(dir, name, info) && !IsOwnRegularFile(info))
      return ReportError(error, Error::FromErrno(static_cast<int>(cause.code())),
                         EntryResult::kRefused);
    return ReportError(error, cause, EntryResult::kNotOpened);
  }
  EntryResult result = EntryResult::kDone;
  if (fstat(fd, &info) != 0) {
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  } else if (!IsOwnRegularFile(info)) {
    result = ReportError(error, Error::FromErrno(EINVAL), EntryResult::kRefused);
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // POSIX has no sharing modes; the lock keeps out another run of this
    // program, so that nothing it is writing gets cut.
    result = ReportError(error, Error::LastOsError(), EntryResult::kNotOpened);
  } else if (ftruncate(fd, 0) != 0) {
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  } else {
    size_t done = 0;
    while (result == EntryResult::kDone && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = ReportError(error, n < 0 ? Error::LastOsError() : Error::FromErrno(ENOSPC),
                             EntryResult::kFailed);
      } else {
        done += static_cast<size_t>(n);
      }
    }
    // A full disk may show only here, or at the close.
    if (result == EntryResult::kDone && fsync(fd) != 0)
      result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  }
  if (!file.CloseChecked() && result == EntryResult::kDone)
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  return result;
}

EntryResult PluginFolder::RemoveEntry(const std::string& name, Error* error) {
  const int dir = static_cast<int>(handle_.get());
  if (dir < 0) return ReportError(error, Error::FromErrno(EBADF), EntryResult::kNotOpened);
  if (!IsPlainFileName(name))
    return ReportError(error, Error::FromErrno(EINVAL), EntryResult::kRefused);
  struct stat info;
  if (!LookAt(dir, name, info))
    return ReportError(error, Error::LastOsError(), EntryResult::kNotOpened);
  if (!S_ISREG(info.st_mode)) {
    return ReportError(error,
                       Error::FromErrno(S_ISLNK(info.st_mode)   ? ELOOP
                                        : S_ISDIR(info.st_mode) ? EISDIR
                                                                : EINVAL),
                       EntryResult::kRefused);
  }
  // unlinkat never follows a link, should one have taken the file's place
  // since the look; a folder there fails.
  if (unlinkat(dir, name.c_str(), 0) != 0)
    return ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  return EntryResult::kDone;
}

}  // namespace platform

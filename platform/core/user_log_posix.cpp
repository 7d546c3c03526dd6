// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the log under the XDG state folder, a private file appended to by
// one write per line.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/scoped_handle.h"
#include "platform/core/user_log.h"
#include "platform/internal/user_log_support.h"

namespace platform {
namespace {

// A rotation that another run made between our look and our move sends us
// round again; a few rounds end even a busy race.
constexpr int kOpenAttempts = 3;

bool IsAbsolute(const std::optional<std::string>& path) {
  return path && !path->empty() && (*path)[0] == '/';
}

std::optional<std::string> HomeFolder() {
  std::optional<std::string> home = GetEnvironmentValue("HOME");
  if (IsAbsolute(home)) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  home = std::string(found->pw_dir);
  if (!IsAbsolute(home)) return std::nullopt;
  return home;
}

// The XDG base directory rules: a relative XDG_STATE_HOME is to be ignored.
std::optional<std::string> StateFolder() {
  if (std::optional<std::string> folder = UserStateFolderOverride()) return folder;
  std::optional<std::string> state = GetEnvironmentValue("XDG_STATE_HOME");
  if (IsAbsolute(state)) return state;
  std::optional<std::string> home = HomeFolder();
  if (!home) return std::nullopt;
  return *home + "/.local/state";
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Every missing folder down to `folder`, private to the user as XDG asks;
// folders that exist are left as they are.
void CreateFolders(const std::string& folder) {
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    mkdir(folder.substr(0, at).c_str(), 0700);
    if (at == std::string::npos) break;
  }
}

// O_NOFOLLOW: a link at the log's name is refused, not followed;
// O_NONBLOCK: a FIFO there cannot hold the run.
int OpenLog(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    CreateFolders(FolderOf(path));
    fd = open(path.c_str(), kFlags, 0600);
  }
  return fd;
}

// Moves the full log to ".1", unless the name no longer leads to the file
// we measured: then another run has rotated it already. False when the log
// stays where it is, because ".1" cannot be replaced (a folder stands
// there, say).
bool Rotate(const std::string& path, const struct stat& measured) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || named.st_dev != measured.st_dev ||
      named.st_ino != measured.st_ino) {
    return true;
  }
  return rename(path.c_str(), (path + ".1").c_str()) == 0;
}

bool WriteRecord(int fd, const std::string& record) {
  ssize_t written;
  do {
    written = write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<size_t>(written) == record.size();
}

// A log that cannot be rotated, or whose rotations keep racing, takes the
// line all the same, past its size: a lost line costs more than a long log.
bool Append(const std::string& path, const std::string& record) {
  bool may_rotate = true;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    ScopedHandle log(OpenLog(path));
    if (!log.valid()) return false;
    const int fd = static_cast<int>(log.get());
    struct stat info {};
    // A second name is a hard link: writing, or setting the mode, would
    // reach the file of whoever made it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        info.st_nlink > 1) {
      return false;
    }
    if ((info.st_mode & 07777) != 0600) fchmod(fd, 0600);
    if (may_rotate && attempt + 1 < kOpenAttempts &&
        static_cast<uint64_t>(info.st_size) >= kUserLogRotateBytes) {
      may_rotate = Rotate(path, info);
      continue;
    }
    const bool written = WriteRecord(fd, record);
    return log.CloseChecked() && written;
  }
  return false;
}

}  // namespace

std::optional<std::string> UserLogPath() {
  try {
    std::optional<std::string> state = StateFolder();
    if (!state) return std::nullopt;
    return *state + "/pexa/" + kUserLogFileName;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PreparedUserLog> PreparedUserLog::Open() {
  try {
    const std::optional<std::string> path = UserLogPath();
    if (!path) return std::nullopt;
    PreparedUserLog log;
    log.handle_.reset(OpenLog(*path));
    struct stat info {};
    // The same refusals as a line's own open: no link, no other's file.
    if (!log.handle_.valid() || fstat(static_cast<int>(log.handle_.get()), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink > 1) {
      return std::nullopt;
    }
    return log;
  } catch (...) {
    return std::nullopt;
  }
}

void PreparedUserLog::Write(const char* bytes, size_t size) const noexcept {
  if (!handle_.valid()) return;
  ssize_t written;
  do {
    written = write(static_cast<int>(handle_.get()), bytes, size);
  } while (written < 0 && errno == EINTR);
}

bool AppendUserLogLine(const std::string& line) {
  try {
    const std::optional<std::string> path = UserLogPath();
    return path && Append(*path, UserLogRecord(line));
  } catch (...) {
    return false;
  }
}

}  // namespace platform

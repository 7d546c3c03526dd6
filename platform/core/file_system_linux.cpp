// SPDX-License-Identifier: AGPL-3.0-or-later
// Linux: the file system's calls that only Linux has: /proc's names for
// descriptors, statx's birth time, and files without a name (O_TMPFILE).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/internal/file_system_support.h"

namespace platform {

namespace {

constexpr char kDescriptors[] = "/proc/self/fd";

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) {
  return seconds * 1000000000 + nanoseconds + 1;
}

}  // namespace

std::string DescriptorName(intptr_t fd) {
  // Without /proc such a name opens nothing: the caller falls back on names.
  static const bool there = access(kDescriptors, X_OK) == 0;
  if (!there) return std::string();
  return std::string(kDescriptors) + "/" + std::to_string(fd);
}

std::optional<FileId> ExtendedIdAt(int fd, const std::string& path, bool follow, bool with_birth) {
#if defined(STATX_BTIME)
  const int flags = path.empty() ? AT_EMPTY_PATH : (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  struct statx extended;
  if (statx(fd, path.c_str(), flags, STATX_INO | STATX_CTIME | STATX_SIZE | STATX_BTIME,
            &extended) != 0) {
    return std::nullopt;
  }
  const auto device =
      static_cast<uint64_t>(makedev(extended.stx_dev_major, extended.stx_dev_minor));
  if ((extended.stx_mask & STATX_BTIME) != 0 && with_birth) {
    return FileId{device, static_cast<uint64_t>(extended.stx_ino),
                  Nanoseconds(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec)};
  }
  return FileId{device, static_cast<uint64_t>(extended.stx_ino), 0,
                Nanoseconds(extended.stx_ctime.tv_sec, extended.stx_ctime.tv_nsec),
                static_cast<uint64_t>(extended.stx_size)};
#else
  static_cast<void>(fd);
  static_cast<void>(path);
  static_cast<void>(follow);
  static_cast<void>(with_birth);
  errno = ENOSYS;
  return std::nullopt;
#endif
}

int OpenUnnamedFile(int folder) {
  // Reached only through a descriptor's name, so it needs /proc as well.
  if (DescriptorName(folder).empty()) return -1;
  return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool NameUnnamedFile(int file, int folder, const std::string& name) {
  const std::string from = DescriptorName(file);
  if (from.empty()) {
    errno = ENOENT;
    return false;
  }
  return linkat(AT_FDCWD, from.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::optional<std::string> RunningProgramPath() {
  std::vector<char> buffer(PATH_MAX);
  // readlink does not terminate what it writes.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace platform

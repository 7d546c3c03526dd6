// POSIX: file-system services on byte paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/file_system.h"
#include "platform/internal/platform_hooks.h"

namespace platform {

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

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

}  // namespace platform

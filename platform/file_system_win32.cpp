// Windows: file-system services on ANSI paths.
#include "platform/file_system.h"
#include "platform/internal/platform_hooks.h"
#include "platform/internal/win32_support.h"

namespace platform {

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool CreateOneDirectory(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromWin32(ERROR_PATH_NOT_FOUND));
    return false;
  }
  if (CreateDirectoryA(path.c_str(), nullptr) != FALSE) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteOneFile(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromWin32(ERROR_FILE_NOT_FOUND));
    return false;
  }
  if (DeleteFileA(path.c_str()) != FALSE) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

std::optional<std::string> ExecutablePath() {
  char buffer[MAX_PATH] = {};
  // A result equal to the buffer size means the path was cut short.
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::string(buffer, n);
}

}  // namespace platform

// Windows: file-system services on ANSI paths.
#include "platform/file_system.h"
#include "platform/win32_support.h"

namespace platform {

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool CreateOneDirectory(const std::string& path) {
  return !path.empty() && CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteOneFile(const std::string& path) {
  return !path.empty() && DeleteFileA(path.c_str()) != FALSE;
}

std::optional<std::string> ExecutablePath() {
  char buffer[MAX_PATH] = {};
  // A result equal to the buffer size means the path was cut short.
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::string(buffer, n);
}

}  // namespace platform

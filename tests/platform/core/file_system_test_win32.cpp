// SPDX-License-Identifier: AGPL-3.0-or-later
// What file_system_test asks of Windows that the platform layer does not
// offer: the 8.3 alias the system gives a long name, and the ANSI code
// page that names are read in.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/internal/win32_support.h"

namespace file_system_test {

// Declared again in file_system_test.cpp, which cannot include this
// file's system header.
std::optional<std::string> ShortPathOf(const std::string& path);
unsigned AnsiCodePage();
intptr_t OpenAsCrtWriter(const std::string& path, size_t bytes);
intptr_t OpenAsViewer(const std::string& path);
void CloseWriter(intptr_t writer);

unsigned AnsiCodePage() { return GetACP(); }

std::optional<std::string> ShortPathOf(const std::string& path) {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::nullopt;
  return std::string(buffer, length);
}

// Opens `path` as the C runtime's "wb" does (reading and writing shared,
// deletion not) and writes `bytes` bytes; -1 when it cannot.
intptr_t OpenAsCrtWriter(const std::string& path, size_t bytes) {
  const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) return -1;
  const std::string data(bytes, 'x');
  DWORD written = 0;
  if (WriteFile(writer, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) == FALSE ||
      written != data.size()) {
    CloseHandle(writer);
    return -1;
  }
  return reinterpret_cast<intptr_t>(writer);
}

// Makes and holds `path` as a viewer that shares nothing would; -1 when it
// cannot.
intptr_t OpenAsViewer(const std::string& path) {
  const HANDLE viewer = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return viewer == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(viewer);
}

void CloseWriter(intptr_t writer) { CloseHandle(reinterpret_cast<HANDLE>(writer)); }

}  // namespace file_system_test

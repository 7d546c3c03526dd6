// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the application is named after the executable's own file, as the
// framework names it, not after what the command line's first word says:
// whoever starts the process writes that word, and a CreateProcess caller
// may put anything there (or nothing).
#include <string>
#include <vector>

#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

std::string ApplicationFilePath(const std::vector<std::string>& args) {
  // Paths past MAX_PATH exist where long paths are enabled; a result that
  // fills the buffer may have been cut short, so the buffer grows.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) break;
    if (n < size) return MarkedAnsi(std::wstring_view(buffer.data(), n));
    if (size >= 32768) break;
    buffer.resize(size * 2);
  }
  return args.empty() ? std::string() : args[0];
}

}  // namespace platform

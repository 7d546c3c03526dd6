// SPDX-License-Identifier: AGPL-3.0-or-later
// A child for win32_platform_test: writes to the file that PEXA_PROBE_OUT names
// what the program makes of the command line it was started with, one
// argument a line as "<ours> <the C runtime's>" in hex, then the line
// "exe <the executable's path in hex>", or "exe -" when it cannot be had.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/file_system.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace {

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = text.empty() ? "." : "";
  for (const char c : text) {
    hex += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("PEXA_PROBE_OUT");
  if (path == nullptr) return 2;
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 2;
  const std::vector<std::string> ours = platform::CommandLineArguments();
  const size_t count = ours.size() > static_cast<size_t>(argc) ? ours.size() : argc;
  for (size_t i = 0; i < count; ++i) {
    const std::string mine = i < ours.size() ? ours[i] : "<none>";
    const std::string crt = i < static_cast<size_t>(argc) ? argv[i] : "<none>";
    std::fprintf(out, "%s %s\n", Hex(mine).c_str(), Hex(crt).c_str());
  }
  const auto exe = platform::ExecutablePath();
  std::fprintf(out, "exe %s\n", exe ? Hex(*exe).c_str() : "-");
  return std::fclose(out) == 0 ? 0 : 2;
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the spooler's own enumeration, at information level 2, wide:
// the ANSI call lists "\u015aciana" as "Sciana", the name of another printer.
#include "platform/spooler/spooler.h"

// clang-format off
#include "platform/internal/win32_support.h"
#include <winspool.h>
// clang-format on
#include "platform/internal/win32_text.h"

namespace platform {
namespace {

// Rounds of "printers were added between the size call and the fill call".
constexpr int kFillAttempts = 4;

// A character the code page cannot hold comes over as "?" (LostInCodePage),
// never as a look-alike.
std::string TextOf(const wchar_t* text) { return text != nullptr ? MarkedAnsi(text) : ""; }

}  // namespace

Expected<std::vector<SpoolerPrinter>> EnumLocalPrinters() {
  std::vector<SpoolerPrinter> printers;
  DWORD needed = 0;
  DWORD returned = 0;
  // The first call only learns the size; it fails with
  // ERROR_INSUFFICIENT_BUFFER unless there is nothing to list.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  if (needed == 0) return printers;
  for (int attempt = 0; attempt < kFillAttempts; ++attempt) {
    std::vector<BYTE> buffer(needed, 0);
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned) !=
        FALSE) {
      const auto* records = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      for (DWORD i = 0; i < returned; ++i) {
        printers.push_back({TextOf(records[i].pPrinterName), TextOf(records[i].pPortName),
                            TextOf(records[i].pDriverName)});
      }
      return printers;
    }
    const DWORD failure = GetLastError();
    // A printer added since the size call: `needed` holds the new size.
    if (failure != ERROR_INSUFFICIENT_BUFFER) {
      return Error::FromWin32(failure);
    }
  }
  return Error::FromWin32(ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace platform

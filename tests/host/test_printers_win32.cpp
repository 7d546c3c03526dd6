// SPDX-License-Identifier: AGPL-3.0-or-later
// Adds printers of the Quillora driver to the spooler of a Wine prefix, for
// the installer packages' checks: test_printers.exe NAME... Each printer
// prints to FILE:, with Wine's PostScript driver standing in for
// Quillora's. Exits 0 when every printer is there afterwards.
// clang-format off
#include <windows.h>
#include <winspool.h>
// clang-format on

#include <cstdio>
#include <string>

namespace {

#if defined(_WIN64)
constexpr char kDriverEnvironment[] = "Windows x64";
#else
constexpr char kDriverEnvironment[] = "Windows NT x86";
#endif

bool AddDriver() {
  std::string name = "Quillora";
  std::string environment = kDriverEnvironment;
  std::string file = "wineps.drv";
  DRIVER_INFO_3A info = {};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = environment.data();
  info.pDriverPath = file.data();
  info.pDataFile = file.data();
  info.pConfigFile = file.data();
  return AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&info),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY) != FALSE ||
         GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED ||
         AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES) !=
             FALSE;
}

bool AddQuilloraPrinter(const char* name) {
  std::string printer_name = name;
  std::string driver_name = "Quillora";
  std::string port = "FILE:";
  std::string processor = "WinPrint";
  std::string datatype = "RAW";
  PRINTER_INFO_2A info = {};
  info.pPrinterName = printer_name.data();
  info.pDriverName = driver_name.data();
  info.pPortName = port.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = datatype.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (printer == nullptr) return GetLastError() == ERROR_PRINTER_ALREADY_EXISTS;
  ClosePrinter(printer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: test_printers NAME...\n");
    return 2;
  }
  if (!AddDriver()) {
    std::fprintf(stderr, "test_printers: the driver cannot be added (%lu)\n", GetLastError());
    return 1;
  }
  int rc = 0;
  for (int i = 1; i < argc; ++i) {
    if (!AddQuilloraPrinter(argv[i])) {
      std::fprintf(stderr, "test_printers: %s cannot be added (%lu)\n", argv[i], GetLastError());
      rc = 1;
    }
  }
  return rc;
}

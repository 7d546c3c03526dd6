// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: printers in the spooler of the test's own Wine prefix.
#include <string>

// clang-format off
#include "platform/internal/win32_support.h"
#include <objbase.h>
#include <winspool.h>
// clang-format on

#include "support/test_host.h"

namespace testing_support {
namespace {

// Adds printers to the Windows spooler and deletes them when the host is destroyed. Unavailable()
// must be asked first, since the install methods do not check for Wine themselves. An install adds
// the driver, then converts both names to UTF-16 and creates a printer that uses it; successful
// names go into printers_ for the destructor.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Looks up the ProgID without creating the object, so success shows that the entry exists, not
// that the server loads.
bool ComponentRegistered() {
  CLSID clsid = {};
  return SUCCEEDED(CLSIDFromProgID(L"PexaPort.Port", &clsid));
}

// The spooler's name for the processor that this build's drivers run on.
#if defined(_WIN64)
constexpr char kDriverEnvironment[] = "Windows x64";
#else
constexpr char kDriverEnvironment[] = "Windows NT x86";
#endif

bool AddDriver(const std::string& driver) {
  std::string name = driver;
  std::string environment = kDriverEnvironment;
  std::string file = "wineps.drv";
  DRIVER_INFO_3A info = {};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = environment.data();
  info.pDriverPath = file.data();
  info.pDataFile = file.data();
  info.pConfigFile = file.data();
  // The order of the operands matters: GetLastError() must be read straight after the first call
  // fails. A driver that is already installed counts as success, so several printers can share
  // one; other failures lead to a second attempt without the directory flag.
  return AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&info),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY) != FALSE ||
         GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED ||
         AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES) !=
             FALSE;
}

}  // namespace

std::string TestHost::Unavailable() {
  // On a real Windows machine these tests would install printers.
  if (!UnderWine()) return "adds printers to the spooler: runs under Wine only";
  if (!ComponentRegistered()) return "the test port server is not registered in this prefix";
  return "";
}

TestHost::TestHost() = default;

TestHost::~TestHost() {
  for (std::wstring& name : printers_) {
    HANDLE printer = nullptr;
    // Deleting needs administer access, which a handle opened with default access may lack.
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(name.data(), &printer, &access) != FALSE) {
      DeletePrinter(printer);
      // DeletePrinter does not close the handle, so this is still needed.
      ClosePrinter(printer);
    }
  }
}

namespace {

std::wstring WideOf(const std::string& text, UINT code_page) {
  // One UTF-16 unit per input byte is enough for UTF-8: a two-byte letter needs one unit, a
  // four-byte character two. The resize then trims to the count returned, which is 0 for empty
  // input or a failed conversion.
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(code_page, 0, text.data(),
                                                      static_cast<int>(text.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

}  // namespace

// Wide, so that a name the code page cannot hold can be made too.
bool TestHost::AddPrinter(std::wstring name, std::wstring driver_name) {
  std::wstring port = L"FILE:";
  std::wstring processor = L"WinPrint";
  std::wstring datatype = L"RAW";
  PRINTER_INFO_2W info = {};
  info.pPrinterName = name.data();
  info.pDriverName = driver_name.data();
  info.pPortName = port.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = datatype.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (printer == nullptr) return false;
  ClosePrinter(printer);
  // Moved only now, because info.pPrinterName points into this string during the call.
  printers_.push_back(std::move(name));
  return true;
}

bool TestHost::InstallPrinter(const std::string& name, const std::string& driver) {
  return AddDriver(driver) && AddPrinter(WideOf(name, CP_ACP), WideOf(driver, CP_ACP));
}

bool TestHost::InstallPrinterUtf8(const std::string& name, const std::string& driver) {
  return AddDriver(driver) && AddPrinter(WideOf(name, CP_UTF8), WideOf(driver, CP_UTF8));
}

// Nothing to write here: Unavailable() has already checked for the registration.
bool TestHost::RegisterComponent(const std::string&) { return true; }

}  // namespace testing_support

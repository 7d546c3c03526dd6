// SPDX-License-Identifier: AGPL-3.0-or-later
// A print host for the host tests: a spooler that holds the printers a test
// adds, and the test port component registered as "PexaPort.Port".
//   POSIX: a private CUPS scheduler (one per test process, started on first
//   use, as root), queues made with lpadmin from a PPD whose *NickName is
//   the driver, and the test module registered in the registry sandbox.
//   Windows: printers added to the spooler with AddPrinterDriverExA and
//   AddPrinterA (only under Wine, whose prefix is the test's own), and the
//   test COM server, which scripts/test.sh registers in that prefix.
#ifndef TESTS_SUPPORT_TEST_HOST_H_
#define TESTS_SUPPORT_TEST_HOST_H_

#include <string>
#include <vector>

namespace testing_support {

class TestHost {
 public:
  // "" when this machine can be a print host for tests; otherwise why not.
  static std::string Unavailable();

  TestHost();
  // Removes the printers it added.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool InstallPrinter(const std::string& name, const std::string& driver);
  // The same for a name given in UTF-8, which on Windows need not be one
  // that the code page holds (the spooler takes it wide).
  bool InstallPrinterUtf8(const std::string& name, const std::string& driver);
  // Registers the test port component, the module at `module_path`, in the
  // registry the program reads now (POSIX); Windows' is registered already.
  bool RegisterComponent(const std::string& module_path);

 private:
#if defined(_WIN32)
  bool AddPrinter(std::wstring name, std::wstring driver_name);
  std::vector<std::wstring> printers_;  // by their UTF-16 names
#else
  std::vector<std::string> printers_;
#endif
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_HOST_H_

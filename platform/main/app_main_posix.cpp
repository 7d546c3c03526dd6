// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the process entry point that drives the application object.
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
  // Text is 8-bit text in the user's code page: its character classes decide
  // how text is scanned. Only those: the interpreter library runs in this
  // process, and a locale's number format must not reach its output.
  const char* chosen = std::setlocale(LC_CTYPE, "");
  // The C locale's ASCII cannot hold most names that users give printers
  // and folders; its text is taken as UTF-8, as most of the system's tools
  // now take it. Where C.UTF-8 is missing, component text still does so.
  if (chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 1;
  try {
    return platform::RunApplication(*app, std::vector<std::string>(argv, argv + argc));
  } catch (...) {
    return 1;
  }
}

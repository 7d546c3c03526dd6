// POSIX: the process entry point that drives the application object.
#include <clocale>
#include <string>
#include <vector>

#include "platform/application.h"

int main(int argc, char** argv) {
  // Text is 8-bit text in the user's code page: its character classes decide
  // how text is scanned. Only those: the interpreter library runs in this
  // process, and a locale's number format must not reach its output.
  std::setlocale(LC_CTYPE, "");
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 1;
  try {
    return platform::RunApplication(*app, std::vector<std::string>(argv, argv + argc));
  } catch (...) {
    return 1;
  }
}

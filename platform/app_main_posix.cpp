// POSIX: the process entry point that drives the application object.
#include <clocale>
#include <string>
#include <vector>

#include "platform/application.h"

int main(int argc, char** argv) {
  // Text is 8-bit text in the user's code page, as the program expects.
  std::setlocale(LC_ALL, "");
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 1;
  try {
    return platform::RunApplication(*app, std::vector<std::string>(argv, argv + argc));
  } catch (...) {
    return 1;
  }
}

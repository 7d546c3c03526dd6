// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the GUI-subsystem entry point that drives the application object.
#include <string>
#include <vector>

#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"
#include "platform/ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // No fault dialog, no "insert a disk" box: whatever happens, a run waits
  // for no click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 1;
  // Not the CRT's ANSI __argv, whose best fit would hand us a look-alike
  // of a folder the code page cannot hold.
  std::vector<std::string> args = platform::CommandLineArguments();
  try {
    return platform::RunApplication(*app, args);
  } catch (...) {
    return 1;
  }
}

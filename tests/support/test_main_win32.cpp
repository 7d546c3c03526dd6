// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the test entry point. No error dialog may wait for a click in a
// headless run, and the program's log goes to a folder of the test run's
// own, never the user's.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/user_log.h"
#include "platform/internal/win32_support.h"

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  char temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof(temp), temp);
  std::string state;
  if (length > 0 && length < sizeof(temp)) {
    state = std::string(temp) + "pexa-test-state-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(state.c_str(), nullptr);
    platform::SetUserStateFolderForTesting(state);
  }
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!state.empty()) {
    platform::SetUserStateFolderForTesting(std::nullopt);
    // The log and its one old copy; nothing else is made there.
    for (const char* name : {"\\PexaPluginPdfToImage.log", "\\PexaPluginPdfToImage.log.1"}) {
      DeleteFileA((state + name).c_str());
    }
    RemoveDirectoryA(state.c_str());
  }
  return result;
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// Saves one printer's settings over and over, checking after each save that
// the store still reads. tests/settings/concurrent_writers_test.cpp runs two
// of these at once against one printer.
//
//   settings_writer PRINTER COUNT USE_OTHER_FOLDER OTHER_FOLDER [READY GO]
//
// With READY and GO, the writer creates the file READY and waits for GO to
// appear before its first save, so that both writers start together.
// Exit status: 0 done, 2 bad arguments, 3 the settings read back empty,
// 4 GO never appeared.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/core/file_system.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

namespace {

constexpr auto kGateWait = std::chrono::seconds(120);

bool WaitForGate(const std::string& ready, const std::string& go) {
  std::ofstream(ready) << "ready\n";
  const auto deadline = std::chrono::steady_clock::now() + kGateWait;
  while (!platform::PathExists(go)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) return 2;
  testing_support::JoinRegistrySandbox();
  const std::string printer = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  settings::PluginSettings settings;
  settings.useOtherFolder = std::string(argv[3]) != "0";
  settings.otherFolder = argv[4];
  if (count <= 0 || settings.otherFolder.empty()) return 2;
  if (argc == 7 && !WaitForGate(argv[5], argv[6])) return 4;

  for (long i = 0; i < count; ++i) {
    if (!settings::SavePluginSettings(printer, settings)) return 5;
    // Both writers save a non-empty folder, so an empty one means the store
    // could not be read, or lost the value.
    const auto read = settings::ReadPluginSettings(printer);
    if (!read || read->otherFolder.empty()) return 3;
  }
  return 0;
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the test entry point, in the user's character classes as the
// program's own entry point sets them, and with the program's log in a
// folder of the test run's own, never the developer's (the programs that a
// test starts inherit it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::string state = "/tmp/pexa-test-state-XXXXXX";
  const bool made = mkdtemp(state.data()) != nullptr;
  if (made) setenv("XDG_STATE_HOME", state.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  if (made) std::filesystem::remove_all(state, ec);
  return result;
}

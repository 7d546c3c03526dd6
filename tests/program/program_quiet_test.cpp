// SPDX-License-Identifier: AGPL-3.0-or-later
// The built program run by an installer (/QUIET): a road's message, which
// would wait for a click, lands in the user's log instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_fixture.h"
#include "support/test_support.h"

using program_testing::kProgramPath;
using program_testing::ProcessResult;
using program_testing::RunProcess;
using testing_support::ReadFileBytes;
using testing_support::RegistrySandbox;
using testing_support::TempDir;

// No port component is registered in the sandbox: each road meets
// "Cannot load PexaPort". Without a display the box's stand-in is standard
// error, which shows whether a box would have waited.
TEST(ProgramTest, QuietRoadsWriteTheirMessageToTheUserLogAndShowNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {
      {"install", {"/INSTALL"}, true},
      {"quiet install", {"/INSTALL", "/DIRINSTALL=C:\\Program Files\\P\\.", "/QUIET"}, false},
      {"quiet first, lower case", {"/quiet", "/REMOVE"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox registry;
    TempDir state;
    std::vector<std::string> args{kProgramPath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunProcess(args, {{"XDG_STATE_HOME", state.path()},
                                                {"QT_QPA_PLATFORM", ""},
                                                {"DISPLAY", ""},
                                                {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.exited && run.exitCode == 0) << run.exitCode << " " << run.signal;
    const bool on_screen = run.err.find("Cannot load PexaPort") != std::string::npos;
    EXPECT_EQ(on_screen, c.shown) << run.err;
    const std::string log = ReadFileBytes(state.path() + "/pexa/PexaPluginPdfToImage.log");
    EXPECT_EQ(log.find("message: Cannot load PexaPort") != std::string::npos, !c.shown) << log;
  }
}

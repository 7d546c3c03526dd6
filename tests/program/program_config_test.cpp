// SPDX-License-Identifier: AGPL-3.0-or-later
// The built program started with /CONFIG, as a child process the way the
// printer host starts it.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/registry.h"
#include "program/program_fixture.h"
#include "support/test_support.h"

using program_testing::kProgramPath;
using program_testing::ProcessResult;
using program_testing::RunProcess;
using testing_support::RegistrySandbox;

// Without a display, /CONFIG cannot show its dialog: it says so in one line
// and ends in order, and no toolkit ends the process for want of one.
TEST(ProgramTest, ConfigWithoutADisplaySaysSoInOneLineAndWritesNothing) {
  RegistrySandbox registry;
  const ProcessResult run =
      RunProcess({kProgramPath, "/CONFIG", "/PRINTER=Office"},
                 {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("/CONFIG cannot show its dialog: no display can be reached"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
  EXPECT_FALSE(
      platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser,
                                  "Software\\Corvane\\Quillora\\PdfToImagePlugin\\Office"));
}

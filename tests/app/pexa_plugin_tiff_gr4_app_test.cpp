// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app/pexa_plugin_tiff_gr4_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/file_system.h"
#include "platform/ui/ui_startup.h"
#include "support/message_sink.h"
#include "support/test_support.h"

namespace {

using testing_support::TakeShownMessages;

// The messages' caption, the program's name: Windows takes it from the
// executable's own file (this test program's), POSIX from the first argument.
std::string Caption() {
  if (platform::PathSeparator() == '/') return "PexaPluginPdfToImage";
  return PEXA_TEST_PROGRAM_NAME;
}

class CountingApp : public CPexaPluginTiffGr4App {
 public:
  int ExitInstance() override {
    ++exits;
    return CPexaPluginTiffGr4App::ExitInstance();
  }
  int exits = 0;
};

class AppRun : public testing::Test {
 protected:
  void SetUp() override { TakeShownMessages(); }

  // Runs the whole program in-process. Only the conversion road leaves a
  // trace without a host: it creates the job folder as its output folder.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\Quillora\\plugins\\PexaPluginPdfToImage.exe");
    CountingApp app;
    const int status = platform::RunApplication(app, args);
    exits = app.exits;
    return status;
  }

  testing_support::RegistrySandbox registry_;
  testing_support::TempDir temp_;
  int exits = 0;
};

TEST_F(AppRun, EachModeRunsOnlyItsOwnRoad) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool converts;
    std::vector<std::string> messages;
  };
  // No port component here (the Windows test prefix has one registered,
  // told to make no object): the install and remove roads stop at their
  // first step, with its message.
  testing_support::ScopedEnvironment env;
  env.Set("PEXA_TEST_PORT_FAIL", "create");
  const std::vector<std::string> no_port = {Caption() + "|Cannot load PexaPort|48"};
  const Case cases[] = {
      {"no mode option", {}, true, {}},
      {"configure", {"/CONFIG"}, false, {}},
      {"install", {"/INSTALL"}, false, no_port},
      {"remove", {"/REMOVE"}, false, no_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = temp_.Join(std::string("job-") + c.name);
    std::vector<std::string> args = {"/FOLDER=" + job, "/PRINTER=P"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(platform::PathExists(job), c.converts);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(TakeShownMessages(), c.messages);
  }
}

TEST_F(AppRun, OleFailureShowsOneStopMessageAndRunsNoRoad) {
  const platform::ScopedOleStartup failing([] { return false; });
  for (const char* mode : {"/CONFIG", "/PRINTER=P"}) {
    SCOPED_TRACE(mode);
    const std::string job = temp_.Join("job");
    Run({mode, "/FOLDER=" + job});
    EXPECT_FALSE(platform::PathExists(job));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{Caption() + "|OLE init failed|16"});
  }
}

// A conversion maps no library that only another road needs: libcups (and
// the twenty-odd libraries it brings) is loaded by the spooler on first
// use, Qt by the dialog and the message box.
TEST_F(AppRun, AConversionMapsNoSpoolerOrToolkitLibrary) {
  const std::string maps_before = testing_support::ReadFileBytes("/proc/self/maps");
  if (maps_before.empty()) GTEST_SKIP() << "no /proc/self/maps here";
  for (const char* library : {"libcups", "libQt6"}) {
    ASSERT_EQ(maps_before.find(library), std::string::npos) << library << " mapped at start";
  }
  Run({"/PRINTER=P", "/FOLDER=" + temp_.Join("job"), "/FILES=a.pdf"});
  const std::string maps_after = testing_support::ReadFileBytes("/proc/self/maps");
  for (const char* library : {"libcups", "libQt6"}) {
    EXPECT_EQ(maps_after.find(library), std::string::npos) << library;
  }
}

}  // namespace

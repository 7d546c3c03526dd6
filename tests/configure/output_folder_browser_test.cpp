// SPDX-License-Identifier: AGPL-3.0-or-later
// ResolveChosenFolder with real shortcuts: shell links made by IShellLinkA
// under Wine, symbolic links on POSIX.
#include "configure/output_folder_browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/file_system.h"
#include "platform/ui/ui_startup.h"
#include "shell_link.h"
#include "support/test_support.h"

namespace configure {

namespace {

namespace fs = std::filesystem;

class BrowserTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::StartOle()); }
  void TearDown() override { platform::StopOle(); }

  // What the browser offers for `folder`, chosen as the shell gives it.
  static std::string Resolve(const std::string& folder) {
    const platform::ShellItem item = platform::ShellItemFromPath(folder);
    EXPECT_TRUE(item) << folder;
    return ResolveChosenFolder(item);
  }

  std::string Make(const std::string& name) {
    const std::string path = temp_.Join(name);
    fs::create_directories(path);
    return path;
  }

  testing_support::TempDir temp_;
};

TEST_F(BrowserTest, AFolderIsOfferedAsItsOwnPathUnlessItsShortcutLeadsElsewhere) {
  const std::string target = Make("target folder");
  const std::string file = temp_.Join("target.txt");
  ASSERT_TRUE(testing_support::WriteFileBytes(file, "x"));
  const char sep = platform::PathSeparator();
  struct Case {
    const char* name;
    std::string shortcut_to;  // "" none; "<plain>" a plain file named target.lnk
    std::string offered;      // "" for the folder's own path
  };
  const Case cases[] = {
      {"no shortcut", "", ""},
      {"a shortcut to a folder", target, target},
      {"a shortcut to a file", file, file},
      {"a file named target.lnk that is no shortcut", "<plain>", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chosen = Make("chosen" + std::to_string(n++));
    const std::string link = chosen + sep + "target.lnk";
    if (c.shortcut_to == "<plain>") {
      ASSERT_TRUE(testing_support::WriteFileBytes(link, "no link"));
    } else if (!c.shortcut_to.empty()) {
      ASSERT_TRUE(MakeShortcut(link, c.shortcut_to));
    }
    EXPECT_EQ(Resolve(chosen), c.offered.empty() ? chosen : c.offered);
  }
}

// A symbolic link is POSIX's shortcut: relative and dangling ones too.
TEST_F(BrowserTest, APosixShortcutsTargetIsMadeAbsolute) {
  if (platform::PathSeparator() != '/') GTEST_SKIP() << "shell links have no relative form";
  const std::string chosen = Make("chosen");
  ASSERT_TRUE(MakeShortcut(chosen + "/target.lnk", "../elsewhere/out"));
  EXPECT_EQ(Resolve(chosen), temp_.Join("elsewhere/out")) << "dangling, and relative";
}

}  // namespace

}  // namespace configure

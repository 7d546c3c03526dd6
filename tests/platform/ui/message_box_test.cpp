// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's message box in its real toolkit: Qt's box on POSIX
// (offscreen here), shown and dismissed inside its own loop.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include "platform/core/file_system.h"
#include "platform/ui/application.h"
#include "support/test_support.h"

namespace {

TEST(MessageBoxTest, AQtBoxIsShownAndDismissed) {
  if (platform::PathSeparator() != '/') GTEST_SKIP() << "Windows' box is tested through the sink";
  testing_support::ScopedEnvironment env;
  env.Set("QT_QPA_PLATFORM", "offscreen");
  int shown = 0;
  {
    const platform::ScopedMessageShownStep dismiss([&shown](void* box) {
      ++shown;
      platform::DismissMessageForTesting(box);
    });
    platform::Application app;  // the caption: the program's name
    platform::ShowAppMessage("Cannot load PexaPort");
    platform::ShowAppMessage("OLE init failed", platform::kIconStop);
  }
  EXPECT_EQ(shown, 2);
}

}  // namespace

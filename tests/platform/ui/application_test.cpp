// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's name, which captions its message boxes: Windows takes it
// from the executable's own file, as the framework does, whatever the
// command line's first word says; POSIX from that first word.
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/file_system.h"
#include "platform/ui/message_box.h"
#include "support/message_sink.h"

namespace {

using testing_support::TakeShownMessages;

class MessageApp : public platform::Application {
 public:
  bool InitInstance() override {
    platform::ShowAppMessage("Cannot load PexaPort");
    return true;
  }
};

TEST(ApplicationTest, MessageCaptionIsTheProgramsName) {
  const bool windows = platform::PathSeparator() == '\\';
  struct Case {
    std::vector<std::string> args;
    const char* posix_name;
  };
  const Case cases[] = {
      {{"C:\\Quillora\\plugins\\PexaPluginPdfToImage.exe", "/PRINTER=P"}, "PexaPluginPdfToImage"},
      {{"/opt/quillora/plugins/PexaPluginPdfToImage"}, "PexaPluginPdfToImage"},
      // What a CreateProcess caller may write as the first word: a name
      // without extension, another program's name, a name with a dot, none.
      {{"pexa"}, "pexa"},
      {{"Other.exe", "/INSTALL"}, "Other"},
      {{"plugins\\Pexa.v2.exe"}, "Pexa.v2"},
      {{""}, ""},
      {{}, ""},
  };
  TakeShownMessages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : "first: " + c.args[0]);
    MessageApp app;
    platform::RunApplication(app, c.args);
    const std::string name = windows ? PEXA_TEST_PROGRAM_NAME : c.posix_name;
    EXPECT_EQ(app.AppName(), name);
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{name + "|Cannot load PexaPort|48"});
  }
}

}  // namespace

// Windows: the test entry point. No error dialog may wait for a click in a
// headless run.
#include <gtest/gtest.h>

#include <string>

#include "platform/message_box.h"
#include "platform/win32_support.h"
#include "support/test_support.h"

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  platform::SetMessageSinkForTesting(testing_support::RecordShownMessage);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

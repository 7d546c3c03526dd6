// POSIX: the test entry point.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/message_box.h"
#include "support/test_support.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  platform::SetMessageSinkForTesting(testing_support::RecordShownMessage);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

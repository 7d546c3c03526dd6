// POSIX: the test entry point.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/message_box.h"

namespace testing_support {
void RecordShownMessage(const std::string& caption, const std::string& text,
                        unsigned icon);
}

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  platform::SetMessageSinkForTesting(testing_support::RecordShownMessage);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

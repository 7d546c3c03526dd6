// POSIX: the test entry point, in the user's character classes as the
// program's own entry point sets them.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

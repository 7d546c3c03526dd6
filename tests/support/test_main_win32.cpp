// Windows: the test entry point. No error dialog may wait for a click in a
// headless run.
#include <gtest/gtest.h>

#include "platform/internal/win32_support.h"

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace {

std::string OwnModulePath() {
  return testing_support::TestBinaryDir() + platform::PathSeparator() + PEXA_OWN_MODULE_FILE;
}

// A module answers for its own exports only, as GetProcAddress does; the
// dynamic linker's lookup would also find what its dependencies export.
TEST(DynamicLibraryTest, AModuleAnswersForItsOwnExportsOnly) {
  platform::ModuleHandle module = platform::LoadModule(OwnModulePath());
  ASSERT_NE(module, nullptr);
  using Fn = int (*)();
  const auto own = platform::FindModuleFunction<Fn>(module, "pexa_own_function");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own(), 8);  // the dependency is really loaded and bound
  EXPECT_EQ(platform::FindModuleSymbol(module, "pexa_dependency_function"), nullptr);
  EXPECT_EQ(platform::FindModuleSymbol(module, "malloc"), nullptr);
  EXPECT_EQ(platform::FindModuleSymbol(module, "no_such_function"), nullptr);
  platform::FreeModule(module);
}

TEST(DynamicLibraryTest, AFailedLoadSaysWhy) {
  testing_support::TempDir temp;
  const std::string not_a_library = temp.Join("junk.dll");
  ASSERT_TRUE(testing_support::WriteFileBytes(not_a_library, "not a library"));
  for (const std::string& path : {std::string(), temp.Join("missing.dll"), not_a_library}) {
    SCOPED_TRACE(path);
    platform::Error error;
    EXPECT_EQ(platform::LoadModule(path, &error), nullptr);
    EXPECT_TRUE(error.IsSet());
    EXPECT_FALSE(error.Describe().empty());
  }
}

}  // namespace

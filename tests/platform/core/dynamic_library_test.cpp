// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/dynamic_library.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/core/file_system.h"
#include "support/test_support.h"

namespace {

std::string OwnModulePath() {
  return testing_support::TestBinaryDir() + platform::PathSeparator() + PEXA_OWN_MODULE_FILE;
}

// A module answers for its own exports only, as GetProcAddress does; the
// dynamic linker's lookup would also find what its dependencies export.
TEST(DynamicLibraryTest, AModuleAnswersForItsOwnExportsOnly) {
  const auto module = platform::Module::Load(OwnModulePath());
  ASSERT_TRUE(module.has_value());
  using Fn = int (*)();
  const auto own = module->Function<Fn>("pexa_own_function");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own(), 8);  // the dependency is really loaded and bound
  EXPECT_EQ(module->Symbol("pexa_dependency_function"), nullptr);
  EXPECT_EQ(module->Symbol("malloc"), nullptr);
  EXPECT_EQ(module->Symbol("no_such_function"), nullptr);
}

// The owner moves, and the library stays loaded until its last owner goes.
TEST(DynamicLibraryTest, AMovedModuleStaysLoadedWithItsNewOwner) {
  std::optional<platform::Module> first = platform::Module::Load(OwnModulePath()).ToOptional();
  ASSERT_TRUE(first.has_value());
  platform::Module second = std::move(*first);
  EXPECT_EQ(first->Symbol("pexa_own_function"), nullptr) << "the moved-from owner holds nothing";
  first.reset();
  using Fn = int (*)();
  const auto own = second.Function<Fn>("pexa_own_function");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own(), 8);
}

TEST(DynamicLibraryTest, AFailedLoadSaysWhy) {
  testing_support::TempDir temp;
  const std::string not_a_library = temp.Join("junk.dll");
  ASSERT_TRUE(testing_support::WriteFileBytes(not_a_library, "not a library"));
  for (const std::string& path : {std::string(), temp.Join("missing.dll"), not_a_library}) {
    SCOPED_TRACE(path);
    const auto module = platform::Module::Load(path);
    ASSERT_FALSE(module.has_value());
    EXPECT_TRUE(module.error().IsSet());
    EXPECT_FALSE(module.error().Describe().empty());
  }
}

}  // namespace

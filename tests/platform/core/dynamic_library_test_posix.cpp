// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: a released module goes, while the libraries it needs stay for the
// next load of it (dynamic_library_posix.cpp).
#include <gtest/gtest.h>
#include <link.h>

#include <optional>
#include <string>

#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "support/test_support.h"

namespace {

// Whether an object whose file name is `name` is mapped into the process.
bool IsMapped(const std::string& name) {
  struct Search {
    std::string suffix;
    bool found = false;
  } search{"/" + name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (path.size() >= wanted->suffix.size() &&
            path.compare(path.size() - wanted->suffix.size(), std::string::npos, wanted->suffix) ==
                0) {
          wanted->found = true;
        }
        return 0;
      },
      &search);
  return search.found;
}

TEST(DynamicLibraryPosixTest, AReleasedModuleGoesAndTheLibrariesItNeedsStay) {
  const std::string own =
      testing_support::TestBinaryDir() + platform::PathSeparator() + PEXA_OWN_MODULE_FILE;
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    std::optional<platform::Module> module = platform::Module::Load(own).ToOptional();
    ASSERT_TRUE(module.has_value());
    EXPECT_TRUE(IsMapped(PEXA_OWN_MODULE_FILE));
    module.reset();
    EXPECT_FALSE(IsMapped(PEXA_OWN_MODULE_FILE)) << "the next load starts it afresh";
    EXPECT_TRUE(IsMapped(PEXA_DEPENDENCY_MODULE_FILE));
  }
}

}  // namespace

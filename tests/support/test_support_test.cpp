// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// A sandbox sees nothing of the registry outside it, and nothing written in
// it survives it, whether sandboxes follow or nest.
TEST(RegistrySandboxTest, KeepsEveryChangeInsideAndSeesNothingOutside) {
  // Its key lies outside the inner sandbox, so it shows both what the inner one must hide and what
  // must come back.
  testing_support::RegistrySandbox outer;
  ASSERT_TRUE(RegistryKey::Create(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Outer"));
  {
    testing_support::RegistrySandbox inner;
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Outer"));
    // Both roots are written, because each is redirected or stored separately and could leak
    // separately.
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::kLocalMachine, "SOFTWARE\\PexaTest\\Inner"));
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Inner"));
  }
  // The inner destructor has run: the outer store must be active again with its key intact, and
  // neither inner key may appear in it.
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Outer"));
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kLocalMachine, "SOFTWARE\\PexaTest\\Inner"));
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Inner"));
}

TEST(ScopedEnvironmentTest, PutsEveryVariableBackAsItWas) {
  const char* kSet = "PEXA_TEST_SCOPED_SET";
  const char* kUnset = "PEXA_TEST_SCOPED_UNSET";
  // Fixes both starting states, one variable absent and one present, whatever the test run
  // inherited.
  platform::UnsetEnvironmentValue(kSet);
  platform::SetEnvironmentValue(kUnset, "before");
  {
    testing_support::ScopedEnvironment env;
    env.Set(kSet, "one");
    // The second Set saves "one". Undone newest first, the variable returns to "one" and is then
    // removed; in the opposite order "one" would remain.
    env.Set(kSet, "two");
    env.Unset(kUnset);
    EXPECT_EQ(platform::GetEnvironmentValue(kSet), "two");
    // Unset must make the variable absent, not empty.
    EXPECT_FALSE(platform::GetEnvironmentValue(kUnset));
  }
  EXPECT_FALSE(platform::GetEnvironmentValue(kSet));
  EXPECT_EQ(platform::GetEnvironmentValue(kUnset), "before");
  // Set by the test itself outside the scope, so no destructor clears it.
  platform::UnsetEnvironmentValue(kUnset);
}

}  // namespace

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

// As Windows expands a REG_EXPAND_SZ value: a set name is replaced, and
// everything else, an unknown name's signs included, stays as it stood.
TEST(ExpandEnvironmentText, ReplacesSetNamesAndKeepsEverythingElse) {
  testing_support::ScopedEnvironment env;
  env.Set("PEXA_A", "alpha");
  env.Set("PEXA_B", "b%B");
  env.Unset("PEXA_UNSET");
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%PEXA_A%", "alpha"},
      {"x%PEXA_A%y%PEXA_A%z", "xalphayalphaz"},
      {"%PEXA_B%%PEXA_A%", "b%Balpha"},  // a value is not expanded again
      {"%PEXA_UNSET%", "%PEXA_UNSET%"},
      {"%PEXA_UNSET%PEXA_A%", "%PEXA_UNSETalpha"},  // its closing sign opens the next
      {"100%", "100%"},
      {"%%", "%%"},
      {"%PEXA_A", "%PEXA_A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ExpandEnvironmentText(c.text), c.expanded) << c.text;
  }
}

TEST(ScopedEnvironmentValue, PutsBackWhatWasThereOrNothing) {
  testing_support::ScopedEnvironment env;
  env.Set("PEXA_SET", "before");
  env.Unset("PEXA_UNSET");
  {
    const platform::ScopedEnvironmentValue set("PEXA_SET", "during");
    const platform::ScopedEnvironmentValue unset("PEXA_UNSET", "during");
    EXPECT_EQ(platform::GetEnvironmentValue("PEXA_SET"), "during");
    EXPECT_EQ(platform::GetEnvironmentValue("PEXA_UNSET"), "during");
  }
  EXPECT_EQ(platform::GetEnvironmentValue("PEXA_SET"), "before");
  EXPECT_EQ(platform::GetEnvironmentValue("PEXA_UNSET"), std::nullopt);
}

}  // namespace

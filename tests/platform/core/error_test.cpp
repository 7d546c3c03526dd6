// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/core/file_system.h"
#include "support/test_support.h"

namespace {

// What a user would read in "Failed: <printer> - <description>".
void ExpectReadableDescription(const platform::Error& error) {
  // A fatal failure here returns from this helper only, so the calling test goes on to its next
  // check.
  ASSERT_TRUE(error.IsSet());
  const std::string text = error.Describe();
  EXPECT_FALSE(text.empty());
  // System messages can end in a line break, as those of FormatMessage on Windows do, and that
  // would split the one-line message.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ') << text;
}

TEST(ErrorTest, FileSystemFailuresKeepTheSystemsCause) {
  testing_support::TempDir temp;
  // The folder is already there, so making it again has to fail.
  const auto made = platform::CreateOneDirectory(temp.path());
  ASSERT_FALSE(made);
  const platform::Error& exists = made.error();
  ExpectReadableDescription(exists);

  const auto deleted = platform::DeleteOneFile(temp.Join("missing.ini"));
  ASSERT_FALSE(deleted);
  const platform::Error& missing = deleted.error();
  ExpectReadableDescription(missing);
  // Two different causes read differently.
  EXPECT_NE(exists.Describe(), missing.Describe());
  // Both failures are of one kind, so the differing texts above come from the cause each error
  // carries.
  EXPECT_EQ(exists.kind(), missing.kind());

  // The same call with a free name succeeds, which shows that the first failure was about the
  // taken name and not about the parent folder.
  EXPECT_TRUE(platform::CreateOneDirectory(temp.Join("new")));
}

TEST(ErrorTest, EveryKindDescribesItself) {
  // The checks after the loop pick entries 3 and 4 by index, so new entries belong at the end.
  const platform::Error errors[] = {
      platform::Error::FromErrno(2),
      platform::Error::FromWin32(5),
      platform::Error::FromHresult(static_cast<int32_t>(0x80004005u)),
      platform::Error::FromText("the scheduler is not running"),
      platform::Error::Corrupt("file is not a database"),
  };
  for (const auto& error : errors) ExpectReadableDescription(error);
  EXPECT_EQ(errors[3].Describe(), "the scheduler is not running");
  EXPECT_EQ(errors[4].Describe(), "file is not a database");
}

// A tool that names the cause as the system would picks its words by these.
TEST(ErrorTest, EachCauseIsToldApart) {
  struct Case {
    const char* name;
    platform::Error error;
    // The rows below fill these flags by position, and at most one is true in each.
    bool not_found, denied, corrupt, busy;
  };
  // EACCES and EPERM both count as denied. "no such table" sets no flag, since a text error is not
  // classified by its wording.
  const Case cases[] = {
      {"missing", platform::Error::FromErrno(ENOENT), true, false, false, false},
      {"no rights", platform::Error::FromErrno(EACCES), false, true, false, false},
      {"not permitted", platform::Error::FromErrno(EPERM), false, true, false, false},
      {"held", platform::Error::FromErrno(EBUSY), false, false, false, true},
      {"damaged", platform::Error::Corrupt("file is not a database"), false, false, true, false},
      {"a folder", platform::Error::FromErrno(EISDIR), false, false, false, false},
      {"in words only", platform::Error::FromText("no such table"), false, false, false, false},
      {"none", platform::Error(), false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row asks all four questions, so a predicate that matches too much fails as well.
    EXPECT_EQ(c.error.IsNotFound(), c.not_found);
    EXPECT_EQ(c.error.IsAccessDenied(), c.denied);
    EXPECT_EQ(c.error.IsCorrupt(), c.corrupt);
    EXPECT_EQ(c.error.IsBusy(), c.busy);
  }
}

}  // namespace

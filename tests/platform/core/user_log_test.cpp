// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's log, written for real in a test's folder: on POSIX reached
// through XDG_STATE_HOME, under Wine through the test's folder override
// (Wine's shell reads local application data from its registry).
#include "platform/core/user_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/file_system.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr bool kPosix = !testing_support::kWindows;

class UserLogTest : public testing::Test {
 protected:
  void SetUp() override { PointAt(temp_.path()); }

  // Makes `folder` the user's state folder (local application data).
  void PointAt(const std::string& folder) {
    if (kPosix) {
      env_.Set("XDG_STATE_HOME", folder);
    } else {
      // The folder pointed at before goes back first, so that the test
      // main's own comes back at the end.
      user_state_.reset();
      user_state_.emplace(folder);
    }
    log_ = folder + (kPosix ? "/pexa/" : "\\Corvane\\Quillora\\") + platform::kUserLogFileName;
  }

  TempDir temp_;
  ScopedEnvironment env_;
  std::optional<platform::ScopedUserStateFolder> user_state_;
  std::string log_;
};

TEST_F(UserLogTest, AppendsWholeLinesToAPrivateFile) {
  EXPECT_EQ(platform::UserLogPath(), log_);
  EXPECT_TRUE(platform::AppendUserLogLine("first"));
  EXPECT_TRUE(platform::AppendUserLogLine("second\nthird\r\n"));
  EXPECT_TRUE(platform::AppendUserLogLine(""));
  EXPECT_EQ(ReadFileBytes(log_), "first\nsecond third  \n\n");
  if (kPosix) {
    EXPECT_EQ(fs::status(log_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(log_).parent_path()).permissions(), fs::perms::owner_all);
  }
}

// Names reach the log as the host gave them; no byte of one may act on the
// terminal that shows the log.
TEST_F(UserLogTest, ControlBytesAreWrittenAsText) {
  struct Case {
    const char* name;
    std::string line;
    std::string logged;
  };
  const Case cases[] = {
      {"a sequence that clears the line", "a\x1b[2K\x1b[1Gb.pdf", "a\\x1b[2K\\x1b[1Gb.pdf"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"tab, bell, backspace", "\t\a\b", "\\x09\\x07\\x08"},
      {"the last control byte, then a blank", "\x1f ", "\\x1f "},
      {"DEL", "x\x7f", "x\\x7f"},
      {"text past ASCII stays", "caf\xc3\xa9 \x9b", "caf\xc3\xa9 \x9b"},
      {"line breaks stay blanks", "a\r\nb", "a  b"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(platform::AppendUserLogLine(c.line));
    expected += c.logged + "\n";
  }
  EXPECT_EQ(ReadFileBytes(log_), expected);
}

TEST_F(UserLogTest, PathFollowsTheUsersFolders) {
  if (!kPosix) {
    const platform::ScopedUserStateFolder real_one(std::nullopt);
    const std::optional<std::string> path = platform::UserLogPath();
    ASSERT_TRUE(path);
    const std::string tail = std::string("\\Corvane\\Quillora\\") + platform::kUserLogFileName;
    EXPECT_GT(path->size(), tail.size() + 2);
    EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
    EXPECT_EQ(path->substr(path->size() - tail.size()), tail) << *path;
    return;
  }
  const std::string name = std::string("/pexa/") + platform::kUserLogFileName;
  struct Case {
    std::optional<std::string> state, home;
    std::string expected;  // "" for: the account's home folder from the user database
  };
  const Case cases[] = {
      {"/state/here", "/home/u", "/state/here" + name},
      // A relative XDG_STATE_HOME is to be ignored.
      {"state/here", "/home/u", "/home/u/.local/state" + name},
      {"", "/home/u", "/home/u/.local/state" + name},
      {std::nullopt, "/home/u", "/home/u/.local/state" + name},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "relative", ""},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    c.state ? env.Set("XDG_STATE_HOME", *c.state) : env.Unset("XDG_STATE_HOME");
    c.home ? env.Set("HOME", *c.home) : env.Unset("HOME");
    const std::optional<std::string> path = platform::UserLogPath();
    ASSERT_TRUE(path);
    if (!c.expected.empty()) {
      EXPECT_EQ(*path, c.expected);
    } else {
      const std::string tail = "/.local/state" + name;
      EXPECT_EQ(path->front(), '/') << *path;
      EXPECT_EQ(path->substr(path->size() - tail.size()), tail) << *path;
    }
  }
}

TEST_F(UserLogTest, RotatesAtTheLimitKeepingOneOldFile) {
  ASSERT_TRUE(platform::AppendUserLogLine("start"));
  const std::string almost_full(platform::kUserLogRotateBytes - 1, 'a');
  ASSERT_TRUE(WriteFileBytes(log_, almost_full));
  ASSERT_TRUE(WriteFileBytes(log_ + ".1", "older\n"));

  // Below the limit before the write: no rotation, even though it is
  // past it after.
  EXPECT_TRUE(platform::AppendUserLogLine("below"));
  EXPECT_EQ(ReadFileBytes(log_ + ".1"), "older\n");
  EXPECT_TRUE(platform::AppendUserLogLine("after"));
  EXPECT_TRUE(platform::AppendUserLogLine("again"));
  EXPECT_EQ(ReadFileBytes(log_), "after\nagain\n");
  EXPECT_EQ(ReadFileBytes(log_ + ".1"), almost_full + "below\n");
  if (kPosix) {
    EXPECT_EQ(fs::status(log_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Whatever keeps the full log from becoming the old one, every line still
// lands, and what stands at the old one's name stays as it is.
TEST_F(UserLogTest, ALogThatCannotRotateKeepsEveryLine) {
  ASSERT_TRUE(platform::AppendUserLogLine("start"));
  const std::string full(platform::kUserLogRotateBytes, 'a');
  const std::string old = log_ + ".1";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(nullptr, std::fclose);
  struct Case {
    const char* name;
    bool windows_only;
    std::function<void()> place;  // puts something at the old log's name
    std::function<void()> check;  // after the appends
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"a folder", false, [&] { fs::create_directories(old + (kPosix ? "/x" : "\\x")); },
       [&] { EXPECT_TRUE(fs::is_directory(old + (kPosix ? "/x" : "\\x"))); }, [] {}},
      // The C runtime opens a file without delete sharing, as another
      // program viewing the old log may.
      {"a file another program holds open", true,
       [&] {
         WriteFileBytes(old, "older\n");
         held.reset(std::fopen(old.c_str(), "rb"));
         ASSERT_NE(held, nullptr);
       },
       [&] { EXPECT_EQ(ReadFileBytes(old), "older\n"); }, [&] { held.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.windows_only && kPosix) continue;
    c.place();
    ASSERT_TRUE(WriteFileBytes(log_, full));
    EXPECT_TRUE(platform::AppendUserLogLine("after"));
    EXPECT_TRUE(platform::AppendUserLogLine("again"));
    EXPECT_EQ(ReadFileBytes(log_), full + "after\nagain\n");
    c.check();
    c.undo();
    std::error_code ec;
    fs::remove_all(old, ec);
  }
}

TEST_F(UserLogTest, WritesNothingThroughWhatIsNotAPlainFileOfOurs) {
  ASSERT_TRUE(platform::AppendUserLogLine("made the folders"));
  ASSERT_TRUE(platform::DeleteOneFile(log_));
  const std::string target = temp_.Join("target");
  struct Case {
    const char* name;
    bool posix_only;
    std::function<void()> place;  // puts something at the log's name
    std::function<void()> check;  // after the refused append
  };
  const Case cases[] = {
      {"a folder", false, [&] { fs::create_directory(log_); }, [] {}},
      {"a link to a file", true,
       [&] {
         WriteFileBytes(target, "kept\n");
         fs::create_symlink(target, log_);
       },
       [&] { EXPECT_EQ(ReadFileBytes(target), "kept\n"); }},
      {"a link to nothing", true, [&] { fs::create_symlink(target, log_); },
       [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(target))); }},
      // Another name of some file: writing would reach that file, and on
      // POSIX the log's mode would become its mode.
      {"a hard link to a file", false,
       [&] {
         WriteFileBytes(target, "kept\n");
         fs::permissions(target, fs::perms::owner_all | fs::perms::group_read,
                         fs::perm_options::replace);
         fs::create_hard_link(target, log_);
       },
       [&] {
         EXPECT_EQ(ReadFileBytes(target), "kept\n");
         if (kPosix) {
           EXPECT_EQ(fs::status(target).permissions(),
                     fs::perms::owner_all | fs::perms::group_read);
         }
       }},
#ifndef _WIN32
      {"a FIFO without a reader", true, [&] { ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0); }, [] {}},
      // Only root can give a file away.
      {"another user's file", true,
       [&] {
         WriteFileBytes(log_, "theirs\n");
         ASSERT_EQ(chown(log_.c_str(), 65534, 65534), 0);
       },
       [&] { EXPECT_EQ(ReadFileBytes(log_), "theirs\n"); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posix_only && !kPosix) continue;
#ifndef _WIN32
    if (std::string(c.name) == "another user's file" && geteuid() != 0) continue;
#endif
    c.place();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::AppendUserLogLine("must not land"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    c.check();
    std::error_code ec;
    fs::remove_all(log_, ec);
    fs::remove(target, ec);
  }
}

#ifndef _WIN32
// A FIFO with a reader opens at once for writing; the write must still not
// happen, and nothing may wait for the reader.
TEST_F(UserLogTest, AFifoWithAReaderGetsNothing) {
  ASSERT_TRUE(platform::AppendUserLogLine("made the folders"));
  ASSERT_TRUE(platform::DeleteOneFile(log_));
  ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);
  const int reader = open(log_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(platform::AppendUserLogLine("must not land"));
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
}
#endif

TEST_F(UserLogTest, AnUnwritableLocationIsSkippedSilently) {
  // A file where the folders would go: nothing can be made below it.
  const std::string blocker = temp_.Join("file");
  ASSERT_TRUE(WriteFileBytes(blocker, "x"));
  PointAt(blocker);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::AppendUserLogLine("nowhere to go"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFileBytes(blocker), "x");
}

TEST_F(UserLogTest, LinesOfConcurrentWritersStayWhole) {
  constexpr int kLines = 2000;
  const std::string padding(100, 'x');
  std::atomic<int> refused{0};
  auto writer = [&](int id) {
    for (int i = 0; i < kLines; ++i) {
      if (!platform::AppendUserLogLine("writer " + std::to_string(id) + " line " +
                                       std::to_string(i) + " " + padding)) {
        ++refused;
      }
    }
  };
  std::thread first(writer, 1);
  std::thread second(writer, 2);
  first.join();
  second.join();

  std::istringstream lines(ReadFileBytes(log_));
  const std::regex whole("writer [12] line [0-9]+ x{100}");
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(seen.size(), 2u * kLines);
}

// Against the C library's own calendar, at either second around the call.
TEST(UtcTimestampTest, IsTheCurrentSecondInIso8601Utc) {
  const auto format = [](std::time_t time) {
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&time));
    return std::string(text);
  };
  const std::time_t before = std::time(nullptr);
  const std::string stamp = platform::UtcTimestamp();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << stamp;
  EXPECT_EQ(stamp.size(), 20u);
}

}  // namespace

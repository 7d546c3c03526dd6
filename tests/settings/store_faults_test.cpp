// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings store when another process gets in the way: a writer killed
// in the middle of its commit, and a process that holds the store. POSIX
// only: these are faults of our own SQLite store, made for real in child
// processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "convert/convert_job.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "Office";

class StoreFaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SavePluginSettings(kPrinter, {true, "/srv/committed"}));
    hive_ = sandbox_.folder() + "/hkcu.db";
    ASSERT_TRUE(fs::exists(hive_));
  }

  // Forks a child that runs `body` and ends with _exit(0), leaving whatever
  // SQLite had on disk as it was.
  template <typename Body>
  static pid_t Child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  testing_support::RegistrySandbox sandbox_;
  std::string hive_;
};

// A writer that dies after its cache spilled into the database leaves a hot
// journal; the next reader must see the last committed state, never the
// half-written one, and never nothing.
TEST_F(StoreFaultsTest, AWriterKilledInTheMiddleOfItsCommitLeavesAReadableStore) {
  const pid_t writer = Child([this] {
    sqlite3* db = nullptr;
    sqlite3_open(hive_.c_str(), &db);
    // One page of cache: the changes go to the database file long before
    // the commit, with the old pages kept in the journal.
    sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "UPDATE reg_values SET data = randomblob(64);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                 " INSERT INTO reg_keys(parent, name, name_folded)"
                 " SELECT 0, 'k' || i, 'K' || i FROM n;",
                 nullptr, nullptr, nullptr);
    kill(getpid(), SIGKILL);
  });
  Wait(writer);
  ASSERT_GT(fs::file_size(hive_ + "-journal"), 0u) << "no hot journal was left";

  // Read-only to this reader first: it may not roll the journal back, so it
  // reads the committed state from a private copy. Root may write anything,
  // so that reader drops its rights in a child.
  if (geteuid() == 0) {
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t reader = Child([&] {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      const auto settings = ReadPluginSettings(kPrinter);
      const char verdict =
          settings && settings->useOtherFolder && settings->otherFolder == "/srv/committed" ? 'y'
                                                                                            : 'n';
      if (write(answer[1], &verdict, 1) != 1) _exit(4);
    });
    char verdict = '?';
    close(answer[1]);
    EXPECT_EQ(read(answer[0], &verdict, 1), 1);
    close(answer[0]);
    Wait(reader);
    EXPECT_EQ(verdict, 'y') << "a reader without write access did not read the committed state";
    EXPECT_GT(fs::file_size(hive_ + "-journal"), 0u) << "that reader changed the store";
  }

  // A reader that may write rolls the journal back for everyone.
  const auto settings = ReadPluginSettings(kPrinter);
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->useOtherFolder);
  EXPECT_EQ(settings->otherFolder, "/srv/committed");
  EXPECT_FALSE(fs::exists(hive_ + "-journal") && fs::file_size(hive_ + "-journal") > 0);
}

// Writers killed at many points of their saves: whatever the moment, the
// next reader reads one whole save.
TEST_F(StoreFaultsTest, WritersKilledAtManyPointsNeverLeaveAnUnreadableStore) {
  for (int delay_us = 0; delay_us < 30000; delay_us += 1500) {
    SCOPED_TRACE(delay_us);
    const pid_t writer = Child([] {
      for (int i = 0;; ++i) {
        // Killed at any point: what a reader finds after it is the check.
        static_cast<void>(
            SavePluginSettings(kPrinter, {i % 2 == 0, "/srv/save-" + std::to_string(i % 2)}));
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(writer, SIGKILL);
    Wait(writer);
    const auto settings = ReadPluginSettings(kPrinter);
    ASSERT_TRUE(settings.has_value());
    const std::string& folder = settings->otherFolder;
    EXPECT_TRUE(folder == "/srv/committed" || folder == "/srv/save-0" || folder == "/srv/save-1")
        << folder;
  }
}

// A process that holds the store costs a run one bounded wait, and the
// run learns that the settings could not be read, instead of taking the
// defaults for them.
TEST_F(StoreFaultsTest, AHeldStoreIsOneBoundedWaitAndNotReadAsDefaults) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = Child([&] {
    sqlite3* db = nullptr;
    sqlite3_open(hive_.c_str(), &db);
    sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
    const char go = 'g';
    if (write(ready[1], &go, 1) != 1) _exit(3);
    char done = 0;
    if (read(release[0], &done, 1) < 0) _exit(4);
  });
  char go = 0;
  ASSERT_EQ(read(ready[0], &go, 1), 1);

  const auto start = std::chrono::steady_clock::now();
  for (int read_count = 0; read_count < 2; ++read_count) {
    const auto held = ReadPluginSettings(kPrinter);
    ASSERT_FALSE(held.has_value());
    EXPECT_TRUE(held.error().IsBusy()) << held.error().Describe();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // Liveness, not speed: the two reads ended, within one wait of seconds.
  EXPECT_LT(waited, std::chrono::seconds(30));

  // The conversion takes no default for what it could not read: the job's
  // folder, which it would otherwise make its output folder, is not made.
  const std::string job = sandbox_.folder() + "/job";
  request::PluginRequest request;
  request.printer = kPrinter;
  request.folder = job;
  request.files = {"a.pdf"};
  convert::ConvertJob(request);
  EXPECT_FALSE(fs::exists(job));
  EXPECT_FALSE(fs::exists("/srv/committed"));

  const char done = 'd';
  EXPECT_EQ(write(release[1], &done, 1), 1);
  Wait(holder);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A store that cannot be read at all (not a store, or not this user's to
// open) might name another output folder: the job converts nothing, and
// its log line says why, rather than send the TIFFs to the job's folder.
TEST_F(StoreFaultsTest, AStoreThatCannotBeReadConvertsNothingAndSaysWhy) {
  const std::string job = sandbox_.folder() + "/job";
  fs::create_directories(job);
  ASSERT_TRUE(testing_support::WriteFileBytes(job + "/a.pdf", "%PDF-1.4\n%%EOF\n"));
  request::PluginRequest request;
  request.printer = kPrinter;
  request.folder = job;
  request.files = {"a.pdf"};
  // The outcome and the log's line, for a job run by this user or, where
  // the store must be closed to a user that root is not, by nobody.
  const auto run = [&request](bool as_nobody) {
    std::string answer;
    const auto describe = [&request] {
      const auto results = convert::ConvertJob(request);
      return results.size() == 1 && results[0].outcome == convert::EntryOutcome::kStoreUnreadable
                 ? convert::DescribeOutcome(results[0])
                 : std::string("another outcome");
    };
    if (!as_nobody) return describe();
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::string("no pipe");
    const pid_t child = Child([&] {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      const std::string text = describe();
      if (write(pipe_ends[1], text.data(), text.size()) < 0) _exit(4);
    });
    close(pipe_ends[1]);
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    close(pipe_ends[0]);
    Wait(child);
    return answer;
  };

  // A store of root's own, mode 0600, that this user cannot open.
  fs::permissions(hive_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const bool as_nobody = geteuid() == 0;
  if (as_nobody) {
    fs::permissions(sandbox_.folder(), fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
  } else {
    fs::permissions(hive_, fs::perms::none, fs::perm_options::replace);
  }
  EXPECT_EQ(run(as_nobody), "not converted: the registry store cannot be read (Permission denied)");
  fs::permissions(hive_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  // Not a store at all.
  ASSERT_TRUE(testing_support::WriteFileBytes(hive_, std::string(4096, 'x')));
  EXPECT_EQ(run(false),
            "not converted: the registry store cannot be read (file is not a database)");
  EXPECT_FALSE(fs::exists(job + "/a.tif"));
}

}  // namespace

}  // namespace settings

// SPDX-License-Identifier: AGPL-3.0-or-later
// A thread that watches one file's run, so that a page which never yields to
// the interpreter's messages is stopped all the same.
#ifndef CONVERT_FILE_WATCHDOG_H_
#define CONVERT_FILE_WATCHDOG_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace convert {

class FileWatchdog {
 public:
  // From now on, about ten times a second, asks `passed` (from the
  // watchdog's thread: it must be safe to call beside the run). Once it has
  // said yes for `grace`, calls `stop` there, which is not expected to
  // return: it restarts or ends the process.
  FileWatchdog(std::function<bool()> passed, std::chrono::milliseconds grace,
               std::function<void()> stop);
  // Ends the watch; `stop` is not called after this returns.
  ~FileWatchdog();
  FileWatchdog(const FileWatchdog&) = delete;
  FileWatchdog& operator=(const FileWatchdog&) = delete;

 private:
  void Watch();

  std::function<bool()> passed_;
  std::chrono::milliseconds grace_;
  std::function<void()> stop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace convert

#endif  // CONVERT_FILE_WATCHDOG_H_

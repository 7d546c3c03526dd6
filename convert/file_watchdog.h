// SPDX-License-Identifier: AGPL-3.0-or-later
// A thread that watches one file's run, so that a page which never yields to
// the interpreter's messages is stopped all the same, and that ends the job
// where the thread that broke cannot.
#ifndef CONVERT_FILE_WATCHDOG_H_
#define CONVERT_FILE_WATCHDOG_H_

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/core/wake_event.h"

namespace convert {

class FileWatchdog {
 public:
  // Calls `tick` on a thread of its own about ten times a second, and at
  // once after each Wake(). nullptr when no thread can be had.
  static std::unique_ptr<FileWatchdog> Start(std::function<void()> tick);
  // Ends the watch; `tick` is not called after this returns.
  ~FileWatchdog();
  FileWatchdog(const FileWatchdog&) = delete;
  FileWatchdog& operator=(const FileWatchdog&) = delete;

  // Safe in a signal handler, and from any thread.
  void Wake() noexcept { wake_.Raise(); }

  // Whether the calling thread is the watchdog's.
  bool OnThread() const noexcept { return on_thread_.load() == std::this_thread::get_id(); }

 private:
  explicit FileWatchdog(std::function<void()> tick);
  void Watch();

  std::function<void()> tick_;
  platform::WakeEvent wake_;
  std::atomic<bool> done_{false};
  std::atomic<std::thread::id> on_thread_{};
  std::thread thread_;
};

}  // namespace convert

#endif  // CONVERT_FILE_WATCHDOG_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/file_watchdog.h"

#include <optional>
#include <utility>

namespace convert {

namespace {
constexpr std::chrono::milliseconds kInterval(100);
}  // namespace

FileWatchdog::FileWatchdog(std::function<bool()> passed, std::chrono::milliseconds grace,
                           std::function<void()> stop)
    : passed_(std::move(passed)), grace_(grace), stop_(std::move(stop)) {
  thread_ = std::thread([this] { Watch(); });
}

FileWatchdog::~FileWatchdog() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FileWatchdog::Watch() {
  std::optional<std::chrono::steady_clock::time_point> passed_at;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kInterval, [this] { return done_; })) {
    if (!passed_()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (!passed_at) passed_at = now;
    // The run may still leave by itself (a poll, a page's message): it gets
    // the grace first, and the lock is held, so the watch cannot end while
    // the stop is under way.
    if (now - *passed_at >= grace_) {
      stop_();
      return;
    }
  }
}

}  // namespace convert

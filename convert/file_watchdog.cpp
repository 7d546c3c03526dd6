// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/file_watchdog.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace convert {

namespace {
constexpr std::chrono::milliseconds kInterval(100);
}  // namespace

FileWatchdog::FileWatchdog(std::function<void()> tick) : tick_(std::move(tick)) {}

std::unique_ptr<FileWatchdog> FileWatchdog::Start(std::function<void()> tick) {
  std::unique_ptr<FileWatchdog> watchdog(new FileWatchdog(std::move(tick)));
  // A process or a cgroup at its limit of threads: the run goes on without.
  try {
    watchdog->thread_ = std::thread([raw = watchdog.get()] { raw->Watch(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return watchdog;
}

FileWatchdog::~FileWatchdog() {
  done_.store(true);
  wake_.Raise();
  // One that never started has nothing to wait for.
  if (thread_.joinable()) thread_.join();
}

void FileWatchdog::Watch() {
  on_thread_.store(std::this_thread::get_id());
  for (;;) {
    wake_.WaitFor(kInterval);
    if (done_.load()) return;
    tick_();
  }
}

}  // namespace convert

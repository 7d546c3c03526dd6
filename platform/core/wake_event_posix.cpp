// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: a semaphore, the one waitable object that a signal handler may post.
#include <semaphore.h>

#include <cerrno>
#include <ctime>

#include "platform/core/wake_event.h"

namespace platform {

struct WakeEvent::State {
  sem_t semaphore;
  bool ready = false;
};

WakeEvent::WakeEvent() : state_(std::make_unique<State>()) {
  state_->ready = sem_init(&state_->semaphore, 0, 0) == 0;
}

WakeEvent::~WakeEvent() {
  if (state_->ready) sem_destroy(&state_->semaphore);
}

void WakeEvent::Raise() noexcept {
  if (state_->ready) sem_post(&state_->semaphore);
}

bool WakeEvent::WaitFor(std::chrono::milliseconds timeout) noexcept {
  // The monotonic clock: a change of the system's time neither ends the wait
  // early nor makes it long.
  struct timespec until {};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  if (!state_->ready) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return false;
  }
  for (;;) {
    if (sem_clockwait(&state_->semaphore, CLOCK_MONOTONIC, &until) == 0) {
      // Raised more than once counts as once.
      while (sem_trywait(&state_->semaphore) == 0) {
      }
      return true;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace platform

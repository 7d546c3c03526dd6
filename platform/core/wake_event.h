// SPDX-License-Identifier: AGPL-3.0-or-later
// A flag that one thread raises and another waits for. Raising it takes no
// lock and no heap, so a fault's handler may raise it beside an interpreter
// that holds both.
#ifndef PLATFORM_CORE_WAKE_EVENT_H_
#define PLATFORM_CORE_WAKE_EVENT_H_

#include <chrono>
#include <memory>

namespace platform {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Raises the flag. Safe in a signal handler and from any thread.
  void Raise() noexcept;
  // Waits up to `timeout` for the flag; true when it was raised, and then
  // it is lowered again.
  bool WaitFor(std::chrono::milliseconds timeout) noexcept;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_WAKE_EVENT_H_

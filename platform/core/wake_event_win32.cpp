// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: an auto-reset event.
#include "platform/core/wake_event.h"
#include "platform/internal/win32_support.h"

namespace platform {

struct WakeEvent::State {
  HANDLE event = nullptr;
};

WakeEvent::WakeEvent() : state_(std::make_unique<State>()) {
  // The first FALSE makes a successful wait lower the flag itself, and several raises before it
  // count as one; the second starts it lowered.
  state_->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

WakeEvent::~WakeEvent() {
  if (state_->event != nullptr) CloseHandle(state_->event);
}

void WakeEvent::Raise() noexcept {
  if (state_->event != nullptr) SetEvent(state_->event);
}

bool WakeEvent::WaitFor(std::chrono::milliseconds timeout) noexcept {
  const DWORD ms = timeout.count() < 0 ? 0 : static_cast<DWORD>(timeout.count());
  // With no event, the time is still slept out, so a caller looping on this does not spin.
  if (state_->event == nullptr) {
    Sleep(ms);
    return false;
  }
  return WaitForSingleObject(state_->event, ms) == WAIT_OBJECT_0;
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
// One owner for an OS handle: a file descriptor on POSIX, a HANDLE on
// Windows. Every file, folder and log owner holds its handle in one, so
// that closing happens in one place and moves need no code of their own.
#ifndef PLATFORM_CORE_SCOPED_HANDLE_H_
#define PLATFORM_CORE_SCOPED_HANDLE_H_

#include <cstdint>
#include <utility>

namespace platform {

class ScopedHandle {
 public:
  // -1 is no descriptor, and INVALID_HANDLE_VALUE.
  static constexpr intptr_t kInvalid = -1;

  ScopedHandle() = default;
  explicit ScopedHandle(intptr_t handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  bool valid() const { return handle_ != kInvalid; }
  intptr_t get() const { return handle_; }
  // Gives the handle up without closing it.
  intptr_t release() { return std::exchange(handle_, kInvalid); }
  // Closes the handle held, if any, and holds `handle` instead.
  void reset(intptr_t handle = kInvalid) {
    const intptr_t old = std::exchange(handle_, handle);
    if (old != kInvalid) Close(old);
  }
  // Closes it now; false when the system reports that what was written
  // could not be kept. Holds nothing afterwards.
  [[nodiscard]] bool CloseChecked() {
    const intptr_t old = release();
    return old == kInvalid || Close(old);
  }

 private:
  static bool Close(intptr_t handle);  // scoped_handle_*.cpp
  intptr_t handle_ = kInvalid;
};

}  // namespace platform

#endif  // PLATFORM_CORE_SCOPED_HANDLE_H_

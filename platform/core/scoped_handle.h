// SPDX-License-Identifier: AGPL-3.0-or-later
// One owner for whatever the system hands out and must be given back: a
// file descriptor or a HANDLE (ScopedHandle), a loaded library, a registry
// key, a COM reference, a shell item. Every owner holds its handle in one, so that releasing
// happens in one place and moves need no code of their own: a moved-from owner holds nothing.
#ifndef PLATFORM_CORE_SCOPED_HANDLE_H_
#define PLATFORM_CORE_SCOPED_HANDLE_H_

#include <cstdint>
#include <utility>

namespace platform {

// `Traits` gives the handle's `Type`, its `Invalid()` value, and
// `Close(handle)`, which answers false when the system reports that what
// was written could not be kept.
template <typename Traits>
class ScopedGeneric {
 public:
  using Type = typename Traits::Type;

  ScopedGeneric() = default;
  explicit ScopedGeneric(Type handle) : handle_(handle) {}
  ScopedGeneric(ScopedGeneric&& other) noexcept : handle_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ~ScopedGeneric() { reset(); }

  bool valid() const { return handle_ != Traits::Invalid(); }
  Type get() const { return handle_; }
  // Gives the handle up without closing it.
  Type release() { return std::exchange(handle_, Traits::Invalid()); }
  // Closes the handle held, if any, and holds `handle` instead.
  void reset(Type handle = Traits::Invalid()) {
    const Type old = std::exchange(handle_, handle);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // For the out-parameter of a call that hands a handle over: what is held
  // is closed first.
  Type* Receive() {
    reset();
    return &handle_;
  }
  // Closes it now; false when the system reports that what was written
  // could not be kept. Holds nothing afterwards.
  [[nodiscard]] bool CloseChecked() {
    const Type old = release();
    return old == Traits::Invalid() || Traits::Close(old);
  }

 private:
  Type handle_ = Traits::Invalid();
};

// A file descriptor on POSIX, a HANDLE on Windows; -1 is neither (and is
// INVALID_HANDLE_VALUE).
struct OsHandleTraits {
  using Type = intptr_t;
  static constexpr intptr_t Invalid() { return -1; }
  static bool Close(intptr_t handle);  // scoped_handle_*.cpp
};
using ScopedHandle = ScopedGeneric<OsHandleTraits>;

}  // namespace platform

#endif  // PLATFORM_CORE_SCOPED_HANDLE_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only, private to platform/: HANDLEs in the one owner, and an
// owner that releases a COM interface however its scope ends.
#ifndef PLATFORM_INTERNAL_WIN32_HANDLES_H_
#define PLATFORM_INTERNAL_WIN32_HANDLES_H_

#include "platform/core/scoped_handle.h"
#include "platform/internal/win32_support.h"

namespace platform {

// The HANDLE that `handle` holds (INVALID_HANDLE_VALUE for none).
inline HANDLE AsHandle(const ScopedHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}
// An owner for what CreateFileA and its kin answered; INVALID_HANDLE_VALUE
// makes an empty one.
inline ScopedHandle OwnHandle(HANDLE handle) {
  return ScopedHandle(reinterpret_cast<intptr_t>(handle));
}

template <typename T>
struct ComReleaseTraits {
  using Type = T*;
  static constexpr T* Invalid() { return nullptr; }
  static bool Close(T* object) {
    object->Release();
    return true;
  }
};

// One reference to a COM interface. Move-only.
template <typename T>
class ComPtr {
 public:
  T* get() const { return ptr_.get(); }
  T* operator->() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_.valid(); }
  // For the out-parameter of a call that hands over a reference.
  T** Receive() { return ptr_.Receive(); }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Hands the reference over to the caller.
  T* Detach() { return ptr_.release(); }
  void Reset() { ptr_.reset(); }

 private:
  ScopedGeneric<ComReleaseTraits<T>> ptr_;
};

}  // namespace platform

#endif  // PLATFORM_INTERNAL_WIN32_HANDLES_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only, private to platform/: an owner that releases a COM
// interface however its scope ends.
#ifndef PLATFORM_INTERNAL_WIN32_HANDLES_H_
#define PLATFORM_INTERNAL_WIN32_HANDLES_H_

#include <utility>

#include "platform/internal/win32_support.h"

namespace platform {

// One reference to a COM interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For the out-parameter of a call that hands over a reference.
  T** Receive() {
    Reset();
    return &ptr_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Hands the reference over to the caller.
  T* Detach() { return std::exchange(ptr_, nullptr); }
  void Reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace platform

#endif  // PLATFORM_INTERNAL_WIN32_HANDLES_H_

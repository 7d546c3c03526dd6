// Windows only, private to platform/: owners that close a handle or release
// a COM interface however their scope ends.
#ifndef PLATFORM_INTERNAL_WIN32_HANDLES_H_
#define PLATFORM_INTERNAL_WIN32_HANDLES_H_

#include <utility>

#include "platform/internal/win32_support.h"

namespace platform {

// An open registry key.
class ScopedHkey {
 public:
  ScopedHkey() = default;
  explicit ScopedHkey(HKEY key) : key_(key) {}
  ~ScopedHkey() { Reset(); }
  ScopedHkey(ScopedHkey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  ScopedHkey& operator=(ScopedHkey&& other) noexcept {
    if (this != &other) {
      Reset();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  ScopedHkey(const ScopedHkey&) = delete;
  ScopedHkey& operator=(const ScopedHkey&) = delete;

  HKEY get() const { return key_; }
  HKEY* Receive() {
    Reset();
    return &key_;
  }
  HKEY Release() { return std::exchange(key_, nullptr); }
  void Reset() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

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

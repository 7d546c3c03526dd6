// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading a shared library at run time and binding its exports by name.
#ifndef PLATFORM_CORE_DYNAMIC_LIBRARY_H_
#define PLATFORM_CORE_DYNAMIC_LIBRARY_H_

#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/expected.h"
#include "platform/core/scoped_handle.h"

namespace platform {

// False for what is plainly no library to hand to the loader: a folder or a
// device, and on POSIX anything but a regular file (the loader would wait
// for ever on a FIFO). On Windows a bare name, or a path without ".dll",
// passes: the loader searches for it as it always does.
bool MayLoadModule(const std::string& path);

// One load of a library. Move-only; the load is released when the object
// goes, and the last release really unloads the library, so the next load
// starts it afresh.
class Module {
 public:
  // Loads the library at `path`; fails (also for an empty path) with the
  // loader's reason.
  static Expected<Module> Load(const std::string& path);

  Module(Module&& other) noexcept = default;
  Module& operator=(Module&& other) noexcept = default;

  // The address of the export `name`, or null when the module lacks it (a
  // dependency's export does not count, as with GetProcAddress).
  void* Symbol(const char* name) const;
  // Symbol's answer as a function pointer of type `Fn`.
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

  // The loaded image's handle (HMODULE, or the dynamic linker's), for the
  // platform's own use.
  void* native_handle() const { return handle_.get(); }

  // False once moved from, or given up.
  bool held() const { return handle_.valid(); }

  // Gives up the load without releasing it: the library stays for the rest
  // of the process (one whose code may still run at exit).
  void KeepForProcess() noexcept { handle_.release(); }

 private:
  // HMODULE, or the dynamic linker's handle; released once per load.
  struct Traits {
    using Type = void*;
    static constexpr void* Invalid() { return nullptr; }
    static bool Close(void* handle);  // dynamic_library_*.cpp
  };
  explicit Module(void* handle) : handle_(handle) {}
  ScopedGeneric<Traits> handle_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_DYNAMIC_LIBRARY_H_

// Loading a shared library at run time and binding its exports by name.
#ifndef PLATFORM_DYNAMIC_LIBRARY_H_
#define PLATFORM_DYNAMIC_LIBRARY_H_

#include <string>

#include "platform/error.h"

namespace platform {

// Opaque module handle; null means "no library".
using ModuleHandle = void*;

// False for what is plainly no library to hand to the loader: a folder or a
// device, and on POSIX anything but a regular file (the loader would wait
// for ever on a FIFO). On Windows a bare name, or a path without ".dll",
// passes: the loader searches for it as it always does.
bool MayLoadModule(const std::string& path);

// Loads the library at `path`. Null on failure (also for an empty path).
// Each successful load must be matched by one FreeModule; the last one really
// unloads the library, so the next load starts it afresh.
ModuleHandle LoadModule(const std::string& path, Error* error = nullptr);

// The address of the export `name`, or null when the module lacks it.
void* FindModuleSymbol(ModuleHandle module, const char* name);

// Releases one load of the module. A null handle is ignored.
void FreeModule(ModuleHandle module);

// FindModuleSymbol's answer as a function pointer of type `Fn`.
template <typename Fn>
Fn FindModuleFunction(ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(FindModuleSymbol(module, name));
}

}  // namespace platform

#endif  // PLATFORM_DYNAMIC_LIBRARY_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: shared libraries through the dynamic linker.
#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/dynamic_library_support.h"

namespace platform {

bool MayLoadModule(const std::string& path) { return IsRegularFile(path); }

Expected<Module> Module::Load(const std::string& path) {
  if (path.empty()) {
    return Error::FromText("no library path");
  }
  // RTLD_LOCAL keeps the library's symbols out of the global scope, and no
  // RTLD_NODELETE: the last dlclose must really unmap it.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror() says which file or symbol failed; errno does not.
    const char* why = dlerror();
    return Error::FromText(why != nullptr ? why : "cannot load " + path);
  }
  KeepDependenciesResident(module);
  return Module(module);
}

void* Module::Symbol(const char* name) const {
  void* const module = handle_.get();
  if (module == nullptr || name == nullptr) return nullptr;
  // dlsym also searches the module's dependencies; like GetProcAddress we
  // answer only for the module's own exports.
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) return nullptr;
  return IsOwnSymbol(module, symbol) ? symbol : nullptr;
}

bool Module::Traits::Close(void* handle) { return dlclose(handle) == 0; }

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: shared libraries through the dynamic linker (glibc).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "platform/internal/core_hooks.h"

namespace platform {
namespace {

// The file names of every object mapped into the process now.
int CollectObjectName(dl_phdr_info* info, size_t, void* data) {
  auto* names = static_cast<std::vector<std::string>*>(data);
  names->emplace_back(info->dlpi_name != nullptr ? info->dlpi_name : "");
  return 0;
}

std::vector<std::string> MappedObjectNames() {
  std::vector<std::string> names;
  dl_iterate_phdr(CollectObjectName, &names);
  std::sort(names.begin(), names.end());
  return names;
}

link_map* LinkMapOf(void* module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The interpreter library is loaded afresh for every file it converts, and
// reloading the dozens of libraries it depends on costs about half of each
// load. So the libraries that came in with a module are kept for the rest of
// the process by one extra reference of ours, while the module itself still
// goes at its last release and starts afresh at the next load. Only speed
// is at stake here, so a failure just keeps nothing.
void KeepDependenciesResident(void* module, const std::vector<std::string>& before) noexcept {
  static std::vector<void*> kept;  // never released: kept for the process
  const link_map* self = LinkMapOf(module);
  if (self == nullptr) return;
  try {
    const std::string self_name = self->l_name != nullptr ? self->l_name : "";
    for (const std::string& name : MappedObjectNames()) {
      if (name.empty() || name == self_name) continue;
      if (std::binary_search(before.begin(), before.end(), name)) continue;
      // RTLD_NOLOAD only adds a reference to what is already there; it
      // never maps anything new.
      if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL)) {
        kept.push_back(handle);
      }
    }
  } catch (...) {
  }
}

}  // namespace

bool MayLoadModule(const std::string& path) { return IsRegularFile(path); }

std::optional<Module> Module::Load(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromText("no library path"));
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> before;
  try {
    before = MappedObjectNames();
  } catch (...) {
  }
  // RTLD_LOCAL keeps the library's symbols out of the global scope, and no
  // RTLD_NODELETE: the last dlclose must really unmap it.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror() says which file or symbol failed; errno does not.
    const char* why = dlerror();
    ReportError(error, Error::FromText(why != nullptr ? why : "cannot load " + path));
    return std::nullopt;
  }
  if (before) KeepDependenciesResident(module, *before);
  return Module(module);
}

void* Module::Symbol(const char* name) const {
  void* const module = handle_;
  if (module == nullptr || name == nullptr) return nullptr;
  // dlsym also searches the module's dependencies; like GetProcAddress we
  // answer only for the module's own exports.
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  return owner != nullptr && owner == LinkMapOf(module) ? symbol : nullptr;
}

void Module::Release(void* handle) noexcept {
  if (handle != nullptr) dlclose(handle);
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
// Linux (glibc): what the dynamic linker tells of a loaded library through
// its link map, which only this system's linker keeps.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/internal/dynamic_library_support.h"

namespace platform {
namespace {

link_map* LinkMapOf(void* module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// Whether `address` lies in what the dynamic linker mapped for `map`.
bool IsInside(const void* address, const link_map* map) {
  Dl_info info;
  link_map* owner = nullptr;
  return dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
         owner == map;
}

// The names of the libraries that `map` itself lists as needed (DT_NEEDED),
// as the dynamic linker loaded them. Empty when its string table cannot be
// found.
std::vector<std::string> NeededLibraries(const link_map* map) {
  std::vector<std::string> names;
  if (map->l_ld == nullptr) return names;
  ElfW(Addr) strings = 0;
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
  }
  if (strings == 0) return names;
  // Where the dynamic section could be written, the linker turned this into
  // the table's address; elsewhere it is still relative to the load address.
  // Whichever lies inside the module is the table.
  const char* table = reinterpret_cast<const char*>(strings);
  if (!IsInside(table, map)) table = reinterpret_cast<const char*>(map->l_addr + strings);
  if (!IsInside(table, map)) return names;
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_NEEDED) names.emplace_back(table + entry->d_un.d_val);
  }
  return names;
}

}  // namespace

// The interpreter library is loaded afresh for every file it converts, and
// reloading the dozens of libraries it depends on costs about half of each
// load. So the libraries that a module needs are kept for the rest of the
// process by one extra reference of ours, which keeps everything they need
// in turn, while the module itself still goes at its last release and
// starts afresh at the next load. The module's own list is enough, and
// cheaper than a reference to every library of the tree: each new
// reference makes the linker walk that library's whole tree. Only speed is
// at stake here, so a failure just keeps nothing.
void KeepDependenciesResident(void* module) noexcept {
  static std::vector<void*> kept;  // never released: kept for the process
  const link_map* self = LinkMapOf(module);
  if (self == nullptr) return;
  try {
    for (const std::string& name : NeededLibraries(self)) {
      // RTLD_NOLOAD only adds a reference to what is already there, under
      // the name it was loaded by; it never maps anything new.
      void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
      if (handle == nullptr) continue;
      if (std::find(kept.begin(), kept.end(), handle) != kept.end()) {
        dlclose(handle);  // held from an earlier load already
      } else {
        kept.push_back(handle);
      }
    }
  } catch (...) {
  }
}

bool IsOwnSymbol(void* module, void* symbol) {
  Dl_info info;
  link_map* owner = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) {
    return false;
  }
  return owner != nullptr && owner == LinkMapOf(module);
}

}  // namespace platform

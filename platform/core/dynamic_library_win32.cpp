// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: DLLs through the loader.
#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_support.h"

namespace platform {

bool MayLoadModule(const std::string& path) {
  if (path.empty()) return false;
  // Not found here: a bare name or one without ".dll" is the loader's to
  // search for, as LoadLibraryA always does. What is there must be a disk
  // file, not a folder or a device ("NUL", "COM1", "\\.\pipe\x").
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return IsRegularFile(path);
}

Expected<Module> Module::Load(const std::string& path) {
  if (path.empty()) {
    return Error::FromWin32(ERROR_MOD_NOT_FOUND);
  }
  // A missing dependency or an unreadable drive must fail the call quietly,
  // not put up the system's error box in front of a user at a printer. Set
  // for this thread and this call only, then given back.
  DWORD previous_mode = 0;
  const bool mode_set =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode) != FALSE;
  HMODULE module = LoadLibraryA(path.c_str());
  // Read before SetThreadErrorMode can overwrite it.
  const Error failure = module == nullptr ? Error::LastOsError() : Error();
  if (mode_set) SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) {
    return failure;
  }
  return Module(module);
}

void* Module::Symbol(const char* name) const {
  if (!handle_.valid() || name == nullptr) return nullptr;
  // GetProcAddress looks at this module's own export table only.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_.get()), name));
}

bool Module::Traits::Close(void* handle) {
  return FreeLibrary(static_cast<HMODULE>(handle)) != FALSE;
}

}  // namespace platform

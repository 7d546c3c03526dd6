// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: DLLs through the loader.
#include <cstdint>

#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "platform/core/little_endian.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_handles.h"
#include "platform/internal/win32_support.h"

namespace platform {

namespace {

constexpr uint16_t kMachineI386 = 0x014c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOwnMachine = sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386;
// The PE headers start within the first kilobytes of every image the
// linkers of the last decades write.
constexpr size_t kHeaderBytes = 4096;

std::string ReadHead(const std::string& path) {
  const ScopedHandle handle = OwnHandle(CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return std::string();
  std::string bytes(kHeaderBytes, '\0');
  DWORD got = 0;
  if (ReadFile(AsHandle(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ==
      FALSE) {
    return std::string();
  }
  bytes.resize(got);
  return bytes;
}

const char* WidthOf(uint16_t machine) {
  if (machine == kMachineI386) return "32-bit";
  if (machine == kMachineAmd64) return "64-bit";
  return "another processor's";
}

// The loader says "not found" both for the file and for a library it needs,
// and "not a valid application" both for a text file and for an image of the
// other width: the file's own headers tell which.
Error ExplainLoadFailure(const std::string& path, const Error& loader) {
  const bool searched = path.find_first_of("\\/:") == std::string::npos;
  if (!PathExists(path)) {
    // A bare name was the loader's to search for, wherever it looked.
    return searched ? loader : Error::FromText("not found: " + loader.Describe());
  }
  const std::string head = ReadHead(path);
  const auto byte_at = [&head](size_t offset) {
    return reinterpret_cast<const uint8_t*>(head.data()) + offset;
  };
  if (head.size() < 0x40 || head.compare(0, 2, "MZ") != 0) {
    return Error::FromText("not a library: " + loader.Describe());
  }
  const uint64_t pe = UnpackLittleEndian(byte_at(0x3C), 4);
  if (pe + 6 > head.size() ||
      head.compare(static_cast<size_t>(pe), 4, std::string("PE\0\0", 4)) != 0) {
    return Error::FromText("not a library: " + loader.Describe());
  }
  const auto machine =
      static_cast<uint16_t>(UnpackLittleEndian(byte_at(static_cast<size_t>(pe) + 4), 2));
  if (machine != kOwnMachine) {
    return Error::FromText(std::string("a ") + WidthOf(machine) + " library, which this " +
                           WidthOf(kOwnMachine) + " program cannot load");
  }
  if (loader.kind() == Error::Kind::kWin32 && loader.code() == ERROR_MOD_NOT_FOUND) {
    return Error::FromText("a library that it needs is missing: " + loader.Describe());
  }
  return loader;
}

}  // namespace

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
    return ExplainLoadFailure(path, failure);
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

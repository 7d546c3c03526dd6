#include "convert/gs_library.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/gs_api_adapter.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr char kDllValueName[] = "GS_DLL";
constexpr char kLibValueName[] = "GS_LIB";
constexpr char kIncludeSwitch[] = "-I";

// Where the AFPL and GPL Ghostscript installers record their versions, one
// subkey per version. Consulted in this order, so that of two equal names
// the AFPL one stays.
constexpr const char* kVersionRoots[] = {
    "SOFTWARE\\AFPL Ghostscript",
    "SOFTWARE\\GPL Ghostscript",
};
// No root is searched past this many subkeys.
constexpr uint32_t kMaxVersionsPerRoot = 100;

struct TextValue {
  std::string text;
  uint32_t stored_size = 0;  // as the registry reported it
};

// Reads value `name` as stored, whatever its type (nothing is expanded), and
// keeps the text up to the first NUL. nullopt when the value is missing or
// its text is longer than `max_chars`: a path or search path cut short would
// name something else, so it is never used.
std::optional<TextValue> ReadTextValue(const RegistryKey& key, const char* name, size_t max_chars) {
  std::vector<char> buffer(max_chars + 1, '\0');
  const auto info = key.QueryValue(name, buffer.data(), static_cast<uint32_t>(buffer.size()));
  if (!info) return std::nullopt;
  const auto stored_end =
      buffer.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(info->size, buffer.size()));
  const auto text_end = std::find(buffer.begin(), stored_end, '\0');
  TextValue value{std::string(buffer.begin(), text_end), info->size};
  if (value.text.size() > max_chars) return std::nullopt;
  return value;
}

// The search path without its entries that start with "%": the interpreter
// opens such a name as a device ("%pipe%" runs a command), never as a
// folder.
std::string WithoutDevicePaths(const std::string& search_path) {
  const char separator = platform::SearchPathSeparator();
  std::string kept;
  bool first = true;
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(separator, start);
    if (end == std::string::npos) end = search_path.size();
    const std::string entry = search_path.substr(start, end - start);
    if (entry.empty() || entry[0] != '%') {
      if (!first) kept += separator;
      kept += entry;
      first = false;
    }
    start = end + 1;
  }
  return kept;
}

// True when version name `name` sorts strictly after `best`: as text, not as
// numbers (9.04 after 10.01), ASCII letters without case, then byte values.
bool SortsAfter(const std::string& name, const std::string& best) {
  const size_t common = std::min(name.size(), best.size());
  for (size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(platform::AsciiLower(name[i]));
    const auto b = static_cast<unsigned char>(platform::AsciiLower(best[i]));
    if (a != b) return a > b;
  }
  return name.size() > best.size();
}

// The per-user pair named by the caller's keys. True when it is to be used:
// its library path exists and its GS_LIB is not stored empty (a missing
// GS_LIB still counts, with "-I" alone). What it read stays in `library`
// either way.
bool ReadPerUserPair(const std::string& dll_key_path, const std::string& lib_key_path,
                     GsLibrary& library) {
  if (const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, dll_key_path)) {
    if (const auto dll = ReadTextValue(*key, kDllValueName, kMaxPathChars)) {
      library.dllPath = dll->text;
    }
  }
  bool lib_stored_empty = false;
  if (const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, lib_key_path)) {
    if (const auto lib = ReadTextValue(*key, kLibValueName, kMaxGsLibChars)) {
      library.libArg = kIncludeSwitch + WithoutDevicePaths(lib->text);
      lib_stored_empty = lib->stored_size == 0;
    }
  }
  return platform::PathExists(library.dllPath) && !lib_stored_empty;
}

// Takes the machine-wide version whose name sorts highest into `library`.
// False when a version that would have been taken is incomplete: that ends
// the whole search, whatever was taken before it.
bool SearchMachineVersions(GsLibrary& library) {
  std::string best;  // carries over from one root to the next
  for (const char* root : kVersionRoots) {
    const auto root_key = RegistryKey::Open(RegistryRoot::kLocalMachine, root);
    if (!root_key) continue;
    for (uint32_t index = 0; index < kMaxVersionsPerRoot; ++index) {
      const auto name = root_key->EnumSubkey(index, kMaxPathChars);
      if (!name) break;
      const std::string path = std::string(root) + "\\" + *name;
      if (path.size() > kMaxPathChars || !SortsAfter(*name, best)) continue;

      const auto key = RegistryKey::Open(RegistryRoot::kLocalMachine, path);
      if (!key) return false;
      const auto dll = ReadTextValue(*key, kDllValueName, kMaxPathChars);
      if (!dll) return false;
      library.dllPath = dll->text;
      const auto lib = ReadTextValue(*key, kLibValueName, kMaxGsLibChars);
      if (!lib) return false;
      library.libArg = kIncludeSwitch + WithoutDevicePaths(lib->text);
      best = *name;
    }
  }
  return true;
}

}  // namespace

GsLibrary& TheGsLibrary() {
  static GsLibrary library;
  return library;
}

std::optional<GsLocation> LocateGsLibrary(const std::optional<std::string>& dllKeyPath,
                                          const std::optional<std::string>& libKeyPath) {
  GsLibrary found;
  found.libArg = kIncludeSwitch;
  const bool per_user_taken =
      dllKeyPath && libKeyPath && ReadPerUserPair(*dllKeyPath, *libKeyPath, found);
  if (!per_user_taken && !SearchMachineVersions(found)) return std::nullopt;
  // Without a version, this is whatever the per-user key named (or nothing).
  if (found.dllPath.empty()) return std::nullopt;
  return GsLocation{found.dllPath, found.libArg};
}

bool BindGsLibrary(const GsLocation& location) {
  GsLibrary& library = TheGsLibrary();
  if (library.module != nullptr) return true;
  library.dllPath = location.dllPath;
  library.libArg = location.libArg;
  // Only what may be a library is handed to the loader: a FIFO, say, would
  // keep it waiting for ever.
  if (!platform::MayLoadModule(library.dllPath)) return false;
  library.module = platform::LoadModule(library.dllPath);
  if (library.module == nullptr) return false;

  library.gsdll_init = platform::FindModuleFunction<GsDllInitFn>(library.module, "gsdll_init");
  library.gsdll_exit = platform::FindModuleFunction<GsDllExitFn>(library.module, "gsdll_exit");
  if (library.gsdll_init == nullptr && library.gsdll_exit == nullptr) {
    // A current library offers only the newer interface; the adapter lays
    // the old one over it, or leaves both entries null.
    BindGsApiAdapter(library.module, &library.gsdll_init, &library.gsdll_exit);
  }
  return true;
}

bool LoadGsLibrary(const std::optional<std::string>& dllKeyPath,
                   const std::optional<std::string>& libKeyPath) {
  GsLibrary& library = TheGsLibrary();
  if (library.module != nullptr) return true;
  // Nothing of an earlier load survives into this one.
  library.dllPath.clear();
  library.libArg = kIncludeSwitch;
  const auto location = LocateGsLibrary(dllKeyPath, libKeyPath);
  if (!location) return false;
  return BindGsLibrary(*location);
}

void ReleaseGsLibrary() {
  GsLibrary& library = TheGsLibrary();
  if (library.module != nullptr) {
    UnbindGsApiAdapter();
    platform::FreeModule(library.module);
  }
  library.module = nullptr;
}

// Finding, loading and binding the Ghostscript interpreter library through
// the registry, and releasing it again.
#ifndef CONVERT_GS_LIBRARY_H_
#define CONVERT_GS_LIBRARY_H_

#include <optional>
#include <string>

#include "platform/calling_convention.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"

// The callback of the old DLL interface: message number, text buffer, count.
using GsCallbackFn = int(PEXA_STDCALL*)(int message, char* text, unsigned long count);
using GsDllInitFn = int(PEXA_STDCALL*)(GsCallbackFn callback, void* window, int argc, char* argv[]);
using GsDllExitFn = int(PEXA_STDCALL*)();

// Paths pass through buffers of platform::kMaxPathChars characters and a
// terminator (260 bytes on Windows), and "-I" and the GS_LIB value share
// one such buffer.
inline constexpr size_t kMaxPathChars = platform::kMaxPathChars;
inline constexpr size_t kMaxGsLibChars = kMaxPathChars - 2;

struct GsLibrary {
  platform::ModuleHandle module = nullptr;
  GsDllInitFn gsdll_init = nullptr;
  GsDllExitFn gsdll_exit = nullptr;
  std::string dllPath;  // GS_DLL as read
  std::string libArg;   // "-I" followed by GS_LIB
};

// The process-wide record.
GsLibrary& TheGsLibrary();

// Where the interpreter is, as the registry names it.
struct GsLocation {
  std::string dllPath;  // GS_DLL as read
  std::string libArg;   // "-I" followed by GS_LIB
};

// Reads the interpreter's location from the registry: the per-user pair
// (only when both key paths are given), then the machine-wide AFPL and GPL
// Ghostscript versions. nullopt when none is complete. Loads nothing, so a
// job reads it once and loads the library for each file from it.
std::optional<GsLocation> LocateGsLibrary(const std::optional<std::string>& dllKeyPath,
                                          const std::optional<std::string>& libKeyPath);

// Binds the interpreter at `location`: returns true at once while one is
// bound; otherwise loads GS_DLL and binds the two entry points (a missing
// export leaves its entry null). Reads no registry.
bool BindGsLibrary(const GsLocation& location);

// LocateGsLibrary, then BindGsLibrary; returns true at once while one is
// bound, without reading the registry. Shows nothing.
bool LoadGsLibrary(const std::optional<std::string>& dllKeyPath,
                   const std::optional<std::string>& libKeyPath);

// Unloads a bound library and clears `module`; other fields stay.
void ReleaseGsLibrary();

#endif  // CONVERT_GS_LIBRARY_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding the Ghostscript interpreter library through the registry, and
// loading it for one file: one load, one run of an argument vector through
// whichever interface the library offers, one unload.
#ifndef CONVERT_GS_LIBRARY_H_
#define CONVERT_GS_LIBRARY_H_

#include <optional>
#include <string>
#include <variant>

#include "platform/core/calling_convention.h"
#include "platform/core/dynamic_library.h"
#include "platform/core/expected.h"
#include "platform/core/file_system.h"

namespace convert {

// The callback of the old DLL interface: message number, text buffer, count.
// Message 1 reads standard input, 2 writes standard output, 6 is the
// interpreter's poll (an answer below zero stops it).
using GsCallbackFn = int(PEXA_STDCALL*)(int message, char* text, unsigned long count);
using GsDllInitFn = int(PEXA_STDCALL*)(GsCallbackFn callback, void* window, int argc, char* argv[]);
using GsDllExitFn = int(PEXA_STDCALL*)();

// The interpreter API of current libraries. Its functions and the stdio
// callbacks are __stdcall on 32-bit Windows (GSDLLAPI, GSDLLCALL).
using GsapiStdinFn = int(PEXA_STDCALL*)(void* caller, char* buffer, int length);
using GsapiOutputFn = int(PEXA_STDCALL*)(void* caller, const char* text, int length);
using GsapiPollFn = int(PEXA_STDCALL*)(void* caller);
using GsapiNewInstanceFn = int(PEXA_STDCALL*)(void** instance, void* caller);
using GsapiDeleteInstanceFn = void(PEXA_STDCALL*)(void* instance);
using GsapiSetStdioFn = int(PEXA_STDCALL*)(void* instance, GsapiStdinFn in, GsapiOutputFn out,
                                           GsapiOutputFn err);
using GsapiSetPollFn = int(PEXA_STDCALL*)(void* instance, GsapiPollFn poll);
using GsapiInitWithArgsFn = int(PEXA_STDCALL*)(void* instance, int argc, char** argv);
using GsapiExitFn = int(PEXA_STDCALL*)(void* instance);

// Paths pass through buffers of platform::kMaxPathChars characters and a
// terminator (260 bytes on Windows), and "-I" and the GS_LIB value share
// one such buffer.
inline constexpr size_t kMaxGsLibChars = platform::kMaxPathChars - 2;

// The interpreter's code for a "quit" that ended a batch run, and for a
// fatal error (also ours for "nothing to run").
inline constexpr int kGsErrorQuit = -101;
inline constexpr int kGsErrorFatal = -100;

// Where the interpreter is, as the registry names it.
struct GsLocation {
  std::string dllPath;  // GS_DLL as read
  std::string libArg;   // "-I" followed by GS_LIB
};

// Reads the interpreter's location from the registry: the per-user pair
// (only when both key paths are given), then the machine-wide AFPL and GPL
// Ghostscript versions. nullopt when none is complete. Loads nothing, so a
// job reads it once and loads the library for each file from it.
[[nodiscard]] std::optional<GsLocation> LocateGsLibrary(
    const std::optional<std::string>& dllKeyPath, const std::optional<std::string>& libKeyPath);

// Why LocateGsLibrary found none, for the log: "no Ghostscript library
// found", and where the programs of the other width have a Ghostscript,
// which one, and what this program needs instead.
std::string WhyNoGsLibrary();

// Which interface of the library a run goes through.
enum class GsBinding {
  kGsapi,  // gsapi_new_instance ... gsapi_delete_instance, called directly
  kGsdll,  // gsdll_init and gsdll_exit, for a library that has nothing else
};

// The bounds of the file being run, as the interpreter's messages see them.
class GsRunWatch {
 public:
  // True once the run has gone past its bounds; stays so. Asks only.
  virtual bool Passed() = 0;
  // Called on the interpreter's thread when one of its messages finds the
  // run past its bounds, before the run is left: where the program can run
  // itself again, it does so here, and this does not return.
  virtual void PassedHere() {}

 protected:
  ~GsRunWatch() = default;
};

// How one run ended.
struct GsRunResult {
  bool ok = false;         // init (a quit counting as 0 through gsapi) and exit both answered 0
  int code = 0;            // the first call's that did not: init's, then exit's; -1 for a throw
  bool stopped = false;    // left past its bounds from a standard output message
  bool initThrew = false;  // an exception came out of starting the interpreter
  // What the interpreter said of the document on its output or error
  // streams: that it repaired or ignored errors in it (the pages may lack
  // something), or that it has no pages at all.
  bool repaired = false;
  bool noPages = false;
};

// What the interpreter's messages reach during one run (gs_library.cpp).
struct GsRunState;

// The entry points of each interface a library may be driven through.
struct GsapiEntries {
  GsapiNewInstanceFn newInstance = nullptr;
  GsapiDeleteInstanceFn deleteInstance = nullptr;
  GsapiSetStdioFn setStdio = nullptr;
  GsapiSetPollFn setPoll = nullptr;  // optional: not every build polls
  GsapiInitWithArgsFn initWithArgs = nullptr;
  GsapiExitFn exit = nullptr;
};
struct GsdllEntries {
  GsDllInitFn init = nullptr;
  GsDllExitFn exit = nullptr;
};

// One load of the interpreter library; unloaded when the object goes.
class GsLibrary {
 public:
  GsLibrary(GsLibrary&& other) noexcept = default;
  GsLibrary& operator=(GsLibrary&& other) noexcept = default;

  GsBinding binding() const {
    return std::holds_alternative<GsdllEntries>(entries_) ? GsBinding::kGsdll : GsBinding::kGsapi;
  }
  const std::string& dllPath() const { return dll_path_; }
  // For the argument vector, which the interpreter takes as char*.
  std::string& libArg() { return lib_arg_; }
  const std::string& libArg() const { return lib_arg_; }
  // A library moved from holds no load.
  bool loaded() const { return module_.has_value() && module_->held(); }
  // False once a run was left in the middle: its instance is abandoned as
  // it stands, and only unloading the library is left.
  bool runnable() const { return loaded() && !abandoned_; }

  // Runs `argv` (argc entries and a null) through the bound interface, with
  // standard input and output as messages 1 and 2 to `callback`, the poll
  // as message 6 where the library polls, and the error output dropped.
  // While `watch` (may be null) says the run is past its bounds, a poll
  // answers -1 and a standard output message leaves the interpreter at
  // once: the run ends `stopped` and the library is no longer runnable.
  //
  // gsapi: a new instance, stdio and poll set, init; then the instance is
  // always ended and deleted. gsdll: init, and exit only after init
  // answered 0; a quit is passed on as the library answered it. An
  // exception out of the library is caught; after one out of gsapi the
  // instance is abandoned and the library no longer runnable.
  GsRunResult Run(int argc, char** argv, GsCallbackFn callback, GsRunWatch* watch);

  // From now on the library's own calls that would end the process reach
  // the fault handler in place (platform::ScopedFaultHandler::RouteExits).
  void RouteExits() const;

 private:
  friend platform::Expected<GsLibrary> LoadGsLibrary(const GsLocation& location);
  friend void ReleaseGsLibrary(GsLibrary& library);
  GsLibrary() = default;
  GsRunResult RunGsapi(const GsapiEntries& gs, int argc, char** argv, GsRunState* run);
  GsRunResult RunGsdll(const GsdllEntries& gs, int argc, char** argv, GsRunState* run);

  // Declared first, so that it goes last: unloaded after all else.
  std::optional<platform::Module> module_;
  std::variant<GsapiEntries, GsdllEntries> entries_;
  bool abandoned_ = false;
  std::string dll_path_;
  std::string lib_arg_;
};

// Loads GS_DLL and binds its interface: the five gsapi calls (and
// gsapi_set_poll where there is one) when they are all there, else
// gsdll_init and gsdll_exit. Fails, with nothing left loaded, when the
// path is no loadable library (the path and the loader's reason: not found,
// not a library, one of the other width, a library it needs missing) or
// the library offers neither interface whole. Reads no registry.
[[nodiscard]] platform::Expected<GsLibrary> LoadGsLibrary(const GsLocation& location);

// Unloads the library now; afterwards it is neither loaded nor runnable.
// Harmless on a library already released.
void ReleaseGsLibrary(GsLibrary& library);

}  // namespace convert

#endif  // CONVERT_GS_LIBRARY_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/gs_library.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/code_page.h"
#include "platform/core/file_system.h"
#include "platform/core/process_restart.h"
#include "platform/core/registry.h"
#include "platform/core/user_log.h"

namespace convert {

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

// The count of ASCII digits that `text` starts with.
size_t LeadingDigits(std::string_view text) {
  size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return count;
}

// True when `name` sorts strictly after `best` as text: ASCII letters
// without case, then byte values; a prefix sorts first.
bool TextSortsAfter(std::string_view name, std::string_view best) {
  const size_t common = std::min(name.size(), best.size());
  for (size_t i = 0; i < common; ++i) {
    const auto a = static_cast<unsigned char>(platform::AsciiLower(name[i]));
    const auto b = static_cast<unsigned char>(platform::AsciiLower(best[i]));
    if (a != b) return a > b;
  }
  return name.size() > best.size();
}

// True when version name `name` sorts strictly after `best`. The leading
// numbers count as numbers, so that 10.x outranks 9.x (as text "9.56.1"
// would, and an older interpreter would run every document); the rest
// sorts as text, so that 9.56.1 outranks 9.04 and 8.6 still outranks 8.54.
// A name without a leading number sorts as text against any other.
bool SortsAfter(const std::string& name, const std::string& best) {
  const size_t name_digits = LeadingDigits(name);
  const size_t best_digits = LeadingDigits(best);
  if (name_digits == 0 || best_digits == 0) return TextSortsAfter(name, best);
  const std::string_view name_number = std::string_view(name).substr(0, name_digits);
  const std::string_view best_number = std::string_view(best).substr(0, best_digits);
  const size_t name_zeros = std::min(name_number.find_first_not_of('0'), name_digits);
  const size_t best_zeros = std::min(best_number.find_first_not_of('0'), best_digits);
  const std::string_view a = name_number.substr(name_zeros);
  const std::string_view b = best_number.substr(best_zeros);
  if (a.size() != b.size()) return a.size() > b.size();
  if (a != b) return a > b;
  return TextSortsAfter(std::string_view(name).substr(name_digits),
                        std::string_view(best).substr(best_digits));
}

// A key whose name or value the code page cannot hold is no location at
// all: its look-alike could name another folder's library, which would run
// inside this process. It is passed over, and the log says so.
void LogPassedOver(const std::string& key_path, const std::string& what) {
  platform::AppendUserLogLine(platform::UtcTimestamp() + " locate: the key \"" + key_path +
                              "\" is passed over: " + what +
                              " cannot be written in this system's code page");
}

// The per-user pair named by the caller's keys. True when it is to be used:
// its library path exists and its GS_LIB is not stored empty (a missing
// GS_LIB still counts, with "-I" alone). What it read stays in `library`
// either way.
bool ReadPerUserPair(const std::string& dll_key_path, const std::string& lib_key_path,
                     GsLocation& library) {
  bool usable = true;
  if (const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, dll_key_path)) {
    if (const auto dll = key->ReadString(kDllValueName, platform::kMaxPathChars)) {
      library.dllPath = dll->text;
    } else if (dll.error().IsOutsideCodePage()) {
      LogPassedOver(dll_key_path, kDllValueName);
      usable = false;
    }
  }
  bool lib_stored_empty = false;
  if (const auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, lib_key_path)) {
    if (const auto lib = key->ReadString(kLibValueName, kMaxGsLibChars)) {
      library.libArg = kIncludeSwitch + WithoutDevicePaths(lib->text);
      lib_stored_empty = lib->stored_size == 0;
    } else if (lib.error().IsOutsideCodePage()) {
      LogPassedOver(lib_key_path, kLibValueName);
      usable = false;
    }
  }
  if (!usable) {
    // Nothing of the pair stays: without a version, nothing is loaded.
    library.dllPath.clear();
    library.libArg = kIncludeSwitch;
    return false;
  }
  return platform::PathExists(library.dllPath) && !lib_stored_empty;
}

// Takes the machine-wide version whose name sorts highest into `library`.
// False when a version that would have been taken is incomplete: that ends
// the whole search, whatever was taken before it.
bool SearchMachineVersions(GsLocation& library) {
  std::string best;  // carries over from one root to the next
  for (const char* root : kVersionRoots) {
    const auto root_key = RegistryKey::Open(RegistryRoot::kLocalMachine, root);
    if (!root_key) continue;
    for (uint32_t index = 0; index < kMaxVersionsPerRoot; ++index) {
      const auto name = root_key->EnumSubkey(index, platform::kMaxPathChars);
      if (!name) break;
      const std::string path = std::string(root) + "\\" + *name;
      if (platform::LostInCodePage(*name)) {
        LogPassedOver(path, "its name");
        continue;
      }
      if (path.size() > platform::kMaxPathChars || !SortsAfter(*name, best)) continue;

      // The version's key through its root's, which is open already.
      const auto key = root_key->OpenSubkey(*name);
      if (!key) return false;
      const auto dll = key->ReadString(kDllValueName, platform::kMaxPathChars);
      const auto lib = key->ReadString(kLibValueName, kMaxGsLibChars);
      if ((!dll && dll.error().IsOutsideCodePage()) || (!lib && lib.error().IsOutsideCodePage())) {
        LogPassedOver(path,
                      !dll && dll.error().IsOutsideCodePage() ? kDllValueName : kLibValueName);
        continue;
      }
      if (!dll || !lib) return false;
      library.dllPath = dll->text;
      library.libArg = kIncludeSwitch + WithoutDevicePaths(lib->text);
      best = *name;
    }
  }
  return true;
}

// The highest version that programs of the other width find, with its
// library named; "" when there is none. A version that this program's own
// view holds too is the same key seen twice (a 32-bit Windows has one view).
std::string HighestOtherWidthVersion() {
  std::string best;
  for (const char* root : kVersionRoots) {
    const auto root_key = RegistryKey::Open(RegistryRoot::kLocalMachineOtherWidth, root);
    if (!root_key) continue;
    for (uint32_t index = 0; index < kMaxVersionsPerRoot; ++index) {
      const auto name = root_key->EnumSubkey(index, platform::kMaxPathChars);
      if (!name) break;
      if (!SortsAfter(*name, best) ||
          RegistryKey::Open(RegistryRoot::kLocalMachine, std::string(root) + "\\" + *name)) {
        continue;
      }
      const auto key = root_key->OpenSubkey(*name);
      if (key && key->ReadString(kDllValueName, platform::kMaxPathChars)) best = *name;
    }
  }
  return best;
}

}  // namespace

std::string WhyNoGsLibrary() {
  const std::string none = "no Ghostscript library found";
  const std::string other = HighestOtherWidthVersion();
  if (other.empty()) return none;
  const bool wide = sizeof(void*) == 8;
  const std::string own = wide ? "64-bit" : "32-bit";
  const std::string theirs = wide ? "32-bit" : "64-bit";
  return none + ": Ghostscript " + other + " is installed for " + theirs +
         " programs only; this plug-in needs the " + own + " GPL Ghostscript, or the " + theirs +
         " plug-in";
}

std::optional<GsLocation> LocateGsLibrary(const std::optional<std::string>& dllKeyPath,
                                          const std::optional<std::string>& libKeyPath) {
  GsLocation found;
  found.libArg = kIncludeSwitch;
  const bool per_user_taken =
      dllKeyPath && libKeyPath && ReadPerUserPair(*dllKeyPath, *libKeyPath, found);
  if (!per_user_taken && !SearchMachineVersions(found)) return std::nullopt;
  // Without a version, this is whatever the per-user key named (or nothing).
  if (found.dllPath.empty()) return std::nullopt;
  return found;
}

// The state of one run, which the interpreter's messages reach: through the
// instance's caller handle on the gsapi interface, through g_gsdll_run on
// the old one.
struct GsRunState {
  GsCallbackFn callback = nullptr;
  GsRunWatch* watch = nullptr;
  // Where a run past its bounds is left. The interpreter ignores a failed
  // write of its page messages, and Debian's build never polls, so the only
  // way out of a document that renders for hours is to leave the
  // interpreter from inside its standard output message. Only C frames of
  // the interpreter and frames of ours without destructors lie between
  // setjmp and longjmp, and the library is unloaded right after, taking its
  // state with it; what it had allocated is lost until the process ends,
  // which is soon.
  std::jmp_buf stop;
  bool armed = false;  // while the interpreter's init runs
  bool stopped = false;
  // The end of what the interpreter wrote so far, for the words that a
  // write may split.
  std::string heard;
  bool repaired = false;
  bool noPages = false;
};

namespace {

// The old interface's poll message: an answer below zero stops the run.
constexpr int kMessageStdin = 1;
constexpr int kMessageStdout = 2;
constexpr int kMessagePoll = 6;

int ClampCount(unsigned long count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

// Ghostscript's own words, on its output or error stream, for a document
// it had to mend and for one without pages.
constexpr std::string_view kRepairedWords = "errors that were repaired or ignored";
constexpr std::string_view kNoPagesWords = "has no pages";

// Listens to what the interpreter writes for those words.
void Hear(GsRunState* run, const char* text, int length) noexcept {
  if (text == nullptr || length <= 0) return;
  try {
    run->heard.append(text, static_cast<size_t>(length));
    run->repaired = run->repaired || run->heard.find(kRepairedWords) != std::string::npos;
    run->noPages = run->noPages || run->heard.find(kNoPagesWords) != std::string::npos;
    const size_t keep = std::max(kRepairedWords.size(), kNoPagesWords.size());
    if (run->heard.size() > keep) run->heard.erase(0, run->heard.size() - keep);
  } catch (...) {
    run->heard.clear();
  }
}

// One message of the interpreter for `run`: its bounds first, then the
// caller's callback. This runs inside the interpreter's C code, which an
// exception must never unwind; a throwing callback reads as an I/O error.
int Deliver(GsRunState* run, int message, char* text, unsigned long count) noexcept {
  if ((message == kMessageStdout || message == kMessagePoll) && run->watch != nullptr &&
      run->watch->Passed()) {
    run->watch->PassedHere();
    // A poll answered below zero ends the run in order where the library
    // polls at all.
    if (message == kMessagePoll) return -1;
    if (run->armed) std::longjmp(run->stop, 1);
  }
  if (message == kMessageStdout) Hear(run, text, ClampCount(count));
  if (run->callback == nullptr) return message == kMessageStdout ? ClampCount(count) : 0;
  try {
    return run->callback(message, text, count);
  } catch (...) {
    return -1;
  }
}

// The old interface's callback carries no context of ours, so the run it
// belongs to can only be found here: it points at the one run of the old
// interface in progress (one at a time, on the job's thread), and is null
// otherwise. The gsapi interface never uses it.
GsRunState* g_gsdll_run = nullptr;

class CurrentGsdllRun {
 public:
  explicit CurrentGsdllRun(GsRunState* run) { g_gsdll_run = run; }
  ~CurrentGsdllRun() { g_gsdll_run = nullptr; }
  CurrentGsdllRun(const CurrentGsdllRun&) = delete;
  CurrentGsdllRun& operator=(const CurrentGsdllRun&) = delete;
};

int PEXA_STDCALL GsdllMessage(int message, char* text, unsigned long count) noexcept {
  GsRunState* run = g_gsdll_run;
  if (run == nullptr) return message == kMessageStdout ? ClampCount(count) : 0;
  return Deliver(run, message, text, count);
}

int PEXA_STDCALL ReadStdin(void* caller, char* buffer, int length) noexcept {
  if (caller == nullptr || length < 0) return -1;
  return Deliver(static_cast<GsRunState*>(caller), kMessageStdin, buffer,
                 static_cast<unsigned long>(length));
}

int PEXA_STDCALL WriteStdout(void* caller, const char* text, int length) noexcept {
  if (caller == nullptr || length < 0) return length;
  // The old interface hands the text over as char*; message 2 only reads it.
  return Deliver(static_cast<GsRunState*>(caller), kMessageStdout, const_cast<char*>(text),
                 static_cast<unsigned long>(length));
}

int PEXA_STDCALL Poll(void* caller) noexcept {
  if (caller == nullptr) return 0;
  return Deliver(static_cast<GsRunState*>(caller), kMessagePoll, nullptr, 0);
}

// The old interface had no error stream of its own, and ours must stay
// clean: the interpreter's complaints are listened to, then dropped.
int PEXA_STDCALL SwallowStderr(void* caller, const char* text, int length) noexcept {
  if (caller != nullptr) Hear(static_cast<GsRunState*>(caller), text, length);
  return length;
}

// The interpreter's init where a stop can land; no object of ours lives in
// these two frames.
int InitGsdllStoppable(GsDllInitFn init, GsRunState* run, int argc, char** argv) {
  if (setjmp(run->stop) != 0) {
    run->armed = false;
    run->stopped = true;
    return -1;
  }
  run->armed = true;
  const int code = init(GsdllMessage, nullptr, argc, argv);
  run->armed = false;
  return code;
}

int InitGsapiStoppable(GsapiInitWithArgsFn init, void* instance, GsRunState* run, int argc,
                       char** argv) {
  if (setjmp(run->stop) != 0) {
    run->armed = false;
    run->stopped = true;
    return -1;
  }
  run->armed = true;
  const int code = init(instance, argc, argv);
  run->armed = false;
  return code;
}

GsRunResult Failed(int code) {
  GsRunResult result;
  result.code = code;
  return result;
}

GsRunResult Finished(int init_code, int exit_code) {
  GsRunResult result;
  result.ok = init_code == 0 && exit_code == 0;
  result.code = init_code != 0 ? init_code : exit_code;
  return result;
}

GsRunResult Stopped() {
  GsRunResult result;
  result.code = -1;
  result.stopped = true;
  return result;
}

GsRunResult InitThrew() {
  GsRunResult result;
  result.code = -1;
  result.initThrew = true;
  return result;
}

}  // namespace

void GsLibrary::RouteExits() const {
  if (loaded()) platform::ScopedFaultHandler::RouteExits(*module_);
}

GsRunResult GsLibrary::Run(int argc, char** argv, GsCallbackFn callback, GsRunWatch* watch) {
  if (!runnable()) return Failed(kGsErrorFatal);
  GsRunState run;
  run.callback = callback;
  run.watch = watch;
  const auto* gsapi = std::get_if<GsapiEntries>(&entries_);
  GsRunResult result = gsapi != nullptr
                           ? RunGsapi(*gsapi, argc, argv, &run)
                           : RunGsdll(std::get<GsdllEntries>(entries_), argc, argv, &run);
  result.repaired = run.repaired;
  result.noPages = run.noPages;
  return result;
}

GsRunResult GsLibrary::RunGsapi(const GsapiEntries& gs, int argc, char** argv, GsRunState* run) {
  // The API wants the pointer null on entry for the process's first instance.
  void* instance = nullptr;
  int code = 0;
  try {
    code = gs.newInstance(&instance, run);
    if (code != 0) return Failed(code);
    if (instance == nullptr) return Failed(kGsErrorFatal);
    code = gs.setStdio(instance, ReadStdin, WriteStdout, SwallowStderr);
    if (code == 0 && gs.setPoll != nullptr) code = gs.setPoll(instance, Poll);
    if (code != 0) {
      // Not initialised yet, so there is nothing to end, only to delete.
      gs.deleteInstance(instance);
      return Failed(code);
    }
    code = InitGsapiStoppable(gs.initWithArgs, instance, run, argc, argv);
  } catch (...) {
    // What the instance is in after that is unknown: it is never called again.
    abandoned_ = true;
    return InitThrew();
  }
  if (run->stopped) {
    abandoned_ = true;
    return Stopped();
  }
  if (code == kGsErrorQuit) code = 0;
  int exit_code = -1;
  try {
    exit_code = gs.exit(instance);
  } catch (...) {
    exit_code = -1;
  }
  try {
    gs.deleteInstance(instance);
  } catch (...) {
    abandoned_ = true;
  }
  return Finished(code, exit_code);
}

GsRunResult GsLibrary::RunGsdll(const GsdllEntries& gs, int argc, char** argv, GsRunState* run) {
  const CurrentGsdllRun current(run);
  int code = -1;
  try {
    code = InitGsdllStoppable(gs.init, run, argc, argv);
  } catch (...) {
    // The library stays runnable: the next file is run in it as it stands.
    return InitThrew();
  }
  if (run->stopped) {
    abandoned_ = true;
    return Stopped();
  }
  int exit_code = 0;
  if (code == 0) {
    try {
      exit_code = gs.exit();
    } catch (...) {
      exit_code = -1;
    }
  }
  return Finished(code, exit_code);
}

platform::Expected<GsLibrary> LoadGsLibrary(const GsLocation& location) {
  const std::string named = "the Ghostscript library \"" + location.dllPath + "\" ";
  // Only what may be a library is handed to the loader: a FIFO, say, would
  // keep it waiting for ever.
  if (!platform::MayLoadModule(location.dllPath)) {
    return platform::Error::FromText(named + (platform::PathExists(location.dllPath)
                                                  ? "is a folder or a device, not a file"
                                                  : "cannot be loaded: not found"));
  }
  auto loaded = platform::Module::Load(location.dllPath);
  if (!loaded) {
    return platform::Error::FromText(named + "cannot be loaded: " + loaded.error().Describe());
  }
  GsLibrary library;
  library.module_ = std::move(*loaded);
  const platform::Module& module = *library.module_;

  GsapiEntries gsapi;
  gsapi.newInstance = module.Function<GsapiNewInstanceFn>("gsapi_new_instance");
  if (gsapi.newInstance != nullptr) {
    gsapi.deleteInstance = module.Function<GsapiDeleteInstanceFn>("gsapi_delete_instance");
    gsapi.setStdio = module.Function<GsapiSetStdioFn>("gsapi_set_stdio");
    gsapi.initWithArgs = module.Function<GsapiInitWithArgsFn>("gsapi_init_with_args");
    gsapi.exit = module.Function<GsapiExitFn>("gsapi_exit");
    gsapi.setPoll = module.Function<GsapiSetPollFn>("gsapi_set_poll");
  }
  if (gsapi.newInstance != nullptr && gsapi.deleteInstance != nullptr &&
      gsapi.setStdio != nullptr && gsapi.initWithArgs != nullptr && gsapi.exit != nullptr) {
    library.entries_ = gsapi;
  } else {
    // Only a library that has nothing else is driven through the old
    // interface.
    GsdllEntries gsdll;
    gsdll.init = module.Function<GsDllInitFn>("gsdll_init");
    gsdll.exit = module.Function<GsDllExitFn>("gsdll_exit");
    if (gsdll.init == nullptr || gsdll.exit == nullptr) {
      return platform::Error::FromText(named +
                                       "has neither Ghostscript's gsapi_ nor its gsdll_ interface");
    }
    library.entries_ = gsdll;
  }
  library.dll_path_ = location.dllPath;
  library.lib_arg_ = location.libArg;
  return library;
}

void ReleaseGsLibrary(GsLibrary& library) { library.module_.reset(); }

}  // namespace convert

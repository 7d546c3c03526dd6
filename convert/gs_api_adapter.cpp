#include "convert/gs_api_adapter.h"

namespace {

// The interpreter API as Ghostscript documents it. Its functions and the
// stdio callbacks are __stdcall on 32-bit Windows (GSDLLAPI, GSDLLCALL).
using GsapiStdinFn = int(PEXA_STDCALL*)(void* caller, char* buffer, int length);
using GsapiOutputFn = int(PEXA_STDCALL*)(void* caller, const char* text, int length);
using GsapiNewInstanceFn = int(PEXA_STDCALL*)(void** instance, void* caller);
using GsapiDeleteInstanceFn = void(PEXA_STDCALL*)(void* instance);
using GsapiSetStdioFn = int(PEXA_STDCALL*)(void* instance, GsapiStdinFn in, GsapiOutputFn out,
                                           GsapiOutputFn err);
using GsapiInitWithArgsFn = int(PEXA_STDCALL*)(void* instance, int argc, char** argv);
using GsapiExitFn = int(PEXA_STDCALL*)(void* instance);
using GsapiPollFn = int(PEXA_STDCALL*)(void* caller);
using GsapiSetPollFn = int(PEXA_STDCALL*)(void* instance, GsapiPollFn poll);

// The old interface's message for the interpreter's poll: an answer below
// zero stops the run.
constexpr int kMessagePoll = 6;

// The interpreter's own code for a fatal error. gsdll_init answers it when
// there is nothing to run: no bound library, or an instance still alive
// (the interpreter allows only one per process).
constexpr int kGsErrorFatal = -100;

struct Adapter {
  GsapiNewInstanceFn new_instance = nullptr;
  GsapiDeleteInstanceFn delete_instance = nullptr;
  GsapiSetStdioFn set_stdio = nullptr;
  GsapiInitWithArgsFn init_with_args = nullptr;
  GsapiExitFn exit = nullptr;
  GsapiSetPollFn set_poll = nullptr;  // optional: not every build polls
  void* instance = nullptr;
  GsCallbackFn callback = nullptr;  // the caller's, while an instance lives
};

// One interpreter at a time, on the conversion job's thread.
Adapter g_adapter;

// The stdio callbacks run inside the interpreter's C code, which an
// exception must never unwind; a throwing callback reads as an I/O error.
int PEXA_STDCALL ReadStdin(void* caller, char* buffer, int length) noexcept {
  const auto* adapter = static_cast<const Adapter*>(caller);
  if (adapter == nullptr || adapter->callback == nullptr || length < 0) return -1;
  try {
    return adapter->callback(1, buffer, static_cast<unsigned long>(length));
  } catch (...) {
    return -1;
  }
}

int PEXA_STDCALL WriteStdout(void* caller, const char* text, int length) noexcept {
  const auto* adapter = static_cast<const Adapter*>(caller);
  if (adapter == nullptr || adapter->callback == nullptr || length < 0) return length;
  try {
    // The old interface hands the text over as char*; message 2 only reads it.
    return adapter->callback(2, const_cast<char*>(text), static_cast<unsigned long>(length));
  } catch (...) {
    return -1;
  }
}

int PEXA_STDCALL Poll(void* caller) noexcept {
  const auto* adapter = static_cast<const Adapter*>(caller);
  if (adapter == nullptr || adapter->callback == nullptr) return 0;
  try {
    return adapter->callback(kMessagePoll, nullptr, 0);
  } catch (...) {
    return -1;
  }
}

// The old interface had no error stream of its own, and ours must stay
// clean: the interpreter's complaints are taken and dropped.
int PEXA_STDCALL SwallowStderr(void*, const char*, int length) noexcept { return length; }

// Ends and deletes the live instance; what ending it returned.
int EndInstance() noexcept {
  const int code = g_adapter.exit(g_adapter.instance);
  g_adapter.delete_instance(g_adapter.instance);
  g_adapter.instance = nullptr;
  g_adapter.callback = nullptr;
  return code;
}

int PEXA_STDCALL AdapterInit(GsCallbackFn callback, void*, int argc, char* argv[]) noexcept {
  if (g_adapter.new_instance == nullptr || g_adapter.instance != nullptr) {
    return kGsErrorFatal;
  }
  // The API wants the pointer null on entry for the process's first instance.
  void* instance = nullptr;
  int code = g_adapter.new_instance(&instance, &g_adapter);
  if (code != 0) return code;
  if (instance == nullptr) return kGsErrorFatal;
  g_adapter.instance = instance;
  g_adapter.callback = callback;

  code = g_adapter.set_stdio(instance, ReadStdin, WriteStdout, SwallowStderr);
  if (code == 0 && g_adapter.set_poll != nullptr) code = g_adapter.set_poll(instance, Poll);
  if (code != 0) {
    // Not initialised yet, so there is nothing to end, only to delete.
    g_adapter.delete_instance(instance);
    g_adapter.instance = nullptr;
    g_adapter.callback = nullptr;
    return code;
  }

  code = g_adapter.init_with_args(instance, argc, argv);
  if (code == kGsErrorQuit) code = 0;
  // The caller calls gsdll_exit only after a 0, so a failed instance is
  // ended here or never.
  if (code != 0) EndInstance();
  return code;
}

int PEXA_STDCALL AdapterExit() noexcept {
  return g_adapter.instance != nullptr ? EndInstance() : 0;
}

}  // namespace

bool BindGsApiAdapter(platform::ModuleHandle module, GsDllInitFn* init, GsDllExitFn* exit) {
  Adapter bound;
  bound.new_instance =
      platform::FindModuleFunction<GsapiNewInstanceFn>(module, "gsapi_new_instance");
  bound.delete_instance =
      platform::FindModuleFunction<GsapiDeleteInstanceFn>(module, "gsapi_delete_instance");
  bound.set_stdio = platform::FindModuleFunction<GsapiSetStdioFn>(module, "gsapi_set_stdio");
  bound.init_with_args =
      platform::FindModuleFunction<GsapiInitWithArgsFn>(module, "gsapi_init_with_args");
  bound.exit = platform::FindModuleFunction<GsapiExitFn>(module, "gsapi_exit");
  bound.set_poll = platform::FindModuleFunction<GsapiSetPollFn>(module, "gsapi_set_poll");
  if (bound.new_instance == nullptr || bound.delete_instance == nullptr ||
      bound.set_stdio == nullptr || bound.init_with_args == nullptr || bound.exit == nullptr) {
    return false;
  }
  UnbindGsApiAdapter();
  g_adapter = bound;
  *init = AdapterInit;
  *exit = AdapterExit;
  return true;
}

void AbandonGsApiInstance() {
  g_adapter.instance = nullptr;
  g_adapter.callback = nullptr;
}

void UnbindGsApiAdapter() {
  if (g_adapter.instance != nullptr) EndInstance();
  g_adapter = Adapter{};
}

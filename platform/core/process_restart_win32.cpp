// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows cannot replace a process's image: a file that cannot be stopped
// in the process ends the run, and the caller logs what is left first.
// Faults reach the handler through the last exception filter, and a loaded
// library's own ways out of the process through its patched imports.
#include <cstring>

#include "platform/core/environment.h"
#include "platform/core/process_restart.h"
#include "platform/internal/win32_support.h"

namespace platform {

Expected<ProcessNote> ProcessNote::Create() { return Error::FromWin32(ERROR_NOT_SUPPORTED); }

// Nothing ever restarts here, so no value can be ours: the variable only
// leaves the environment, where the interpreter would see it.
InheritedNote ProcessNote::Take(const char* variable) {
  UnsetEnvironmentValue(variable);
  return InheritedNote{};
}

bool ProcessNote::WriteAt(uint64_t, const void*, size_t) const noexcept { return false; }
bool ProcessNote::ReadAt(uint64_t, void*, size_t) const noexcept { return false; }

struct ProcessRestart::State {
  std::string why;
};

ProcessRestart::ProcessRestart(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessRestart::ProcessRestart(ProcessRestart&&) noexcept = default;
ProcessRestart& ProcessRestart::operator=(ProcessRestart&&) noexcept = default;
ProcessRestart::~ProcessRestart() = default;

ProcessRestart ProcessRestart::Unavailable(const std::string& why) {
  auto state = std::make_unique<State>();
  state->why = why;
  return ProcessRestart(std::move(state));
}

ProcessRestart ProcessRestart::Prepare(const std::vector<std::string>&, const char*,
                                       const ProcessNote*, const std::vector<uint64_t>&) {
  // Nothing to say in every job's log: the system never restarts one.
  return Unavailable(std::string());
}

bool ProcessRestart::available() const noexcept { return false; }

const std::string& ProcessRestart::unavailableWhy() const {
  static const std::string kNone;
  return state_ ? state_->why : kNone;
}

bool ProcessRestart::Now() const noexcept { return false; }

namespace {

void (*volatile g_handler)(Fault, void*) = nullptr;
void* volatile g_context = nullptr;
volatile DWORD g_owner_id = 0;
HANDLE g_owner = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// The end of a fault or exit that no handler took over: at once, with no
// dialog, debugger or window.
[[noreturn]] void Deliver(Fault fault, int code) {
  void (*handler)(Fault, void*) = g_handler;
  if (handler != nullptr) handler(fault, g_context);
  EndProcessNow(code);
}

// Every fault that nothing else handled: the system would show its crash
// dialog, or start a debugger, and the run would wait for ever.
LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS*) { Deliver(Fault::kCrash, kCrashExitCode); }

// A stack overflow is taken first, before any frame handler or the last
// filter, which the system would have to call on the little stack that is
// left: the handler is given it at once.
LONG WINAPI OnVectoredFault(EXCEPTION_POINTERS* fault) {
  if (fault->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    Deliver(Fault::kCrash, kCrashExitCode);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
PVOID g_vectored = nullptr;

// What a routed library calls in place of its own ways out. None returns.
void __cdecl OnExit(int code) { Deliver(Fault::kExit, code); }
void __cdecl OnAbort() { Deliver(Fault::kCrash, kCrashExitCode); }
void WINAPI OnExitProcess(UINT code) { Deliver(Fault::kExit, static_cast<int>(code)); }

void* ReplacementFor(const char* name) {
  struct Route {
    const char* name;
    void* to;
  };
  static const Route kRoutes[] = {
      {"exit", reinterpret_cast<void*>(&OnExit)},
      {"_exit", reinterpret_cast<void*>(&OnExit)},
      {"_Exit", reinterpret_cast<void*>(&OnExit)},
      {"quick_exit", reinterpret_cast<void*>(&OnExit)},
      {"abort", reinterpret_cast<void*>(&OnAbort)},
      {"ExitProcess", reinterpret_cast<void*>(&OnExitProcess)},
  };
  for (const Route& route : kRoutes) {
    if (std::strcmp(route.name, name) == 0) return route.to;
  }
  return nullptr;
}

// Some stack is kept back on the owner, so that a handler still runs
// after the interpreter has used up the rest.
constexpr ULONG kReservedStack = 64 * 1024;

// ntdll's walk over a process's threads, one handle at a time, with no
// snapshot to allocate; found when the handler is made, since at the end
// nothing may be looked up.
using NextThreadFn = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access,
                                  ULONG attributes, ULONG flags, HANDLE* next);
NextThreadFn g_next_thread = nullptr;

}  // namespace

ScopedFaultHandler::ScopedFaultHandler(void (*handler)(Fault, void*), void* context) {
  g_context = context;
  g_handler = handler;
  g_owner_id = GetCurrentThreadId();
  // The owner's handle, for HoldOthers where the threads cannot be walked.
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_owner,
                      THREAD_SUSPEND_RESUME, FALSE, 0) == FALSE) {
    g_owner = nullptr;
  }
  if (g_next_thread == nullptr) {
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      g_next_thread = reinterpret_cast<NextThreadFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread")));
    }
  }
  ULONG reserve = kReservedStack;
  SetThreadStackGuarantee(&reserve);
  g_previous_filter = SetUnhandledExceptionFilter(OnUnhandledFault);
  g_vectored = AddVectoredExceptionHandler(1, OnVectoredFault);
}

ScopedFaultHandler::~ScopedFaultHandler() {
  if (g_vectored != nullptr) RemoveVectoredExceptionHandler(g_vectored);
  g_vectored = nullptr;
  SetUnhandledExceptionFilter(g_previous_filter);
  g_handler = nullptr;
  g_context = nullptr;
  g_owner_id = 0;
  if (g_owner != nullptr) CloseHandle(g_owner);
  g_owner = nullptr;
}

bool ScopedFaultHandler::OnOwner() noexcept {
  return g_owner_id != 0 && g_owner_id == GetCurrentThreadId();
}

bool ScopedFaultHandler::InterruptOwner() noexcept { return false; }

void ScopedFaultHandler::HoldOthers() noexcept {
  if (g_next_thread == nullptr) {
    if (g_owner != nullptr && !OnOwner()) SuspendThread(g_owner);
    return;
  }
  const DWORD me = GetCurrentThreadId();
  HANDLE thread = nullptr;
  HANDLE next = nullptr;
  while (g_next_thread(GetCurrentProcess(), thread,
                       THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, 0, 0, &next) >= 0) {
    if (thread != nullptr) CloseHandle(thread);
    thread = next;
    if (GetThreadId(thread) != me) SuspendThread(thread);
  }
  if (thread != nullptr) CloseHandle(thread);
}

// The library's import table: each slot that it calls one of the ways out
// through is pointed at ours instead. The table is the library's own, so
// the patch goes with the library when it is unloaded.
void ScopedFaultHandler::RouteExits(const Module& module) {
  auto* base = static_cast<BYTE*>(module.native_handle());
  if (base == nullptr) return;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0 || imports.Size == 0) return;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    // Without the names' table the slots hold addresses only, and no name
    // can be told.
    if (library->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + static_cast<uintptr_t>(names->u1.AddressOfData));
      void* to = ReplacementFor(reinterpret_cast<const char*>(by_name->Name));
      if (to == nullptr) continue;
      DWORD was = 0;
      if (VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &was)) {
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(to);
        VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), was, &was);
      }
    }
  }
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t) {}
ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;

void PauseThisThread(std::chrono::milliseconds duration) noexcept {
  Sleep(duration.count() < 0 ? 0 : static_cast<DWORD>(duration.count()));
}

void EndProcessNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // TerminateProcess on the process itself does not come back; the
  // compiler cannot know that.
  for (;;) Sleep(INFINITE);
}

}  // namespace platform

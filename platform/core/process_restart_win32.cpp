// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows cannot replace a process's image: a file that cannot be stopped
// in the process ends the run (the caller logs what is left first).
#include "platform/core/process_restart.h"
#include "platform/internal/win32_support.h"

namespace platform {

struct ProcessRestart::State {};

ProcessRestart::ProcessRestart(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessRestart::ProcessRestart(ProcessRestart&&) noexcept = default;
ProcessRestart& ProcessRestart::operator=(ProcessRestart&&) noexcept = default;
ProcessRestart::~ProcessRestart() = default;

ProcessRestart ProcessRestart::Prepare(const std::vector<std::string>&, const std::string&,
                                       const std::string&) {
  return ProcessRestart(nullptr);
}

void ProcessRestart::SetValue(const std::string&) {}

bool ProcessRestart::available() const noexcept { return false; }

bool ProcessRestart::Now() const noexcept { return false; }

namespace {

void (*g_ended)(void*) = nullptr;
void* g_ended_context = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// Every fault that nothing else handled: the system would show its crash
// dialog, or start a debugger, and the run would wait for ever.
LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS*) {
  if (g_ended != nullptr) g_ended(g_ended_context);
  EndProcessNow(kCrashExitCode);
}

}  // namespace

ScopedCrashRestart::ScopedCrashRestart(const ProcessRestart&, void (*ended)(void*), void* context) {
  g_ended = ended;
  g_ended_context = context;
  g_previous_filter = SetUnhandledExceptionFilter(OnUnhandledFault);
}

ScopedCrashRestart::~ScopedCrashRestart() {
  SetUnhandledExceptionFilter(g_previous_filter);
  g_ended = nullptr;
  g_ended_context = nullptr;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t) {}
ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;

void EndProcessNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // TerminateProcess on the process itself does not come back; the
  // compiler cannot know that.
  for (;;) Sleep(INFINITE);
}

}  // namespace platform

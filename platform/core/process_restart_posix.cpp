// SPDX-License-Identifier: AGPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/process_restart.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

extern char** environ;

namespace platform {

struct ProcessRestart::State {
  int program = -1;  // the running program's file, opened when prepared
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  sigset_t mask;
};

namespace {

// What the scopes below changed, for Now() to put back.
std::atomic<bool> g_limit_set{false};
struct rlimit g_saved_limit;
std::atomic<bool> g_xfsz_set{false};
struct sigaction g_saved_xfsz;

// Marks every descriptor from 3 up to close on exec: what the interpreter
// left open must not live on in the next image.
void MarkDescriptorsToClose() noexcept {
#if defined(__linux__) && defined(SYS_close_range)
  constexpr unsigned kCloseRangeCloexec = 1U << 2;
  if (syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0) return;
#endif
  long top = sysconf(_SC_OPEN_MAX);
  if (top < 0 || top > 65536) top = 65536;
  for (int fd = 3; fd < top; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

ProcessRestart::ProcessRestart(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessRestart::ProcessRestart(ProcessRestart&&) noexcept = default;
ProcessRestart& ProcessRestart::operator=(ProcessRestart&&) noexcept = default;
ProcessRestart::~ProcessRestart() {
  if (state_ && state_->program >= 0) close(state_->program);
}

ProcessRestart ProcessRestart::Prepare(const std::vector<std::string>& arguments,
                                       const std::string& name, const std::string& value) {
  auto state = std::make_unique<State>();
  // The file that runs now, not whatever its path names by the time of a
  // restart (an upgrade may have replaced it).
  state->program = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (state->program < 0 || arguments.empty()) return ProcessRestart(std::move(state));
  state->strings = arguments;
  const std::string prefix = name + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) state->strings.push_back(*entry);
  }
  state->strings.push_back(prefix + value);
  for (size_t i = 0; i < state->strings.size(); ++i) {
    (i < arguments.size() ? state->argv : state->envp).push_back(state->strings[i].data());
  }
  state->argv.push_back(nullptr);
  state->envp.push_back(nullptr);
  pthread_sigmask(SIG_SETMASK, nullptr, &state->mask);
  return ProcessRestart(std::move(state));
}

void ProcessRestart::SetValue(const std::string& value) {
  if (!state_ || state_->envp.size() < 2) return;
  std::string& entry = state_->strings.back();
  entry.replace(entry.find('=') + 1, std::string::npos, value);
  state_->envp[state_->envp.size() - 2] = entry.data();
}

bool ProcessRestart::available() const noexcept {
  return state_ && state_->program >= 0 && state_->argv.size() >= 2;
}

bool ProcessRestart::Now() const noexcept {
  if (!available()) return false;
  MarkDescriptorsToClose();
  if (g_limit_set.load()) setrlimit(RLIMIT_FSIZE, &g_saved_limit);
  if (g_xfsz_set.load()) sigaction(SIGXFSZ, &g_saved_xfsz, nullptr);
  // A handler runs with its own signal blocked, and a blocked fault in the
  // next image would end it without a word.
  pthread_sigmask(SIG_SETMASK, &state_->mask, nullptr);
  fexecve(state_->program, state_->argv.data(), state_->envp.data());
  return false;
}

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
std::atomic<const ProcessRestart*> g_crash_restart{nullptr};
struct sigaction g_saved_faults[sizeof(kFaults) / sizeof(kFaults[0])];
// A fault may be a stack overflow: its handler needs a stack of its own.
alignas(16) char g_fault_stack[64 * 1024];

void OnFault(int signal) {
  const ProcessRestart* restart = g_crash_restart.load();
  if (restart != nullptr) restart->Now();
  // No restart: the fault ends the process as it would have.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

// A handler may run only what is safe in a signal handler: no callback.
ScopedCrashRestart::ScopedCrashRestart(const ProcessRestart& restart, void (*)(void*), void*) {
  stack_t stack = {};
  stack.ss_sp = g_fault_stack;
  stack.ss_size = sizeof(g_fault_stack);
  sigaltstack(&stack, nullptr);
  g_crash_restart.store(&restart);
  struct sigaction action = {};
  action.sa_handler = OnFault;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof(kFaults) / sizeof(kFaults[0]); ++i) {
    sigaction(kFaults[i], &action, &g_saved_faults[i]);
  }
}

ScopedCrashRestart::~ScopedCrashRestart() {
  for (size_t i = 0; i < sizeof(kFaults) / sizeof(kFaults[0]); ++i) {
    sigaction(kFaults[i], &g_saved_faults[i], nullptr);
  }
  g_crash_restart.store(nullptr);
  stack_t stack = {};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGXFSZ, &ignore, &g_saved_xfsz) == 0) g_xfsz_set.store(true);
  if (getrlimit(RLIMIT_FSIZE, &g_saved_limit) != 0) return;
  // Only ever lower: a smaller limit that the process was started with
  // stays.
  struct rlimit limit = g_saved_limit;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) == 0) g_limit_set.store(true);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  if (g_limit_set.exchange(false)) setrlimit(RLIMIT_FSIZE, &g_saved_limit);
  if (g_xfsz_set.exchange(false)) sigaction(SIGXFSZ, &g_saved_xfsz, nullptr);
}

void EndProcessNow(int code) { _exit(code); }

}  // namespace platform

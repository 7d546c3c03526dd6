// SPDX-License-Identifier: AGPL-3.0-or-later
// Linux: the program runs again in this process through fexecve, with its
// note in a memfd; faults and exit() reach the handler through signals and
// atexit.
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "platform/core/error.h"
#include "platform/core/process_restart.h"

extern char** environ;

namespace platform {

namespace {

// A note of ours: its name (which the system shows for its descriptor), and
// a header of its own before the caller's bytes, which names the process
// that made it.
constexpr char kNoteName[] = "pexa-resume-note";
constexpr char kNoteMagic[8] = {'P', 'E', 'X', 'A', 'N', 'O', 'T', 'E'};
struct NoteHeader {
  char magic[8];
  uint64_t pid;
};
constexpr uint64_t kNoteHeaderSize = sizeof(NoteHeader);

// All `size` bytes at `offset` through `transfer` (pread or pwrite), which
// may move fewer at a time.
template <typename Buffer, typename Transfer>
bool TransferAll(int fd, Buffer* bytes, size_t size, uint64_t offset, Transfer transfer) noexcept {
  auto* at =
      reinterpret_cast<std::conditional_t<std::is_const_v<Buffer>, const char, char>*>(bytes);
  while (size > 0) {
    const ssize_t n = transfer(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool PwriteAll(int fd, const void* bytes, size_t size, uint64_t offset) noexcept {
  return TransferAll(fd, bytes, size, offset, pwrite);
}

bool PreadAll(int fd, void* bytes, size_t size, uint64_t offset) noexcept {
  return TransferAll(fd, bytes, size, offset, pread);
}

// The descriptor that `text` names, when it is a plain small number.
int DescriptorIn(const char* text) {
  if (*text == '\0' || std::strlen(text) > 9) return -1;
  int fd = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    fd = fd * 10 + (*c - '0');
  }
  return fd;
}

// Whether `fd` is a note that this process made: a memfd of our name
// whose header names this process.
bool IsOurNote(int fd) {
  if (fd < 3 || fcntl(fd, F_GETFD) < 0) return false;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[128];
  const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
  const std::string expected = std::string("/memfd:") + kNoteName + " ";
  if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(expected, 0) != 0) return false;
  NoteHeader header;
  return PreadAll(fd, &header, sizeof header, 0) &&
         std::memcmp(header.magic, kNoteMagic, sizeof kNoteMagic) == 0 &&
         header.pid == static_cast<uint64_t>(getpid());
}

}  // namespace

Expected<ProcessNote> ProcessNote::Create() {
  ProcessNote note;
  note.handle_.reset(memfd_create(kNoteName, MFD_CLOEXEC));
  if (!note.handle_.valid()) return Error::LastOsError();
  NoteHeader header;
  std::memcpy(header.magic, kNoteMagic, sizeof kNoteMagic);
  header.pid = static_cast<uint64_t>(getpid());
  if (!PwriteAll(static_cast<int>(note.handle_.get()), &header, sizeof header, 0)) {
    return Error::LastOsError();
  }
  return Expected<ProcessNote>(std::move(note));
}

InheritedNote ProcessNote::Take(const char* variable) {
  InheritedNote taken;
  const char* value = getenv(variable);
  if (value == nullptr) return taken;
  const int fd = DescriptorIn(value);
  unsetenv(variable);
  // A value that someone else set may name any descriptor of theirs: it is
  // left as it is, not taken.
  if (!IsOurNote(fd)) {
    taken.refused = "it names no note that this process made";
    return taken;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  ProcessNote note;
  note.handle_.reset(fd);
  taken.note = std::move(note);
  return taken;
}

bool ProcessNote::WriteAt(uint64_t offset, const void* bytes, size_t size) const noexcept {
  return handle_.valid() &&
         PwriteAll(static_cast<int>(handle_.get()), bytes, size, offset + kNoteHeaderSize);
}

bool ProcessNote::ReadAt(uint64_t offset, void* bytes, size_t size) const noexcept {
  return handle_.valid() &&
         PreadAll(static_cast<int>(handle_.get()), bytes, size, offset + kNoteHeaderSize);
}

struct ProcessRestart::State {
  ScopedHandle program;  // the running program's file, opened when prepared
  std::string why;       // empty while a restart can be had
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<int> kept;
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

int HasInterpreter(struct dl_phdr_info* info, size_t, void* found) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_INTERP) *static_cast<bool*>(found) = true;
  }
  return 1;  // the first object is the program itself
}

// A program that names a dynamic loader, but that the kernel started
// without one, was started by running the loader itself ("ld.so PROG"):
// the file of the running image is the loader, which would run again
// without the program.
bool StartedThroughLoader() {
  bool dynamic = false;
  dl_iterate_phdr(HasInterpreter, &dynamic);
  return dynamic && getauxval(AT_BASE) == 0;
}

}  // namespace

ProcessRestart::ProcessRestart(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessRestart::ProcessRestart(ProcessRestart&&) noexcept = default;
ProcessRestart& ProcessRestart::operator=(ProcessRestart&&) noexcept = default;
ProcessRestart::~ProcessRestart() = default;

ProcessRestart ProcessRestart::Unavailable(const std::string& why) {
  auto state = std::make_unique<State>();
  state->why = why;
  return ProcessRestart(std::move(state));
}

ProcessRestart ProcessRestart::Prepare(const std::vector<std::string>& arguments,
                                       const char* variable, const ProcessNote* note,
                                       const std::vector<uint64_t>& kept) {
  if (arguments.empty()) return Unavailable("the program's own arguments are not known");
  if (note == nullptr) return Unavailable("no note for the next image could be made");
  if (StartedThroughLoader()) {
    return Unavailable(
        "the program was started through the dynamic loader, which would run in "
        "its place");
  }
  auto state = std::make_unique<State>();
  // The file that runs now, not whatever its path names by the time of a
  // restart (an upgrade may have replaced it). O_PATH: a program that may
  // be run but not read is run all the same.
  state->program.reset(open("/proc/self/exe", O_PATH | O_CLOEXEC));
  if (!state->program.valid()) {
    return Unavailable("the program's own file cannot be opened (" +
                       Error::LastOsError().Describe() + ")");
  }
  state->strings = arguments;
  const std::string prefix = std::string(variable) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) state->strings.push_back(*entry);
  }
  state->strings.push_back(prefix + std::to_string(note->handle()));
  for (size_t i = 0; i < state->strings.size(); ++i) {
    (i < arguments.size() ? state->argv : state->envp).push_back(state->strings[i].data());
  }
  state->argv.push_back(nullptr);
  state->envp.push_back(nullptr);
  state->kept.push_back(static_cast<int>(note->handle()));
  for (uint64_t handle : kept) state->kept.push_back(static_cast<int>(handle));
  pthread_sigmask(SIG_SETMASK, nullptr, &state->mask);
  return ProcessRestart(std::move(state));
}

bool ProcessRestart::available() const noexcept {
  return state_ && state_->why.empty() && state_->program.valid();
}

const std::string& ProcessRestart::unavailableWhy() const {
  static const std::string kNone;
  return state_ ? state_->why : kNone;
}

bool ProcessRestart::Now() const noexcept {
  if (!available()) return false;
  MarkDescriptorsToClose();
  for (int fd : state_->kept) fcntl(fd, F_SETFD, 0);
  if (g_limit_set.load()) setrlimit(RLIMIT_FSIZE, &g_saved_limit);
  if (g_xfsz_set.load()) sigaction(SIGXFSZ, &g_saved_xfsz, nullptr);
  // A handler runs with its own signal blocked, and a blocked fault in the
  // next image would end it without a word.
  pthread_sigmask(SIG_SETMASK, &state_->mask, nullptr);
  fexecve(static_cast<int>(state_->program.get()), state_->argv.data(), state_->envp.data());
  return false;
}

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kFaultCount = sizeof(kFaults) / sizeof(kFaults[0]);
// Its default is to be ignored: one sent from outside while no file runs
// does nothing, and the handler weighs one that comes while a file runs.
constexpr int kInterruptSignal = SIGURG;

std::atomic<void (*)(Fault, void*)> g_handler{nullptr};
std::atomic<void*> g_context{nullptr};
std::atomic<pid_t> g_owner{0};
struct sigaction g_saved_faults[kFaultCount];
struct sigaction g_saved_interrupt;
sigset_t g_saved_mask;
stack_t g_saved_stack;
// A fault may be a stack overflow: its handler needs a stack of its own.
alignas(16) char g_fault_stack[64 * 1024];

pid_t ThisThread() noexcept { return static_cast<pid_t>(syscall(SYS_gettid)); }

void Deliver(Fault fault) noexcept {
  void (*handler)(Fault, void*) = g_handler.load();
  if (handler != nullptr) handler(fault, g_context.load());
}

void OnFault(int signal) {
  Deliver(Fault::kCrash);
  // Nothing took over: the fault ends the process as it would have.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void OnInterrupt(int) { Deliver(Fault::kInterrupt); }

// Registered once, and a no-op while no handler is in place: an exit() of
// the library's own, from inside a file's run, is that file's end only.
void OnExit() { Deliver(Fault::kExit); }

}  // namespace

ScopedFaultHandler::ScopedFaultHandler(void (*handler)(Fault, void*), void* context) {
  static const bool exit_hooked = std::atexit(OnExit) == 0;
  static_cast<void>(exit_hooked);
  stack_t stack = {};
  stack.ss_sp = g_fault_stack;
  stack.ss_size = sizeof(g_fault_stack);
  sigaltstack(&stack, &g_saved_stack);
  g_context.store(context);
  g_handler.store(handler);
  g_owner.store(ThisThread());
  struct sigaction action = {};
  action.sa_handler = OnFault;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kFaultCount; ++i) sigaction(kFaults[i], &action, &g_saved_faults[i]);
  action.sa_handler = OnInterrupt;
  sigaction(kInterruptSignal, &action, &g_saved_interrupt);
  // A caller may have started us with these blocked: a blocked fault ends
  // the process with no word, and a blocked interrupt never arrives.
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : kFaults) sigaddset(&handled, signal);
  sigaddset(&handled, kInterruptSignal);
  pthread_sigmask(SIG_UNBLOCK, &handled, &g_saved_mask);
}

ScopedFaultHandler::~ScopedFaultHandler() {
  pthread_sigmask(SIG_SETMASK, &g_saved_mask, nullptr);
  sigaction(kInterruptSignal, &g_saved_interrupt, nullptr);
  for (size_t i = 0; i < kFaultCount; ++i) sigaction(kFaults[i], &g_saved_faults[i], nullptr);
  g_handler.store(nullptr);
  g_context.store(nullptr);
  g_owner.store(0);
  if (g_saved_stack.ss_flags & SS_DISABLE) {
    stack_t stack = {};
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
  } else {
    sigaltstack(&g_saved_stack, nullptr);
  }
}

bool ScopedFaultHandler::OnOwner() noexcept {
  const pid_t owner = g_owner.load();
  return owner != 0 && owner == ThisThread();
}

bool ScopedFaultHandler::InterruptOwner() noexcept {
  const pid_t owner = g_owner.load();
  return owner != 0 && syscall(SYS_tgkill, getpid(), owner, kInterruptSignal) == 0;
}

void ScopedFaultHandler::HoldOthers() noexcept {}

void ScopedFaultHandler::RouteExits(const Module&) {}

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

void PauseThisThread(std::chrono::milliseconds duration) noexcept {
  const long long ms = duration.count() < 0 ? 0 : duration.count();
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void EndProcessNow(int code) { _exit(code); }

}  // namespace platform

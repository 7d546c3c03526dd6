// SPDX-License-Identifier: AGPL-3.0-or-later
// Going on after a file whose interpreter cannot be left in a sound state: a
// crash inside it, an interpreter that ends the process itself, or a page
// that runs past its bounds. On POSIX this program runs again in the same
// process (execve: the process id that the host waits on stays), which gives
// every descriptor, byte and lock of the file back to the system, and a note
// in memory tells the new image where to go on. Windows has no such call:
// there the run can only end, in order.
#ifndef PLATFORM_CORE_PROCESS_RESTART_H_
#define PLATFORM_CORE_PROCESS_RESTART_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dynamic_library.h"
#include "platform/core/expected.h"
#include "platform/core/scoped_handle.h"

namespace platform {

struct InheritedNote;

// A few bytes that this process keeps for its next image: a file in memory
// without a name, handed across the restart by its descriptor, so that
// neither the environment's limits nor the job's size bound it. Only a note
// that this very process made is ever believed. Windows has none.
class ProcessNote {
 public:
  static Expected<ProcessNote> Create();

  // What the image before this one left for it: the note that `variable`
  // names, when it is one of ours that this process made. The variable is
  // taken out of the environment either way, so that nothing run later
  // sees it.
  static InheritedNote Take(const char* variable);

  ProcessNote(ProcessNote&&) noexcept = default;
  ProcessNote& operator=(ProcessNote&&) noexcept = default;

  // Exactly `size` bytes at `offset`. Safe in a signal handler.
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* bytes, size_t size) const noexcept;
  [[nodiscard]] bool ReadAt(uint64_t offset, void* bytes, size_t size) const noexcept;

  // The descriptor that a restart keeps open for the next image.
  uint64_t handle() const { return static_cast<uint64_t>(handle_.get()); }

 private:
  ProcessNote() = default;
  ScopedHandle handle_;
};

struct InheritedNote {
  std::optional<ProcessNote> note;
  std::string refused;  // why a value that stood there was not believed
};

// This program, run again in this process with prepared arguments and
// environment. Everything is prepared when the object is made, since a
// crash leaves nothing safe to build them with: Now() allocates nothing and
// may be called from a signal handler. Call it from the thread that runs
// the job only: an image started from another thread loses that thread's
// own state, such as the signal sent when the parent dies.
class ProcessRestart {
 public:
  ProcessRestart(ProcessRestart&&) noexcept;
  ProcessRestart& operator=(ProcessRestart&&) noexcept;
  ProcessRestart(const ProcessRestart&) = delete;
  ProcessRestart& operator=(const ProcessRestart&) = delete;
  ~ProcessRestart();

  // The same program, started with `arguments` (the program path first),
  // in the environment as it is now with `variable` naming `note`. The
  // note's descriptor and those in `kept` stay open across the restart;
  // every other one beyond the standard three is closed.
  // Without a note nothing can be carried, and no restart is had.
  static ProcessRestart Prepare(const std::vector<std::string>& arguments, const char* variable,
                                const ProcessNote* note, const std::vector<uint64_t>& kept);
  // One that never restarts, for a caller that cannot be run again.
  static ProcessRestart Unavailable(const std::string& why);

  // Replaces this process's image and does not return. Before that, every
  // descriptor not kept is marked to close, the file-size limit and the
  // signal mask of the preparing thread are put back, and the signals that
  // a run ignores are no longer ignored. Returns false when it cannot.
  bool Now() const noexcept;

  // Whether Now() can restart at all; when not, why not.
  bool available() const noexcept;
  const std::string& unavailableWhy() const;

  struct State;

 private:
  explicit ProcessRestart(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// What reached a ScopedFaultHandler.
enum class Fault {
  kCrash,      // a bad address, bus error, arithmetic fault, illegal instruction, abort
  kExit,       // code in a routed library, or exit() on POSIX, asked to end the process
  kInterrupt,  // InterruptOwner() from another thread
};

// While alive, what would end the process from any of its threads reaches
// `handler(fault, context)` on that thread instead: in a signal handler on
// a stack of its own (POSIX) or in the last exception filter, with stack
// kept in reserve for it (Windows). The handler does only what is safe
// there and does not return from a crash or an exit: after it does, the
// process ends as it would have. The thread that makes it is its owner,
// and has the signals it handles unblocked for its life, whatever mask the
// process was started with. One at a time; nests not.
class ScopedFaultHandler {
 public:
  ScopedFaultHandler(void (*handler)(Fault, void*), void* context);
  ~ScopedFaultHandler();
  ScopedFaultHandler(const ScopedFaultHandler&) = delete;
  ScopedFaultHandler& operator=(const ScopedFaultHandler&) = delete;

  // Whether the calling thread is the owner. Safe in a signal handler.
  static bool OnOwner() noexcept;
  // Has the owner call the handler with kInterrupt, wherever it is (POSIX:
  // a signal to that thread). False where that cannot be had. Safe in a
  // signal handler.
  static bool InterruptOwner() noexcept;
  // Stops every other thread of the process where it stands, for good, so
  // that none writes anything more: the interpreter's own threads too
  // (Windows; on POSIX the process's end does that at once).
  static void HoldOthers() noexcept;
  // Sends `module`'s own calls that end the process (exit, _exit, abort,
  // ExitProcess) to the handler for as long as it is loaded (Windows; on
  // POSIX exit() reaches it at exit, and abort() as a crash).
  static void RouteExits(const Module& module);
};

// While alive, no file that this process writes grows past `bytes`: a
// write past it fails (EFBIG) instead of ending the process. A lower limit
// that the process already had stays. POSIX only;
// on Windows it does nothing.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
};

// Waits `duration` on the calling thread; safe in a signal handler.
void PauseThisThread(std::chrono::milliseconds duration) noexcept;

// Ends this process at once with `code`, from any thread: no destructor,
// no handler, no window.
[[noreturn]] void EndProcessNow(int code);

// The exit status of a run that a crash ended.
inline constexpr int kCrashExitCode = 3;

}  // namespace platform

#endif  // PLATFORM_CORE_PROCESS_RESTART_H_

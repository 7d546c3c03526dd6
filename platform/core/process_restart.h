// SPDX-License-Identifier: AGPL-3.0-or-later
// Going on after a file whose interpreter cannot be left in a sound state: a
// crash inside it, or a page that runs past its bounds. On POSIX this program
// runs again in the same process (execve: the process id that the host waits
// on stays), which gives every descriptor, byte and lock of the file back to
// the system. Windows has no such call: there the run can only end.
#ifndef PLATFORM_CORE_PROCESS_RESTART_H_
#define PLATFORM_CORE_PROCESS_RESTART_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// This program, run again in this process with prepared arguments and
// environment. Everything is prepared when the object is made, since a
// crash leaves nothing safe to build them with: Now() allocates nothing and
// may be called from a signal handler or from any thread.
class ProcessRestart {
 public:
  ProcessRestart(ProcessRestart&&) noexcept;
  ProcessRestart& operator=(ProcessRestart&&) noexcept;
  ProcessRestart(const ProcessRestart&) = delete;
  ProcessRestart& operator=(const ProcessRestart&) = delete;
  ~ProcessRestart();

  // The same program, started with `arguments` (the program path first), in
  // the environment as it is now with `name` set to `value`. A restart that
  // cannot be had (Windows; the program's file cannot be opened) gives one
  // whose Now() returns false.
  static ProcessRestart Prepare(const std::vector<std::string>& arguments, const std::string& name,
                                const std::string& value);

  // Gives the variable another value for a later restart; not while a
  // restart may happen.
  void SetValue(const std::string& value);

  // Replaces this process's image and does not return. Before that, every
  // descriptor but the standard three is marked to close, the file-size
  // limit and the signal mask of the process's start are put back, and the
  // signals that a run ignores are no longer ignored. Returns false when it
  // cannot restart.
  bool Now() const noexcept;

  // Whether Now() can restart at all.
  bool available() const noexcept;

  struct State;

 private:
  explicit ProcessRestart(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// While alive, a fault in any thread (a bad address, a bus error, an
// arithmetic fault, an illegal instruction, an abort) restarts the process
// through `restart` instead of ending it. Where it cannot restart
// (Windows), `ended(context)` runs first, when given, and the process then
// ends at once: no fault dialog, no debugger, no window. On POSIX a fault
// that cannot restart ends the process as it would have. One at a time;
// nests not.
class ScopedCrashRestart {
 public:
  explicit ScopedCrashRestart(const ProcessRestart& restart, void (*ended)(void*) = nullptr,
                              void* context = nullptr);
  ~ScopedCrashRestart();
  ScopedCrashRestart(const ScopedCrashRestart&) = delete;
  ScopedCrashRestart& operator=(const ScopedCrashRestart&) = delete;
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

// Ends this process at once with `code`, from any thread: no destructor,
// no handler, no window.
[[noreturn]] void EndProcessNow(int code);

// The exit status of a run that a crash ended.
inline constexpr int kCrashExitCode = 3;

}  // namespace platform

#endif  // PLATFORM_CORE_PROCESS_RESTART_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// The supervision of a job's files. Each file runs under its bounds (time,
// and its output's size), watched from a thread of its own. A file that
// runs past them where no message of the interpreter comes, that crashes
// the interpreter, or whose interpreter tries to end the process, costs
// only itself where the program can run itself again in this process
// (POSIX): the new image learns from a note where to go on. Elsewhere, and
// whenever no restart can be had, the job ends in order: that file's line
// and one for each entry after it, written without the heap, a lock or the
// stack of the thread that broke, then the process ends.
#ifndef CONVERT_FILE_SUPERVISION_H_
#define CONVERT_FILE_SUPERVISION_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/file_watchdog.h"
#include "convert/gs_library.h"
#include "convert/job_log.h"
#include "platform/core/file_system.h"
#include "platform/core/process_restart.h"
#include "platform/core/user_log.h"
#include "request/plugin_request.h"
#include "settings/settings_store.h"

namespace convert {

// What a job's start read and made, and what its files add: all that a new
// image of the program needs to go on with the job without its start.
struct JobStart {
  std::string outputFolder;  // as named, for the log
  GsLocation interpreter;
  settings::FileBounds bounds;
  std::optional<platform::CarriedFolder> inputHeld;
  std::optional<platform::CarriedFolder> outputHeld;
  std::vector<platform::FileId> inputs;
  std::vector<platform::FileId> outputs;  // in the order they were written
};

// Why a file was cut off.
enum class CutCause : uint32_t {
  kNone = 0,
  kPastTime = 1,  // past its time
  kCrash = 2,     // the interpreter crashed
  kExit = 3,      // the interpreter tried to end the program
  kPastSize = 4,  // its output past its size
};

// The words of the lines for a file that was cut off, and for the entries
// that a job which ended never reached.
inline constexpr char kCrashedText[] = "failed: the interpreter crashed";
inline constexpr char kExitedText[] = "failed: the interpreter tried to end the program";
inline constexpr char kJobEndedText[] = "not converted: the job ended at an earlier file";

// What a file past one of its bounds is stopped for: the bound and the
// setting that raises it, e.g. "stopped: past the time allowed for one
// file, max-seconds-per-file = 600".
std::string StoppedText(CutCause bound, const settings::FileBounds& bounds);

// The job as the image before this one left it.
struct ResumedJob {
  JobStart job;
  size_t index = 0;  // the entry that was cut off
  CutCause cause = CutCause::kNone;
  double seconds = 0;  // how long it ran
};

class FileSupervision {
 public:
  // `arguments` (the program path first) run the program again; without
  // them (a caller that cannot be run again, such as a test) there is no
  // watchdog, no restart and no fault handling: a file past its bounds is
  // stopped at the interpreter's next message.
  FileSupervision(const std::vector<std::string>* arguments, const request::PluginRequest& request,
                  const JobLog& log);
  ~FileSupervision();
  FileSupervision(const FileSupervision&) = delete;
  FileSupervision& operator=(const FileSupervision&) = delete;

  // What the image before this one left for this job: nullopt for a job
  // that starts here. A value that this process did not leave is dropped,
  // with one line that says so.
  std::optional<ResumedJob> TakeResumed();

  // Before the job's first file in this image: carries `job` for the
  // images after this one (when it starts here), prepares the restart, and
  // readies the lines that a job that must end at once writes. Logs once
  // when no restart can be had, and why.
  void Begin(const JobStart& job, bool resumed);

  // Runs entry `index` with `run`, its output being `staged`, under the
  // job's bounds. The bound the file went past (nothing of it may then be
  // kept), or kNone. Where a file can only be cut off, this does not return.
  CutCause Run(size_t index, platform::StagedFile& staged,
               const std::function<void(GsRunWatch&)>& run);

  // The identity of an output the job wrote, for the images after this one.
  void AddOutput(const platform::FileId& id);

 private:
  class Watch;
  static void OnFault(platform::Fault fault, void* context);
  void Tick() noexcept;
  void Stop(CutCause cause) noexcept;
  void RestartHere(CutCause cause) noexcept;
  [[noreturn]] void EndInOrder(CutCause cause) noexcept;
  void WriteLine(size_t index, const char* text, bool with_seconds) noexcept;
  const char* CutText(CutCause cause) const noexcept;
  void WriteHead() noexcept;
  void LogOnce(uint32_t flag, const std::string& what);

  const request::PluginRequest& request_;
  const JobLog& log_;
  const bool supervised_;
  std::vector<std::string> arguments_;
  std::optional<platform::ProcessNote> note_;
  platform::ProcessRestart restart_;
  settings::FileBounds bounds_;
  uint64_t outputs_ = 0;
  uint64_t outputs_at_ = 0;  // where the note's output identities start
  uint32_t flags_ = 0;       // lines that the job wrote once already

  // Readied for a job that must end at once.
  std::vector<char> line_;
  std::string past_time_text_;
  std::string past_size_text_;
  std::optional<platform::PreparedUserLog> raw_log_;

  // The file that runs.
  size_t index_ = 0;
  std::chrono::steady_clock::time_point start_;
  platform::StagedFile* staged_ = nullptr;
  Watch* watch_ = nullptr;
  std::unique_ptr<FileWatchdog> watchdog_;
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> cause_{0};
  std::optional<std::chrono::steady_clock::time_point> passed_at_;
};

}  // namespace convert

#endif  // CONVERT_FILE_SUPERVISION_H_

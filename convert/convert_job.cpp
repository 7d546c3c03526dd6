// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/convert_job.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "convert/file_watchdog.h"
#include "convert/tiff_structure.h"
#include "platform/core/code_page.h"
#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/process_restart.h"
#include "platform/core/standard_error.h"
#include "platform/core/user_log.h"
#include "settings/settings_store.h"

namespace convert {

namespace {

// Variables through which the interpreter would take options, a device,
// search paths or fonts from the environment instead of from us
// (GS_OPTIONS=-dNOSAFER would lift -dSAFER; GS_FONTPATH makes a folder
// readable to every document).
constexpr const char* kInterpreterVariables[] = {
    "GS_OPTIONS",      "GS_LIB",          "GS_FONTPATH",     "GS_DEVICE",
    "GS_CA",           "GS_HT",           "CIDFSUBSTPATH",   "CIDFSUBSTFONT",
    "CIDFSUBSTFONTID", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
};

// Nothing but our own arguments steers the interpreter.
void RemoveInterpreterVariables() {
  for (const char* name : kInterpreterVariables) platform::UnsetEnvironmentValue(name);
}

// The variables that name where the interpreter makes temporary files,
// which -dSAFER lets a document write: pointed at a folder of the file's
// own for one scope, then given back exactly as they were.
class TempVariables {
 public:
  explicit TempVariables(const std::string& folder)
      : tmpdir_("TMPDIR", folder), temp_("TEMP", folder), tmp_("TMP", folder) {}

 private:
  platform::ScopedEnvironmentValue tmpdir_;
  platform::ScopedEnvironmentValue temp_;
  platform::ScopedEnvironmentValue tmp_;
};

// Removes every separator at the end. A folder of separators only is the
// root, and keeps one: the folder that is checked and the folder that is
// written to must be one and the same.
void TrimTrailingSeparators(std::string* folder) {
  if (folder->empty()) return;
  std::string trimmed = platform::WithoutTrailingSeparators(*folder);
  *folder = trimmed.empty() ? std::string(1, platform::PathSeparator()) : std::move(trimmed);
}

// The interpreter reads "%" in its output file name as the start of a
// page-number field; "%%" stands for one "%".
std::string EscapePercent(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

// The bounds of the file being converted: its time, and its output's size.
// Asked from the interpreter's messages and from the watchdog's thread.
class FileWatch final : public GsRunWatch {
 public:
  // `restart`, when it can, takes over the moment the file is past a bound:
  // it gives everything the abandoned run holds back to the system.
  FileWatch(const settings::FileBounds& bounds, const platform::StagedFile& output,
            const platform::ProcessRestart* restart)
      : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(bounds.maxSeconds)),
        max_bytes_(MaxBytes(bounds)),
        output_(output),
        restart_(restart) {}

  // True once the file has run past its time or its output past its size;
  // it stays so.
  bool Passed() override {
    if (!passed_.load()) {
      const auto size = output_.Size();
      if (std::chrono::steady_clock::now() > deadline_ || (size && *size > max_bytes_)) {
        passed_.store(true);
        if (restart_ != nullptr) restart_->Now();
      }
    }
    return passed_.load();
  }

  // From now on a bound passed restarts nothing: for a run that is over.
  void Settle() { restart_ = nullptr; }

  static uint64_t MaxBytes(const settings::FileBounds& bounds) {
    return static_cast<uint64_t>(bounds.maxMegabytes) * 1024 * 1024;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  uint64_t max_bytes_;
  const platform::StagedFile& output_;
  const platform::ProcessRestart* restart_;
  std::atomic<bool> passed_{false};
};

struct JobContext {
  // The folders as named (for the log), and the ways to reach the folders
  // that were opened at the job's start (for every file).
  std::string inputReach;
  std::string outputFolder;
  std::string outputReach;
  GsLocation interpreter;
  settings::FileBounds bounds;
  std::vector<platform::FileId> inputs;
  std::vector<platform::FileId> outputs;
  // A library whose init threw stays loaded, and the next file runs in it.
  std::optional<GsLibrary> kept;
  std::string loadFailure;  // why the library did not load, in the loader's words
  // Without supervision (a caller that cannot be run again, a test) none.
  // Prepared once for the job; each file gives them its own resume value.
  std::optional<platform::ProcessRestart> onBound;
  std::optional<platform::ProcessRestart> onCrash;
  size_t index = 0;  // of the entry being converted
  std::chrono::steady_clock::time_point entryStart;
  std::vector<size_t> converted;  // the entries converted so far
};

// How a job that ran itself again learns where to go on:
// "<entry> <cause> <start> <converted...>": the index of the entry that was
// cut off, 'b' (past a bound) or 'c' (the interpreter crashed), the steady
// clock's count when that entry started (the clock runs on across the
// restart), and the indices of the entries converted before it.
constexpr char kResumeVariable[] = "PEXA_RESUME_JOB";

struct Resume {
  size_t index = 0;
  EntryOutcome outcome = EntryOutcome::kStoppedByBound;
  std::chrono::steady_clock::time_point start;
  std::vector<size_t> converted;
};

std::string ResumeValue(const JobContext& job, char cause) {
  std::string value = std::to_string(job.index) + " " + cause + " " +
                      std::to_string(job.entryStart.time_since_epoch().count());
  for (size_t index : job.converted) value += " " + std::to_string(index);
  return value;
}

// Takes the variable out of the environment, so that nothing run later
// sees it. nullopt when it is absent or does not fit a job of `entries`
// entries: the job then starts from its first entry. Each restart names a
// later entry than the one before, so a job always ends.
std::optional<Resume> TakeResume(size_t entries) {
  const auto value = platform::GetEnvironmentValue(kResumeVariable);
  if (!value) return std::nullopt;
  platform::UnsetEnvironmentValue(kResumeVariable);
  std::istringstream in(*value);
  Resume resume;
  char cause = 0;
  std::chrono::steady_clock::rep start = 0;
  if (!(in >> resume.index >> cause >> start) || resume.index >= entries ||
      (cause != 'b' && cause != 'c')) {
    return std::nullopt;
  }
  resume.outcome = cause == 'c' ? EntryOutcome::kInterpreterCrashed : EntryOutcome::kStoppedByBound;
  resume.start = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(start));
  size_t index = 0;
  while (in >> index) {
    if (index >= resume.index) return std::nullopt;
    resume.converted.push_back(index);
  }
  if (!in.eof()) return std::nullopt;
  return resume;
}

struct RunResult {
  bool scratch = true;  // the file had a scratch folder of its own
  bool loaded = false;  // there was a library to run
  bool ok = false;
  int code = 0;         // the first failing call's
  bool passed = false;  // the file went past a bound
};

// Runs one file through the job's interpreter, with the temporary-folder
// variables pointing at a folder of the file's own from before the library
// is loaded (a library with a C runtime of its own reads them at load):
// load, run, unload. The library is unloaded after a stop too, taking the
// abandoned instance with it.
RunResult RunInterpreter(JobContext& job, const std::string& input_arg,
                         const std::string& output_arg, FileWatch& watch) {
  // Without a scratch folder of its own, a document could write where other
  // files' scratch lives: the file is not run.
  const auto scratch = platform::PrivateTempFolder::Create();
  if (!scratch) return RunResult{/*scratch=*/false};
  const TempVariables temp(scratch->path());
  std::optional<GsLibrary> gs = std::move(job.kept);
  job.kept.reset();
  if (!gs) {
    auto loaded = LoadGsLibrary(job.interpreter);
    if (!loaded) {
      job.loadFailure = loaded.error().Describe();
      return RunResult{/*scratch=*/true, /*loaded=*/false};
    }
    gs = std::move(*loaded);
  }

  std::string program = "gswin32.exe";
  std::string safer = "-dSAFER";
  std::string batch = "-dBATCH";
  std::string no_pause = "-dNOPAUSE";
  std::string device = "-sDEVICE=tiffg4";
  std::string resolution = "-r300";
  std::string output = output_arg;
  std::string file_flag = "-f";
  std::string input = input_arg;
  char* argv[] = {
      program.data(), gs->libArg().data(), safer.data(),  batch.data(),     no_pause.data(),
      device.data(),  resolution.data(),   output.data(), file_flag.data(), input.data(),
      nullptr};
  constexpr int kArgCount = static_cast<int>(sizeof(argv) / sizeof(argv[0])) - 1;

  // Libraries below the interpreter (font configuration, say) write their
  // complaints to standard error; a conversion shows nothing.
  const platform::SilencedStandardError silence;
  const GsRunResult run = gs->Run(kArgCount, argv, GsCallback, &watch);
  if (run.initThrew && gs->runnable()) job.kept = std::move(gs);
  return RunResult{true, true, run.ok, run.code, false};
}

bool Contains(const std::vector<platform::FileId>& ids, const std::optional<platform::FileId>& id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

}  // namespace

bool CarriesPdfHeader(std::string_view start) {
  std::string_view rest = start.substr(0, kPdfLookAhead);
  // The interpreter skips these before it looks.
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ') rest.remove_prefix(1);
  rest = rest.substr(0, kPdfHeaderWindow);
  if (rest.substr(0, 2) == "%!" || rest.substr(0, 2) == "%%") return false;
  const size_t header = rest.find("%PDF-");
  return header != std::string_view::npos &&
         rest.substr(0, header).find("%!PS") == std::string_view::npos;
}

std::string GetOutputBaseName(const std::string& entry) {
  if (entry.empty()) return std::string();
  std::string name = entry;
  // Only the entry's own name counts, so that no output file can land
  // outside the output folder.
  const size_t separator = platform::FindLastInText(name, platform::IsPathSeparator);
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const size_t dot = platform::FindLastCharInText(name, '.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

int PEXA_STDCALL GsCallback(int message, char* text, unsigned long count) {
  switch (message) {
    case 1: {
      if (text == nullptr || count == 0) return 0;
      const int size = count > INT_MAX ? INT_MAX : static_cast<int>(count);
      if (std::fgets(text, size, stdin) == nullptr) return 0;
      return static_cast<int>(std::strlen(text));
    }
    case 2:
      return count > INT_MAX ? INT_MAX : static_cast<int>(count);
    default:
      return 0;
  }
}

std::string DescribeOutcome(const EntryResult& result) {
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.2f s", result.seconds);
  switch (result.outcome) {
    case EntryOutcome::kConverted:
      return "converted to " + result.outputPath + " (" + std::to_string(result.pages) +
             (result.pages == 1 ? " page, " : " pages, ") + seconds + ")";
    case EntryOutcome::kNotPdf:
      return "skipped: not a PDF";
    case EntryOutcome::kCannotOpen:
      return "skipped: cannot be opened";
    case EntryOutcome::kNameTaken:
      return "skipped: " + result.outputPath + " is an input of the job or taken";
    case EntryOutcome::kPathTooLong:
      return "skipped: path too long";
    case EntryOutcome::kStoppedByBound:
      return std::string("stopped: past the time or size allowed for one file (") + seconds + ")";
    case EntryOutcome::kInterpreterCrashed:
      return std::string("failed: the interpreter crashed (") + seconds + ")";
    case EntryOutcome::kJobEnded:
      return "not converted: the job ended at an earlier file";
    case EntryOutcome::kInterpreterFailed:
      return "failed: Ghostscript reported error " + std::to_string(result.code);
    case EntryOutcome::kNoScratchFolder:
      return "failed: no temporary folder of its own could be made, so Ghostscript was not run";
    case EntryOutcome::kNameOutsideCodePage:
      return "skipped: name cannot be written in this system's code page";
    case EntryOutcome::kFolderOutsideCodePage:
      return "not converted: the job folder \"" + result.why +
             "\" cannot be written in this system's code page";
    case EntryOutcome::kIncompleteOutput:
      return "failed: the TIFF written is incomplete (disk full?)";
    case EntryOutcome::kPageWithoutPixels:
      return "not converted: a page is too small to hold one pixel at 300 dpi";
    case EntryOutcome::kCannotWrite:
      return "failed: " + result.outputPath + " could not be written";
    case EntryOutcome::kNoJobFolder:
      return "not converted: no job folder was given (/FOLDER=)";
    case EntryOutcome::kStoreHeld:
      return "not converted: the registry store is held by another process";
    case EntryOutcome::kOtherFolderNotRooted:
      return "not converted: the printer's output folder \"" + result.why +
             "\" names no drive or root";
    case EntryOutcome::kStoreUnreadable:
      return "not converted: the registry store cannot be read (" + result.why + ")";
    case EntryOutcome::kNoInterpreter:
      return "not converted: " +
             (result.why.empty() ? std::string("no Ghostscript library found") : result.why);
  }
  return std::string();
}

namespace {

// One line of the user's log: when, which printer and job, which entry, and
// what became of it. Names only: no document content, no environment.
void LogOutcome(const request::PluginRequest& request, const std::string& entry,
                const std::string& what) {
  platform::AppendUserLogLine(platform::UtcTimestamp() + " convert printer=\"" + request.printer +
                              "\" job=\"" + request.jobId + "\" entry=\"" + entry + "\": " + what);
}

// Every entry of a job that ended before it began gets the job's outcome;
// the log has it once, for the job.
std::vector<EntryResult> JobOutcome(const request::PluginRequest& request, EntryOutcome outcome,
                                    const std::string& why = std::string()) {
  EntryResult job;
  job.outcome = outcome;
  job.why = why;
  LogOutcome(request, "", DescribeOutcome(job));
  std::vector<EntryResult> results;
  for (const std::string& entry : request.files) {
    EntryResult result = job;
    result.entry = entry;
    results.push_back(result);
  }
  return results;
}

// What every entry gets from a store that could not be read.
std::vector<EntryResult> StoreOutcome(const request::PluginRequest& request,
                                      const platform::Error& error) {
  if (error.IsBusy()) return JobOutcome(request, EntryOutcome::kStoreHeld);
  return JobOutcome(request, EntryOutcome::kStoreUnreadable, error.Describe());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where the process cannot run itself again (Windows), a file that its
// bounds could not stop within this grace ends the job.
constexpr std::chrono::milliseconds kStopGrace(2000);

// Where the process cannot run itself again, a file that could only be cut
// off (by a bound, from the watchdog's thread, or by a crash, from the
// fault's filter) ends the job: its line and one for each entry after it.
// The process then ends at once, with no window.
void LogJobEndedAt(const request::PluginRequest& request, const JobContext& job,
                   EntryOutcome outcome) {
  EntryResult cut;
  cut.outcome = outcome;
  cut.seconds = SecondsSince(job.entryStart);
  LogOutcome(request, request.files[job.index], DescribeOutcome(cut));
  EntryResult left;
  left.outcome = EntryOutcome::kJobEnded;
  for (size_t i = job.index + 1; i < request.files.size(); ++i) {
    LogOutcome(request, request.files[i], DescribeOutcome(left));
  }
}

struct CrashContext {
  const request::PluginRequest* request;
  const JobContext* job;
  platform::StagedFile* staged;
};

// The process ends right after: what the file wrote goes first, so that
// nothing partial is left, nor the disk it took.
void LogJobEndedByCrash(void* context) {
  const auto* crash = static_cast<const CrashContext*>(context);
  crash->staged->Discard();
  LogJobEndedAt(*crash->request, *crash->job, EntryOutcome::kInterpreterCrashed);
}

// Runs the interpreter on one file under its bounds: a watchdog thread
// stops a page that never yields to the interpreter's messages, and no file
// grows past the size allowed (a write past it fails). Under supervision a
// file past a bound, or one whose interpreter crashes, runs the program
// again in this process with the job's arguments, to go on after it: the
// system then takes back all that the file held, which the abandoned run
// in this image could never give back.
RunResult SupervisedRun(const request::PluginRequest& request, JobContext& job,
                        const std::string& input_arg, const std::string& output_arg,
                        platform::StagedFile& staged) {
  // Set now, before the environment points at the file's scratch folder:
  // after a crash nothing is safe to build them with.
  if (job.onBound) job.onBound->SetValue(ResumeValue(job, 'b'));
  if (job.onCrash) job.onCrash->SetValue(ResumeValue(job, 'c'));
  const bool can_restart = job.onBound && job.onBound->available();
  FileWatch watch(job.bounds, staged, can_restart ? &*job.onBound : nullptr);
  const platform::ScopedFileSizeLimit size_limit(FileWatch::MaxBytes(job.bounds) + 1);
  CrashContext crash_context{&request, &job, &staged};
  std::optional<platform::ScopedCrashRestart> crash_restart;
  if (job.onCrash) crash_restart.emplace(*job.onCrash, LogJobEndedByCrash, &crash_context);
  RunResult run;
  {
    // Without a restart the interpreter gets the grace to leave by itself
    // (a poll, a page's message); past it, only ending the job stops it.
    // A caller without supervision keeps its process: the poll and the
    // messages are all it gets.
    std::optional<FileWatchdog> watchdog;
    if (job.onBound) {
      watchdog.emplace([&watch] { return watch.Passed(); },
                       can_restart ? std::chrono::milliseconds(0) : kStopGrace,
                       [&request, &job, &staged, can_restart] {
                         if (can_restart) return;
                         staged.Discard();
                         LogJobEndedAt(request, job, EntryOutcome::kStoppedByBound);
                         platform::EndProcessNow(1);
                       });
    }
    run = RunInterpreter(job, input_arg, output_arg, watch);
  }
  // The run is over and its instance gone: a bound passed now is settled
  // here, without a restart.
  watch.Settle();
  run.passed = watch.Passed();
  return run;
}

// Converts one entry; fills in all of `result` but entry and seconds.
void ConvertEntry(const request::PluginRequest& request, const std::string& entry, JobContext& job,
                  EntryResult& result) {
  // A character that the code page cannot hold reached us as "?": the
  // name as we have it is no name of the file the host meant.
  if (platform::LostInCodePage(entry)) {
    result.outcome = EntryOutcome::kNameOutsideCodePage;
    return;
  }
  const std::string input_path = platform::JoinPath(job.inputReach, entry);
  const std::string output_name = GetOutputBaseName(entry) + ".tif";
  result.outputPath = platform::JoinPath(job.outputFolder, output_name);
  // The one path that is both checked and written.
  const std::string output_path = platform::JoinPath(job.outputReach, output_name);
  // Paths pass through fixed buffers on Windows; a cut path would name
  // some other file.
  if (input_path.size() > platform::kMaxPathChars ||
      ("-sOutputFile=" + EscapePercent(output_path)).size() > platform::kMaxPathChars) {
    result.outcome = EntryOutcome::kPathTooLong;
    return;
  }
  const auto existing = platform::LinkIdOf(output_path);
  if (Contains(job.inputs, existing) || Contains(job.outputs, existing) ||
      platform::IsAliasOfOtherName(job.outputFolder, output_name)) {
    result.outcome = EntryOutcome::kNameTaken;
    return;
  }

  // Only a regular file that says it is a PDF is interpreted, read through
  // the same open file that the interpreter is given.
  const auto input = platform::InputFile::Open(input_path);
  if (!input) {
    result.outcome = EntryOutcome::kCannotOpen;
    return;
  }
  if (!CarriesPdfHeader(input->ReadStart(kPdfLookAhead))) {
    result.outcome = EntryOutcome::kNotPdf;
    return;
  }
  auto staged = platform::StagedFile::Create(job.outputReach);
  if (!staged) {
    result.outcome = EntryOutcome::kCannotWrite;
    return;
  }
  const std::string output_arg = "-sOutputFile=" + EscapePercent(staged->ReopenName());
  if (output_arg.size() > platform::kMaxPathChars) {
    result.outcome = EntryOutcome::kPathTooLong;
    return;
  }

  const RunResult run = SupervisedRun(request, job, input->ReopenName(), output_arg, *staged);
  if (!run.scratch) {
    result.outcome = EntryOutcome::kNoScratchFolder;
    return;
  }
  if (!run.loaded) {
    result.outcome = EntryOutcome::kNoInterpreter;
    result.why = job.loadFailure;
    return;
  }
  // Past a bound nothing is kept, even when the interpreter got to the end.
  if (run.passed) {
    result.outcome = EntryOutcome::kStoppedByBound;
    return;
  }
  if (!run.ok) {
    result.outcome = EntryOutcome::kInterpreterFailed;
    result.code = run.code;
    return;
  }
  const auto size = staged->Size();
  const platform::StagedFile& written = *staged;
  TiffFault fault = TiffFault::kBroken;
  const auto pages = size ? CountWholeTiffPages(
                                *size,
                                [&written](uint64_t offset, size_t count, std::string* out) {
                                  return written.ReadAt(offset, count, out);
                                },
                                &fault)
                          : std::nullopt;
  if (!pages) {
    result.outcome = fault == TiffFault::kPageWithoutPixels ? EntryOutcome::kPageWithoutPixels
                                                            : EntryOutcome::kIncompleteOutput;
    return;
  }
  if (!staged->Commit(output_name)) {
    result.outcome = EntryOutcome::kCannotWrite;
    return;
  }
  if (const auto committed = platform::LinkIdOf(output_path)) {
    job.outputs.push_back(*committed);
  }
  result.outcome = EntryOutcome::kConverted;
  result.pages = *pages;
}

}  // namespace

std::vector<EntryResult> ConvertJob(const request::PluginRequest& request,
                                    const JobSupervision* supervision) {
  // This image may go on from a file that the one before it had to cut
  // off: that file's line comes first, whatever the job meets next.
  const auto resume = TakeResume(request.files.size());
  EntryResult cut;
  if (resume) {
    cut.entry = request.files[resume->index];
    cut.outcome = resume->outcome;
    cut.seconds = SecondsSince(resume->start);
    LogOutcome(request, cut.entry, DescribeOutcome(cut));
  }
  // An empty folder would put the root before every name ("/a.pdf") and
  // the working folder, wherever the host started us, in place of the
  // output folder.
  if (request.folder.empty()) return JobOutcome(request, EntryOutcome::kNoJobFolder);
  // Its look-alike could be someone else's folder, whose TIFFs ours would
  // replace.
  if (platform::LostInCodePage(request.folder)) {
    return JobOutcome(request, EntryOutcome::kFolderOutsideCodePage, request.folder);
  }
  RemoveInterpreterVariables();
  // What killed runs left behind; never a live run's.
  platform::PrivateTempFolder::RemoveStale();

  // Everything the job needs from the store, read once: a store that
  // another process held past the wait, or one that cannot be read at all,
  // might name another folder, and converting now would put the TIFFs
  // where the user did not want them, and look like success. The job
  // converts nothing instead.
  const auto settings = settings::ReadPluginSettings(request.printer);
  if (!settings) return StoreOutcome(request, settings.error());
  const auto bounds = settings::ReadFileBounds();
  if (!bounds) return StoreOutcome(request, bounds.error());
  for (const std::string& value : bounds->notDwords) {
    LogOutcome(request, "",
               "the value " + value + " is not a REG_DWORD of 4 bytes; its default counts");
  }

  JobContext job;
  job.bounds = *bounds;
  const bool other_folder = settings->useOtherFolder && !settings->otherFolder.empty();
  // A folder named from nowhere in particular would be taken from wherever
  // the host started us: the TIFFs would land somewhere unknown.
  if (other_folder && !platform::IsRootedPath(settings->otherFolder)) {
    return JobOutcome(request, EntryOutcome::kOtherFolderNotRooted, settings->otherFolder);
  }
  job.outputFolder = other_folder ? settings->otherFolder : request.folder;
  TrimTrailingSeparators(&job.outputFolder);
  // Usually exists already; a failure shows up as an unwritable output.
  static_cast<void>(platform::CreateOneDirectory(job.outputFolder));
  platform::RemoveStaleStagedFiles(job.outputFolder);
  // Both folders are held from here on: one swapped for a link during the
  // job would send the later entries' reads and writes somewhere else. A
  // folder that cannot be opened is reached by its name, and its entries
  // fail one by one as they did.
  // A job folder with separators at its end is the same folder without
  // them; a "\\?\" path takes no doubled separator.
  std::string input_folder_name = request.folder;
  TrimTrailingSeparators(&input_folder_name);
  const auto input_folder = platform::PinnedFolder::Open(input_folder_name);
  const auto output_folder = platform::PinnedFolder::Open(job.outputFolder);
  job.inputReach = input_folder ? input_folder->path() : input_folder_name;
  job.outputReach = output_folder ? output_folder->path() : job.outputFolder;

  // Located once; loaded for each file only once its temporary folder is
  // set, since a library with a C runtime of its own reads it at load.
  const auto interpreter =
      LocateGsLibrary(std::string(settings::kHostKeyPath), std::string(settings::kHostKeyPath));
  if (!interpreter) return JobOutcome(request, EntryOutcome::kNoInterpreter, WhyNoGsLibrary());
  job.interpreter = *interpreter;

  // No output may replace an input of this job, wherever in the list it
  // stands, nor an output this job wrote before: neither the file an entry
  // leads to nor the entry itself, should it be a link.
  for (const std::string& entry : request.files) {
    const std::string path = platform::JoinPath(job.inputReach, entry);
    if (const auto id = platform::FileIdOf(path)) job.inputs.push_back(*id);
    if (const auto id = platform::LinkIdOf(path)) job.inputs.push_back(*id);
  }

  std::vector<EntryResult> results;
  size_t first = 0;
  if (resume) {
    // The entries before the one cut off were done, and logged, by the
    // image before this one; what they wrote is still this job's.
    for (size_t index : resume->converted) {
      const std::string output =
          platform::JoinPath(job.outputReach, GetOutputBaseName(request.files[index]) + ".tif");
      if (const auto id = platform::LinkIdOf(output)) job.outputs.push_back(*id);
      job.converted.push_back(index);
    }
    results.push_back(cut);
    first = resume->index + 1;
  }
  if (supervision != nullptr) {
    job.onBound =
        platform::ProcessRestart::Prepare(supervision->arguments, kResumeVariable, std::string());
    job.onCrash =
        platform::ProcessRestart::Prepare(supervision->arguments, kResumeVariable, std::string());
  }
  for (size_t index = first; index < request.files.size(); ++index) {
    const std::string& entry = request.files[index];
    job.index = index;
    job.entryStart = std::chrono::steady_clock::now();
    EntryResult result;
    result.entry = entry;
    ConvertEntry(request, entry, job, result);
    result.seconds = SecondsSince(job.entryStart);
    LogOutcome(request, entry, DescribeOutcome(result));
    if (result.outcome == EntryOutcome::kConverted) job.converted.push_back(index);
    results.push_back(result);
  }
  return results;
}

}  // namespace convert

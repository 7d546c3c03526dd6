// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/convert_job.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "convert/file_supervision.h"
#include "convert/job_log.h"
#include "convert/tiff_structure.h"
#include "platform/core/code_page.h"
#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/standard_error.h"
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

using FileIdSet = std::set<platform::FileId, platform::FileIdOrder>;

// A folder of the job: its name, for the log and for what names it stands
// for, and the way to reach the folder that was opened at the job's start,
// for every read and write.
struct JobFolder {
  std::string name;
  std::string reach;
};

struct JobContext {
  JobStart start;  // what the job began with, carried across restarts
  JobFolder input;
  JobFolder output;
  // Sets: a job of many entries checks each against them once.
  FileIdSet inputs;
  FileIdSet outputs;
  // A library whose init threw stays loaded, and the next file runs in it.
  std::optional<GsLibrary> kept;
  std::string loadFailure;  // why the library did not load, in the loader's words
  FileSupervision* files = nullptr;
};

struct RunResult {
  bool scratch = true;  // the file had a scratch folder of its own
  bool loaded = false;  // there was a library to run
  bool ok = false;
  int code = 0;           // the first failing call's
  bool repaired = false;  // the interpreter said it mended the document
  bool noPages = false;   // the interpreter said the document has no pages
};

// The interpreter's command line for one file, its program's name first:
// the one place that says how a document's pages become the TIFF (device,
// resolution, safety), whatever else a job may choose one day.
std::vector<std::string> InterpreterArguments(const std::string& lib_arg,
                                              const std::string& output_arg,
                                              const std::string& input_arg) {
  return {"gswin32.exe",     lib_arg, "-dSAFER",  "-dBATCH", "-dNOPAUSE",
          "-sDEVICE=tiffg4", "-r300", output_arg, "-f",      input_arg};
}

// Runs one file through the job's interpreter, with the temporary-folder
// variables pointing at a folder of the file's own from before the library
// is loaded (a library with a C runtime of its own reads them at load):
// load, run, unload. The library is unloaded after a stop too, taking the
// abandoned instance with it. With `working_folder`, the interpreter runs
// with that folder as the working folder, which `output_arg` is relative to.
RunResult RunInterpreter(JobContext& job, const std::string& input_arg,
                         const std::string& output_arg, const std::string* working_folder,
                         GsRunWatch& watch) {
  // Without a scratch folder of its own, a document could write where other
  // files' scratch lives: the file is not run.
  const auto scratch = platform::PrivateTempFolder::Create();
  if (!scratch) return RunResult{/*scratch=*/false};
  const TempVariables temp(scratch->path());
  std::optional<GsLibrary> gs = std::move(job.kept);
  job.kept.reset();
  if (!gs) {
    auto loaded = LoadGsLibrary(job.start.interpreter);
    if (!loaded) {
      job.loadFailure = loaded.error().Describe();
      return RunResult{/*scratch=*/true, /*loaded=*/false};
    }
    gs = std::move(*loaded);
  }
  // Its own ways out of the process end this file, not the job unseen.
  gs->RouteExits();

  std::vector<std::string> arguments = InterpreterArguments(gs->libArg(), output_arg, input_arg);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Libraries below the interpreter (font configuration, say) write their
  // complaints to standard error; a conversion shows nothing.
  const platform::SilencedStandardError silence;
  std::optional<platform::ScopedWorkingFolder> here;
  if (working_folder != nullptr) {
    here.emplace(*working_folder);
    if (!here->entered()) return RunResult{true, true, false, kGsErrorFatal};
  }
  const GsRunResult run =
      gs->Run(static_cast<int>(arguments.size()), argv.data(), GsCallback, &watch);
  if (run.initThrew && gs->runnable()) job.kept = std::move(gs);
  return RunResult{true, true, run.ok, run.code, run.repaired, run.noPages};
}

bool Contains(const FileIdSet& ids, const std::optional<platform::FileId>& id) {
  return id && ids.count(*id) != 0;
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
             (result.pages == 1 ? " page, " : " pages, ") + seconds + ")" +
             (result.repaired ? "; Ghostscript repaired or ignored errors in the document, so "
                                "the TIFF may lack something"
                              : "");
    case EntryOutcome::kNotPdf:
      return "skipped: not a PDF";
    case EntryOutcome::kCannotOpen:
      return "skipped: " + result.why;
    case EntryOutcome::kNameTaken:
      return "skipped: " + result.outputPath + " is " + result.why;
    case EntryOutcome::kPathTooLong:
      return "skipped: path too long";
    case EntryOutcome::kStoppedByBound:
      return result.why + " (" + seconds + ")";
    case EntryOutcome::kInterpreterCrashed:
      return std::string(kCrashedText) + " (" + seconds + ")";
    case EntryOutcome::kInterpreterExited:
      return std::string(kExitedText) + " (" + seconds + ")";
    case EntryOutcome::kJobEnded:
      return kJobEndedText;
    case EntryOutcome::kFoldersLost:
      return "not converted: the job's folders could not be held again after an earlier file";
    case EntryOutcome::kInterpreterFailed:
      return "failed: Ghostscript reported error " + std::to_string(result.code);
    case EntryOutcome::kNoScratchFolder:
      return "failed: no temporary folder of its own could be made, so Ghostscript was not run";
    case EntryOutcome::kNameOutsideCodePage:
      return "skipped: name cannot be written in this system's code page";
    case EntryOutcome::kFolderOutsideCodePage:
      return "not converted: the job folder \"" + result.why +
             "\" cannot be written in this system's code page";
    case EntryOutcome::kSettingOutsideCodePage:
      return "not converted: " + result.why + " cannot be written in this system's code page";
    case EntryOutcome::kIncompleteOutput:
      return "failed: the TIFF written is incomplete (disk full?)";
    case EntryOutcome::kNoPages:
      return "not converted: the document has no pages";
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

// Every entry of a job that ended before it began gets the job's outcome;
// the log has it once, for the job.
std::vector<EntryResult> JobOutcome(const request::PluginRequest& request, const JobLog& log,
                                    EntryOutcome outcome, const std::string& why = std::string()) {
  EntryResult job;
  job.outcome = outcome;
  job.why = why;
  log.Write("", DescribeOutcome(job));
  std::vector<EntryResult> results;
  for (const std::string& entry : request.files) {
    EntryResult result = job;
    result.entry = entry;
    results.push_back(result);
  }
  return results;
}

// What every entry gets from a store that could not be read.
std::vector<EntryResult> StoreOutcome(const request::PluginRequest& request, const JobLog& log,
                                      const platform::Error& error) {
  if (error.IsBusy()) return JobOutcome(request, log, EntryOutcome::kStoreHeld);
  if (error.IsOutsideCodePage()) {
    return JobOutcome(request, log, EntryOutcome::kSettingOutsideCodePage,
                      "the printer's output folder (or a variable it names)");
  }
  return JobOutcome(request, log, EntryOutcome::kStoreUnreadable, error.Describe());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Converts one entry; fills in all of `result` but entry and seconds.
void ConvertEntry(size_t index, const std::string& entry, JobContext& job, EntryResult& result) {
  // A character that the code page cannot hold reached us as "?": the
  // name as we have it is no name of the file the host meant.
  if (platform::LostInCodePage(entry)) {
    result.outcome = EntryOutcome::kNameOutsideCodePage;
    return;
  }
  const std::string input_path = platform::JoinPath(job.input.reach, entry);
  const std::string output_name = GetOutputBaseName(entry) + ".tif";
  result.outputPath = platform::JoinPath(job.output.name, output_name);
  // The one path that is both checked and written.
  const std::string output_path = platform::JoinPath(job.output.reach, output_name);
  // Paths pass through fixed buffers on Windows; a cut path would name
  // some other file.
  if (input_path.size() > platform::kMaxPathChars ||
      ("-sOutputFile=" + EscapePercent(output_path)).size() > platform::kMaxPathChars) {
    result.outcome = EntryOutcome::kPathTooLong;
    return;
  }
  // Only a regular file that says it is a PDF is interpreted, read through
  // the same open file that the interpreter is given. Opened first: a file
  // that is not there is missing, whatever its name would take.
  const auto input = platform::InputFile::Open(input_path);
  if (!input) {
    result.outcome = EntryOutcome::kCannotOpen;
    result.why = input.error().IsNotFound() ? "does not exist"
                                            : "cannot be opened (" + input.error().Describe() + ")";
    return;
  }
  const auto existing = platform::LinkIdOf(output_path);
  const char* taken = Contains(job.inputs, existing) ? "the name of an input of this job"
                      : Contains(job.outputs, existing)
                          ? "a TIFF that an earlier entry of this job wrote"
                      : platform::IsAliasOfOtherName(job.output.name, output_name)
                          ? "another name of a file in that folder"
                          : nullptr;
  if (taken != nullptr) {
    result.outcome = EntryOutcome::kNameTaken;
    result.why = taken;
    return;
  }
  if (!CarriesPdfHeader(input->ReadStart(kPdfLookAhead))) {
    result.outcome = EntryOutcome::kNotPdf;
    return;
  }
  auto staged = platform::StagedFile::Create(job.output.reach);
  if (!staged) {
    result.outcome = EntryOutcome::kCannotWrite;
    return;
  }
  // The staged name may be longer than the final one: where its path would
  // not fit while the final one does, the interpreter is given it from
  // inside its folder. The input's path must then not depend on the
  // working folder.
  std::string output_arg = "-sOutputFile=" + EscapePercent(staged->ReopenName());
  const std::string* working_folder = nullptr;
  if (output_arg.size() > platform::kMaxPathChars && platform::IsRootedPath(input_path)) {
    output_arg = "-sOutputFile=" + EscapePercent(staged->ReopenNameInFolder());
    working_folder = &job.output.reach;
  }
  if (output_arg.size() > platform::kMaxPathChars) {
    result.outcome = EntryOutcome::kPathTooLong;
    return;
  }

  RunResult run;
  const std::string input_arg = input->ReopenName();
  const CutCause passed = job.files->Run(index, *staged, [&](GsRunWatch& watch) {
    run = RunInterpreter(job, input_arg, output_arg, working_folder, watch);
  });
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
  if (passed != CutCause::kNone) {
    result.outcome = EntryOutcome::kStoppedByBound;
    result.why = StoppedText(passed, job.start.bounds);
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
    // Nothing written, and the interpreter said why: not a full disk.
    if (run.noPages && size && *size == 0) {
      result.outcome = EntryOutcome::kNoPages;
      return;
    }
    result.outcome = fault == TiffFault::kPageWithoutPixels ? EntryOutcome::kPageWithoutPixels
                                                            : EntryOutcome::kIncompleteOutput;
    return;
  }
  if (!staged->Commit(output_name)) {
    result.outcome = EntryOutcome::kCannotWrite;
    return;
  }
  if (const auto committed = platform::LinkIdOf(output_path)) {
    job.outputs.insert(*committed);
    job.files->AddOutput(*committed);
  }
  result.outcome = EntryOutcome::kConverted;
  result.pages = *pages;
  result.repaired = run.repaired;
}

// A job folder with separators at its end is the same folder without
// them; a "\\?\" path takes no doubled separator.
std::string InputFolderName(const request::PluginRequest& request) {
  std::string name = request.folder;
  TrimTrailingSeparators(&name);
  return name;
}

// The job's start: the store read once, the output folder made, both
// folders held, the interpreter located, the inputs known. nullopt, with
// every entry's outcome in `ended`, when the job cannot start.
std::optional<JobStart> StartJob(const request::PluginRequest& request, const JobLog& log,
                                 std::optional<platform::PinnedFolder>* input_folder,
                                 std::optional<platform::PinnedFolder>* output_folder,
                                 std::vector<EntryResult>* ended) {
  // What killed runs left behind; never a live run's.
  platform::PrivateTempFolder::RemoveStale();

  // Everything the job needs from the store, read once: a store that
  // another process held past the wait, or one that cannot be read at all,
  // might name another folder, and converting now would put the TIFFs
  // where the user did not want them, and look like success. The job
  // converts nothing instead.
  const auto stored = settings::ReadJobSettings(request.printer);
  if (!stored) {
    *ended = StoreOutcome(request, log, stored.error());
    return std::nullopt;
  }
  const settings::PluginSettings* settings = &stored->output;
  for (const std::string& value : stored->bounds.notDwords) {
    log.Write("", "the value " + value + " is not a REG_DWORD of 4 bytes; its default counts");
  }

  JobStart job;
  job.bounds = stored->bounds;
  const bool other_folder = settings->useOtherFolder && !settings->otherFolder.empty();
  // A folder named from nowhere in particular would be taken from wherever
  // the host started us: the TIFFs would land somewhere unknown.
  if (other_folder && !platform::IsRootedPath(settings->otherFolder)) {
    *ended = JobOutcome(request, log, EntryOutcome::kOtherFolderNotRooted, settings->otherFolder);
    return std::nullopt;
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
  const std::string input_folder_name = InputFolderName(request);
  if (auto held = platform::PinnedFolder::Open(input_folder_name)) {
    input_folder->emplace(std::move(*held));
  }
  if (auto held = platform::PinnedFolder::Open(job.outputFolder)) {
    output_folder->emplace(std::move(*held));
  }
  if (*input_folder) job.inputHeld = (*input_folder)->Carry();
  if (*output_folder) job.outputHeld = (*output_folder)->Carry();

  // Located once; loaded for each file only once its temporary folder is
  // set, since a library with a C runtime of its own reads it at load.
  const auto interpreter =
      LocateGsLibrary(std::string(settings::kHostKeyPath), std::string(settings::kHostKeyPath));
  if (!interpreter) {
    *ended = JobOutcome(request, log, EntryOutcome::kNoInterpreter, WhyNoGsLibrary());
    return std::nullopt;
  }
  job.interpreter = *interpreter;

  // No output may replace an input of this job, wherever in the list it
  // stands, nor an output this job wrote before: neither the file an entry
  // leads to nor the entry itself, should it be a link.
  const std::string input_reach = *input_folder ? (*input_folder)->path() : input_folder_name;
  for (const std::string& entry : request.files) {
    const std::string path = platform::JoinPath(input_reach, entry);
    if (const auto id = platform::FileIdOf(path)) job.inputs.push_back(*id);
    if (const auto id = platform::LinkIdOf(path)) job.inputs.push_back(*id);
  }
  return job;
}

// The folders that the image before this one held, held again: only the
// very folders of the job's start. False when either is lost.
bool HoldAgain(const JobStart& job, std::optional<platform::PinnedFolder>* input_folder,
               std::optional<platform::PinnedFolder>* output_folder) {
  if (job.inputHeld) {
    auto held = platform::PinnedFolder::Adopt(*job.inputHeld);
    if (!held) return false;
    input_folder->emplace(std::move(*held));
  }
  if (job.outputHeld) {
    auto held = platform::PinnedFolder::Adopt(*job.outputHeld);
    if (!held) return false;
    output_folder->emplace(std::move(*held));
  }
  return true;
}

}  // namespace

std::vector<EntryResult> ConvertJob(const request::PluginRequest& request,
                                    const JobSupervision* supervision) {
  const JobLog log(request);
  FileSupervision files(supervision != nullptr ? &supervision->arguments : nullptr, request, log);
  // This image may go on from a file that the one before it had to cut
  // off: that file's line comes first, whatever the job meets next.
  std::optional<ResumedJob> resumed = files.TakeResumed();
  std::vector<EntryResult> results;
  if (resumed) {
    EntryResult cut;
    cut.entry = request.files[resumed->index];
    cut.outcome = resumed->cause == CutCause::kCrash  ? EntryOutcome::kInterpreterCrashed
                  : resumed->cause == CutCause::kExit ? EntryOutcome::kInterpreterExited
                                                      : EntryOutcome::kStoppedByBound;
    cut.why = StoppedText(resumed->cause, resumed->job.bounds);
    cut.seconds = resumed->seconds;
    log.Write(cut.entry, DescribeOutcome(cut));
    results.push_back(cut);
  }
  // An empty folder would put the root before every name ("/a.pdf") and
  // the working folder, wherever the host started us, in place of the
  // output folder.
  if (request.folder.empty()) return JobOutcome(request, log, EntryOutcome::kNoJobFolder);
  // Its look-alike could be someone else's folder, whose TIFFs ours would
  // replace.
  if (platform::LostInCodePage(request.folder)) {
    return JobOutcome(request, log, EntryOutcome::kFolderOutsideCodePage, request.folder);
  }
  // Its settings key would be one that every printer of such a name shares.
  if (platform::LostInCodePage(request.printer)) {
    return JobOutcome(request, log, EntryOutcome::kSettingOutsideCodePage,
                      "the printer's name \"" + request.printer + "\"");
  }
  RemoveInterpreterVariables();

  std::optional<platform::PinnedFolder> input_folder;
  std::optional<platform::PinnedFolder> output_folder;
  JobContext job;
  job.files = &files;
  size_t first = 0;
  if (resumed) {
    // What the image before this one began with and wrote is still this
    // job's; its start is not done again.
    job.start = std::move(resumed->job);
    first = resumed->index + 1;
    if (!HoldAgain(job.start, &input_folder, &output_folder)) {
      EntryResult lost;
      lost.outcome = EntryOutcome::kFoldersLost;
      for (size_t index = first; index < request.files.size(); ++index) {
        lost.entry = request.files[index];
        log.Write(lost.entry, DescribeOutcome(lost));
        results.push_back(lost);
      }
      return results;
    }
  } else {
    std::vector<EntryResult> ended;
    std::optional<JobStart> start = StartJob(request, log, &input_folder, &output_folder, &ended);
    if (!start) return ended;
    job.start = std::move(*start);
  }
  job.input = {InputFolderName(request),
               input_folder ? input_folder->path() : InputFolderName(request)};
  job.output = {job.start.outputFolder,
                output_folder ? output_folder->path() : job.start.outputFolder};
  job.inputs.insert(job.start.inputs.begin(), job.start.inputs.end());
  job.outputs.insert(job.start.outputs.begin(), job.start.outputs.end());
  files.Begin(job.start, resumed.has_value());

  for (size_t index = first; index < request.files.size(); ++index) {
    const std::string& entry = request.files[index];
    const auto started = std::chrono::steady_clock::now();
    EntryResult result;
    result.entry = entry;
    ConvertEntry(index, entry, job, result);
    result.seconds = SecondsSince(started);
    log.Write(entry, DescribeOutcome(result));
    results.push_back(result);
  }
  return results;
}

}  // namespace convert

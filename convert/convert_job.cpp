#include "convert/convert_job.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/standard_error.h"
#include "settings/settings_store.h"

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

// Where the interpreter makes temporary files, which -dSAFER lets a document
// write: each file gets a folder of its own there.
constexpr const char* kTempVariables[] = {"TMPDIR", "TEMP", "TMP"};

// Points the temporary-folder variables at `folder` for one scope, then puts
// them back.
class TempVariables {
 public:
  explicit TempVariables(const std::string& folder) {
    for (const char* name : kTempVariables) {
      saved_.push_back(platform::GetEnvironmentValue(name));
      platform::SetEnvironmentValue(name, folder);
    }
  }
  ~TempVariables() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        platform::SetEnvironmentValue(kTempVariables[i], *saved_[i]);
      } else {
        platform::UnsetEnvironmentValue(kTempVariables[i]);
      }
    }
  }
  TempVariables(const TempVariables&) = delete;
  TempVariables& operator=(const TempVariables&) = delete;

 private:
  std::vector<std::optional<std::string>> saved_;
};

// Removes every separator at the end. A trail byte of a double-byte
// character that equals the separator is part of that character and stays.
void TrimTrailingSeparators(std::string* folder) {
  const char separator = platform::PathSeparator();
  size_t keep = 0;
  for (size_t pos = 0; pos < folder->size();) {
    const size_t length = platform::CharLengthAt(*folder, pos);
    if (length != 1 || (*folder)[pos] != separator) keep = pos + length;
    pos += length;
  }
  folder->resize(keep);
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

// A TIFF file starts with its byte order and the number 42.
bool StartsLikeTiff(const std::string& start) {
  return start.size() >= 4 && (start.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                               start.compare(0, 4, std::string("MM\0*", 4)) == 0);
}

// Runs one file through a bound interpreter: init, then exit when init
// succeeded, then release. True when both reported success. An exception
// out of gsdll_init leaves the library bound for the next file.
bool RunInterpreter(const std::string& input_arg, const std::string& output_arg) {
  GsLibrary& gs = TheGsLibrary();
  if (gs.gsdll_init == nullptr || gs.gsdll_exit == nullptr) {
    ReleaseGsLibrary();
    return false;
  }
  // Without a scratch folder of its own, a document could write where other
  // files' scratch lives: the file is not run.
  const auto scratch = platform::PrivateTempFolder::Create();
  if (!scratch) {
    ReleaseGsLibrary();
    return false;
  }
  const TempVariables temp(scratch->path());

  std::string program = "gswin32.exe";
  std::string safer = "-dSAFER";
  std::string batch = "-dBATCH";
  std::string no_pause = "-dNOPAUSE";
  std::string device = "-sDEVICE=tiffg4";
  std::string resolution = "-r300";
  std::string output = output_arg;
  std::string file_flag = "-f";
  std::string input = input_arg;
  char* argv[] = {program.data(),    gs.libArg.data(), safer.data(),
                  batch.data(),      no_pause.data(),  device.data(),
                  resolution.data(), output.data(),    file_flag.data(),
                  input.data(),      nullptr};
  constexpr int kArgCount = static_cast<int>(sizeof(argv) / sizeof(argv[0])) - 1;

  // Libraries below the interpreter (font configuration, say) write their
  // complaints to standard error; a conversion shows nothing.
  const platform::SilencedStandardError silence;
  int result = -1;
  try {
    result = gs.gsdll_init(GsCallback, nullptr, kArgCount, argv);
  } catch (...) {
    return false;
  }
  int exit_result = 0;
  if (result == 0) {
    try {
      exit_result = gs.gsdll_exit();
    } catch (...) {
      exit_result = -1;
    }
  }
  ReleaseGsLibrary();
  return result == 0 && exit_result == 0;
}

bool Contains(const std::vector<platform::FileId>& ids, const std::optional<platform::FileId>& id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

}  // namespace

bool CarriesPdfHeader(std::string_view start) {
  std::string_view rest = start.substr(0, kPdfHeaderWindow);
  // The interpreter skips these before it looks.
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ') rest.remove_prefix(1);
  if (rest.substr(0, 2) == "%!" || rest.substr(0, 2) == "%%") return false;
  const size_t header = rest.find("%PDF-");
  return header != std::string_view::npos &&
         rest.substr(0, header).find("%!PS") == std::string_view::npos;
}

std::string GetOutputBaseName(const std::string& entry) {
  if (entry.empty()) return std::string();
  std::string name = entry;
  // Only the entry's own name counts, so that no output file can land
  // outside the output folder. A separator in first position stays.
  const size_t separator = platform::FindLastInText(name, platform::IsPathSeparator);
  if (separator != std::string::npos && separator > 0) name.erase(0, separator + 1);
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

void ConvertJob(const PluginRequest& request) {
  for (const char* name : kInterpreterVariables) platform::UnsetEnvironmentValue(name);

  // A store that another process held past the wait might name another
  // folder; converting now would put the TIFFs where the user did not want
  // them, and look like success. The job converts nothing instead.
  const auto settings = ReadPluginSettings(request.printer);
  if (!settings) return;
  std::string output_folder = settings->useOtherFolder && !settings->otherFolder.empty()
                                  ? settings->otherFolder
                                  : request.folder;
  TrimTrailingSeparators(&output_folder);
  // Usually exists already; a failure shows up as an unwritable output.
  platform::CreateOneDirectory(output_folder);

  if (!LoadGsLibrary(std::string(kHostKeyPath), std::string(kHostKeyPath))) return;

  const char separator = platform::PathSeparator();
  // No output may replace an input of this job, wherever in the list it
  // stands, nor an output this job wrote before.
  std::vector<platform::FileId> inputs;
  for (const std::string& entry : request.files) {
    if (const auto id = platform::FileIdOf(request.folder + separator + entry)) {
      inputs.push_back(*id);
    }
  }
  std::vector<platform::FileId> outputs;

  for (const std::string& entry : request.files) {
    // Reads the registry only when the previous file released the library.
    if (!LoadGsLibrary(std::string(kHostKeyPath), std::string(kHostKeyPath))) return;
    const std::string input_path = request.folder + separator + entry;
    const std::string output_name = GetOutputBaseName(entry) + ".tif";
    const std::string output_path = output_folder + separator + output_name;
    // Paths pass through fixed buffers on Windows; a cut path would name
    // some other file.
    if (input_path.size() > platform::kMaxPathChars ||
        ("-sOutputFile=" + EscapePercent(output_path)).size() > platform::kMaxPathChars) {
      continue;
    }
    const auto existing = platform::LinkIdOf(output_path);
    if (Contains(inputs, existing) || Contains(outputs, existing)) continue;

    // Only a regular file that says it is a PDF is interpreted, read through
    // the same open file that the interpreter is given.
    const auto input = platform::InputFile::Open(input_path);
    if (!input || !CarriesPdfHeader(input->ReadStart(kPdfHeaderWindow))) continue;
    auto staged = platform::StagedFile::Create(output_folder);
    if (!staged) continue;
    const std::string output_arg = "-sOutputFile=" + EscapePercent(staged->ReopenName());
    if (output_arg.size() > platform::kMaxPathChars) continue;

    if (RunInterpreter(input->ReopenName(), output_arg) && StartsLikeTiff(staged->ReadStart(4)) &&
        staged->Commit(output_name)) {
      if (const auto written = platform::LinkIdOf(output_path)) outputs.push_back(*written);
    }
  }
}

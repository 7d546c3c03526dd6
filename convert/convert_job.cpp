#include "convert/convert_job.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "settings/settings_store.h"

namespace {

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

// Runs one file through a bound interpreter: init, then exit when init
// succeeded, then release. An exception out of gsdll_init leaves the library
// bound for the next file.
void ConvertOneFile(const std::string& input_path, const std::string& output_arg) {
  GsLibrary& gs = TheGsLibrary();
  if (gs.gsdll_init == nullptr || gs.gsdll_exit == nullptr) {
    ReleaseGsLibrary();
    return;
  }
  std::string program = "gswin32.exe";
  std::string safer = "-dSAFER";
  std::string batch = "-dBATCH";
  std::string no_pause = "-dNOPAUSE";
  std::string device = "-sDEVICE=tiffg4";
  std::string resolution = "-r300";
  std::string output = output_arg;
  std::string file_flag = "-f";
  std::string input = input_path;
  char* argv[] = {program.data(),    gs.libArg.data(), safer.data(),
                  batch.data(),      no_pause.data(),  device.data(),
                  resolution.data(), output.data(),    file_flag.data(),
                  input.data(),      nullptr};
  constexpr int kArgCount = static_cast<int>(sizeof(argv) / sizeof(argv[0])) - 1;

  int result = -1;
  try {
    result = gs.gsdll_init(GsCallback, nullptr, kArgCount, argv);
  } catch (...) {
    return;
  }
  if (result == 0) {
    try {
      gs.gsdll_exit();
    } catch (...) {
    }
  }
  ReleaseGsLibrary();
}

}  // namespace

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
  // The interpreter takes options from these before its arguments;
  // GS_OPTIONS=-dNOSAFER would lift -dSAFER. Only our arguments may decide.
  platform::UnsetEnvironmentValue("GS_OPTIONS");
  platform::UnsetEnvironmentValue("GS_LIB");

  const PluginSettings settings = LoadPluginSettings(request.printer);
  std::string output_folder = settings.useOtherFolder && !settings.otherFolder.empty()
                                  ? settings.otherFolder
                                  : request.folder;
  TrimTrailingSeparators(&output_folder);
  // Usually exists already; a failure shows up as an unwritable output.
  platform::CreateOneDirectory(output_folder);

  if (!LoadGsLibrary(std::string(kHostKeyPath), std::string(kHostKeyPath))) return;

  const char separator = platform::PathSeparator();
  const std::string output_prefix = "-sOutputFile=" + EscapePercent(output_folder) + separator;
  for (const std::string& entry : request.files) {
    // Reads the registry only when the previous file released the library.
    if (!LoadGsLibrary(std::string(kHostKeyPath), std::string(kHostKeyPath))) return;
    const std::string input_path = request.folder + separator + entry;
    const std::string output_arg = output_prefix + EscapePercent(GetOutputBaseName(entry)) + ".tif";
    // Both pass through 260-byte buffers in the interpreter; a cut path
    // would name some other file.
    if (input_path.size() > kMaxPathChars || output_arg.size() > kMaxPathChars) continue;
    ConvertOneFile(input_path, output_arg);
  }
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// Each printer's plug-in settings, in the current user's registry under
// "Software\Corvane\Quillora\PdfToImagePlugin\<printer>". Every operation
// opens the key, does one thing and closes it; nothing is kept in memory.
// Reads fall back to defaults; writes say whether they happened, and why
// not, and their callers decide what a user is told.
#ifndef SETTINGS_SETTINGS_STORE_H_
#define SETTINGS_SETTINGS_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/expected.h"

namespace settings {

// The host product's per-user key. It may name the interpreter, and the
// plug-in's settings live below it.
inline constexpr char kHostKeyPath[] = "Software\\Corvane\\Quillora";
// Below kHostKeyPath: one subkey per printer.
inline constexpr char kPluginSettingsSubkey[] = "PdfToImagePlugin";

inline constexpr char kUseOtherFolderValue[] = "use-other-folder";
inline constexpr char kOtherFolderValue[] = "other-folder";

// In the plug-in's own key: bounds on one file's conversion, REG_DWORD.
inline constexpr char kMaxSecondsPerFileValue[] = "max-seconds-per-file";
inline constexpr char kMaxMegabytesPerFileValue[] = "max-megabytes-per-file";
// No real office document comes near these; a hostile one is stopped there.
inline constexpr uint32_t kDefaultMaxSecondsPerFile = 600;
inline constexpr uint32_t kDefaultMaxMegabytesPerFile = 4096;

struct FileBounds {
  uint32_t maxSeconds = kDefaultMaxSecondsPerFile;
  uint32_t maxMegabytes = kDefaultMaxMegabytesPerFile;
  // The bounds' values that are there, but not as a REG_DWORD of 4 bytes:
  // their defaults count.
  std::vector<std::string> notDwords;
};

struct PluginSettings {
  bool useOtherFolder = false;
  std::string otherFolder;
};

// The settings key of `printer`; the name is appended as it is.
std::string SettingsKeyPath(const std::string& printer);

// These create the key with every missing level first. They fail when the
// store could not be written; nothing changed then.
platform::Expected<void> WriteSettingText(const std::string& printer, const std::string& value,
                                          const std::string& text);
platform::Expected<void> WriteSettingNumber(const std::string& printer, const std::string& value,
                                            uint32_t number);
// A value that is not there counts as deleted.
platform::Expected<void> DeleteSettingValue(const std::string& printer, const std::string& value);

// The printer's settings. use-other-folder is its data's number (up to 4
// bytes, any type); other-folder is its text while its data fits in 256
// bytes, and is expanded when stored as REG_EXPAND_SZ. A missing key or
// value, or data that does not fit, reads as its default. Fails when the
// store itself could not be read: another process held it past the one
// bounded wait (IsBusy), or it is damaged (IsCorrupt) or not this user's to
// read (IsAccessDenied); and with IsOutsideCodePage when the printer's name
// reached us with a character that the code page cannot hold, or when
// use-other-folder is set and other-folder, or a variable set for its
// expansion, holds such a character (its look-alike would be another
// folder).
platform::Expected<PluginSettings> ReadPluginSettings(const std::string& printer);
// Writes both values, the check box's first. Fails at the first that could
// not be written: the store is left as that write found it.
// A folder or printer name that reached us with a character the code page
// cannot hold writes nothing (IsOutsideCodePage), as does every writer here.
platform::Expected<void> SavePluginSettings(const std::string& printer,
                                            const PluginSettings& settings);

// All that one conversion job takes from the store, read once at its
// start: the printer's output choice (as ReadPluginSettings reads it) and
// the bounds on one file, each its default where the value is 0, absent,
// or not a REG_DWORD of 4 bytes (text such as "120" would otherwise read as
// the number its bytes make, 3158577 seconds). Fails as ReadPluginSettings
// does.
struct JobSettings {
  PluginSettings output;
  FileBounds bounds;
};
platform::Expected<JobSettings> ReadJobSettings(const std::string& printer);

}  // namespace settings

#endif  // SETTINGS_SETTINGS_STORE_H_

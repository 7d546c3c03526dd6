// SPDX-License-Identifier: AGPL-3.0-or-later
// A small log of this program's own, per user, for what a run that shows
// nothing did: POSIX $XDG_STATE_HOME/pexa/ (default ~/.local/state/pexa/),
// Windows %LOCALAPPDATA%\Corvane\Quillora\. Private to the user (0600 on
// POSIX), and bounded: past kUserLogRotateBytes the file becomes the one
// old copy (".1") and a new one starts.
#ifndef PLATFORM_CORE_USER_LOG_H_
#define PLATFORM_CORE_USER_LOG_H_

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

inline constexpr char kUserLogFileName[] = "PexaPluginPdfToImage.log";
inline constexpr uint64_t kUserLogRotateBytes = 1024 * 1024;

// Appends one line (a '\n' is added) to the user's log of this program, and never fails loudly:
// a log that cannot be written is skipped. Returns whether it was written (for tests).
// Line breaks inside `line` become spaces and other control bytes "\xHH"
// (ESC is "\x1b"), so that no name can move a terminal's cursor; the whole
// line goes out in one write, so lines of concurrent runs never mix.
bool AppendUserLogLine(const std::string& line);

// The log file's path, nullopt when no location can be had.
std::optional<std::string> UserLogPath();

// The current time as UTC ISO 8601, e.g. "2026-12-15T19:42:09Z".
std::string UtcTimestamp();

// For tests: the folder that stands for the user's own (the XDG state
// folder; Windows' local application data, which Wine's shell takes from
// its registry, not from the environment). nullopt gives the real one back.
// The raw setter is for a test main's install for the whole process; a
// test takes the scoped form, which puts back the folder it found.
void SetUserStateFolderForTesting(const std::optional<std::string>& folder);
class ScopedUserStateFolder {
 public:
  explicit ScopedUserStateFolder(const std::optional<std::string>& folder);
  ~ScopedUserStateFolder();
  ScopedUserStateFolder(const ScopedUserStateFolder&) = delete;
  ScopedUserStateFolder& operator=(const ScopedUserStateFolder&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_USER_LOG_H_

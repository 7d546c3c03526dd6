// SPDX-License-Identifier: AGPL-3.0-or-later
// A small log of this program's own, per user, for what a run that shows
// nothing did: POSIX $XDG_STATE_HOME/pexa/ (default ~/.local/state/pexa/),
// Windows %LOCALAPPDATA%\Corvane\Quillora\. Private to the user (0600 on
// POSIX), and bounded: past kUserLogRotateBytes the file becomes the one
// old copy (".1") and a new one starts.
#ifndef PLATFORM_CORE_USER_LOG_H_
#define PLATFORM_CORE_USER_LOG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/scoped_handle.h"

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

// The log held open for lines that must be written when nothing else may
// be done: beside an interpreter that crashed, or that holds the heap's
// lock. Each Write is one raw call, with no heap and no lock that another
// thread may hold; such lines are never the one that rotates the log.
class PreparedUserLog {
 public:
  // nullopt where AppendUserLogLine would write nothing.
  static std::optional<PreparedUserLog> Open();
  PreparedUserLog(PreparedUserLog&&) noexcept = default;
  PreparedUserLog& operator=(PreparedUserLog&&) noexcept = default;

  // Writes `size` bytes, a whole record made by UserLogText and a '\n', in
  // one call. Safe in a signal handler.
  void Write(const char* bytes, size_t size) const noexcept;

 private:
  PreparedUserLog() = default;
  ScopedHandle handle_;
};

// `size` bytes of `text` as AppendUserLogLine writes them into `out`, which
// has room for kUserLogTextGrowth times as many; the count written. For the
// lines that a PreparedUserLog writes. Safe in a signal handler.
inline constexpr size_t kUserLogTextGrowth = 4;
size_t PutUserLogText(const char* text, size_t size, char* out) noexcept;

// UtcTimestamp(), written into `out` with its terminator, without the heap
// or a lock. Safe in a signal handler.
inline constexpr size_t kUtcTimestampChars = 20;
void FormatUtcTimestamp(char (&out)[kUtcTimestampChars + 1]) noexcept;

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

// SPDX-License-Identifier: AGPL-3.0-or-later
// Why an OS or library call failed, kept in the system's own terms (errno,
// GetLastError, an HRESULT, or a library's own message) so that it can be
// shown to a user in the system's own words.
//
// A call whose failure has a cause worth naming answers an Expected
// (expected.h): the value or this, and for a call that only acts,
// Expected<void>: nothing or this. Only the Plugins folder's calls answer
// which step failed as well, since their caller acts on the step: they
// take an optional `Error*`, written only when the call fails.
#ifndef PLATFORM_CORE_ERROR_H_
#define PLATFORM_CORE_ERROR_H_

#include <cstdint>
#include <string>

namespace platform {

class Error {
 public:
  enum class Kind { kNone, kErrno, kWin32, kHresult, kText, kCorrupt };

  Error() = default;
  static Error FromErrno(int code) { return Error(Kind::kErrno, code, {}); }
  static Error FromWin32(uint32_t code) { return Error(Kind::kWin32, code, {}); }
  static Error FromHresult(int32_t code) { return Error(Kind::kHresult, code, {}); }
  // A library that reports in words of its own (the dynamic linker, SQLite).
  static Error FromText(std::string text) { return Error(Kind::kText, 0, std::move(text)); }
  // A store whose file is damaged or is not a store at all, in the store's
  // own words. Windows' registry has a code of its own for this
  // (ERROR_BADDB); errno has none.
  static Error Corrupt(std::string text) { return Error(Kind::kCorrupt, 0, std::move(text)); }
  // errno on POSIX, GetLastError() on Windows: call it right after the
  // failing call, before anything else can change it.
  static Error LastOsError();
  // Text that the system's code page cannot hold: its look-alike there
  // would name something else. ERROR_NO_UNICODE_TRANSLATION on Windows,
  // EILSEQ elsewhere.
  static Error OutsideCodePage();

  Kind kind() const { return kind_; }
  int64_t code() const { return code_; }
  bool IsSet() const { return kind_ != Kind::kNone; }
  // Something else holds what the call needed (a lock on a store, a file in
  // use); waiting might help.
  bool IsBusy() const;
  // What the call looked for is not there.
  bool IsNotFound() const;
  // The caller's rights do not allow it: a file's permissions, a store
  // that may only be read.
  bool IsAccessDenied() const;
  // What the call read is damaged or of another kind.
  bool IsCorrupt() const;
  // What the call read, or was to write, has a character that the code
  // page cannot hold (OutsideCodePage).
  bool IsOutsideCodePage() const;

  // The system's own text for the error (strerror, FormatMessageA), without
  // a trailing line break; never empty for a set error.
  std::string Describe() const;

 private:
  Error(Kind kind, int64_t code, std::string text)
      : kind_(kind), code_(code), text_(std::move(text)) {}
  Kind kind_ = Kind::kNone;
  int64_t code_ = 0;
  std::string text_;
};

}  // namespace platform

#endif  // PLATFORM_CORE_ERROR_H_

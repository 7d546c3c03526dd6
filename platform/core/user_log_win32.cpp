// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the log under the user's local application data, appended to by
// one WriteFile per line on a handle that may only append.
// clang-format off
#include "platform/internal/win32_support.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/core/user_log.h"
#include "platform/internal/user_log_support.h"
#include "platform/internal/win32_handles.h"
#include "platform/internal/win32_text.h"

namespace platform {
namespace {

constexpr char kCompanyFolder[] = "Corvane";
constexpr char kProductFolder[] = "Quillora";

// A rotation that another run made between our look and our move sends us
// round again; a few rounds end even a busy race.
constexpr int kOpenAttempts = 3;

std::optional<std::string> LocalAppData() {
  if (std::optional<std::string> folder = UserStateFolderOverride()) return folder;
  // A folder that the ANSI code page cannot hold gets no log: its
  // look-alike may be someone else's folder.
  wchar_t* path = nullptr;
  std::optional<std::string> folder;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK &&
      path != nullptr && path[0] != L'\0') {
    folder = ExactAnsi(path);
  }
  CoTaskMemFree(path);
  return folder;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end,
// whole, whoever else appends (FILE_READ_DATA is for the lock below).
// FILE_FLAG_OPEN_REPARSE_POINT: a link at the log's name is opened itself,
// and refused below, never followed.
HANDLE OpenLog(const std::string& path) {
  return CreateFileA(path.c_str(),
                     FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     kShareAll, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A second name is a hard link: writing would reach the file of whoever
// made it.
bool IsPlainDiskFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) &&
         (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
             0 &&
         info->nNumberOfLinks <= 1;
}

// Wine appends through such a handle by finding the end and then writing
// there, so two writers can land on one offset and one line is lost. One
// writer at a time, by an exclusive lock on a byte far past any log's end,
// keeps every line on every system. A writer holds the lock for one write,
// but a loaded machine may keep it from running for a long while: a line
// is given up only past a bound of seconds, never for a mere wait.
constexpr DWORD kLockOffset = 0xFFFFFFF0u;
constexpr ULONGLONG kLockWaitMs = 10000;

bool LockForAppend(HANDLE handle) {
  const ULONGLONG deadline = GetTickCount64() + kLockWaitMs;
  for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : pause) {
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return true;
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(pause);
  }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Moves the full log to ".1", unless the name no longer leads to the file
// we measured: then another run has rotated it already. False when the log
// stays where it is, because ".1" cannot be replaced (a folder, a
// read-only file, or one that another program holds open).
bool Rotate(const std::string& path, const BY_HANDLE_FILE_INFORMATION& measured) {
  BY_HANDLE_FILE_INFORMATION named{};
  {
    const ScopedHandle look =
        OwnHandle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!look.valid() || !GetFileInformationByHandle(AsHandle(look), &named) ||
        !SameFile(named, measured)) {
      return true;
    }
  }
  return MoveFileExA(path.c_str(), (path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// A log that cannot be rotated, or whose rotations keep racing, takes the
// line all the same, past its size: a lost line costs more than a long log.
bool Append(const std::string& folder, const std::string& record) {
  const std::string path = folder + "\\" + kUserLogFileName;
  if (record.size() > MAXDWORD) return false;
  bool may_rotate = true;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    ScopedHandle log = OwnHandle(OpenLog(path));
    if (!log.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsPlainDiskFile(AsHandle(log), &info)) return false;
    const uint64_t size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    if (may_rotate && attempt + 1 < kOpenAttempts && size >= kUserLogRotateBytes) {
      log.reset();
      may_rotate = Rotate(path, info);
      continue;
    }
    if (!LockForAppend(AsHandle(log))) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(AsHandle(log), record.data(), static_cast<DWORD>(record.size()),
                                 &written, nullptr) != FALSE &&
                       written == record.size();
    // At once: a lock left to the closing of the handle may linger.
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    UnlockFileEx(AsHandle(log), 0, 1, 0, &at);
    return log.CloseChecked() && wrote;
  }
  return false;
}

}  // namespace

std::optional<std::string> UserLogPath() {
  try {
    std::optional<std::string> base = LocalAppData();
    if (!base) return std::nullopt;
    return *base + "\\" + kCompanyFolder + "\\" + kProductFolder + "\\" + kUserLogFileName;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PreparedUserLog> PreparedUserLog::Open() {
  try {
    std::optional<std::string> base = LocalAppData();
    if (!base) return std::nullopt;
    const std::string product = *base + "\\" + kCompanyFolder + "\\" + kProductFolder;
    CreateDirectoryA((*base + "\\" + kCompanyFolder).c_str(), nullptr);
    CreateDirectoryA(product.c_str(), nullptr);
    PreparedUserLog log;
    log.handle_ = OwnHandle(OpenLog(product + "\\" + kUserLogFileName));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!log.handle_.valid() || !IsPlainDiskFile(AsHandle(log.handle_), &info)) {
      return std::nullopt;
    }
    return log;
  } catch (...) {
    return std::nullopt;
  }
}

// Without the line lock: its holder may be the very thread that can no
// longer run. An append through this handle lands whole at the end.
void PreparedUserLog::Write(const char* bytes, size_t size) const noexcept {
  if (!handle_.valid() || size > MAXDWORD) return;
  DWORD written = 0;
  WriteFile(AsHandle(handle_), bytes, static_cast<DWORD>(size), &written, nullptr);
}

bool AppendUserLogLine(const std::string& line) {
  try {
    std::optional<std::string> base = LocalAppData();
    if (!base) return false;
    // The folders below local application data are ours to make; an
    // existing one is kept.
    const std::string company = *base + "\\" + kCompanyFolder;
    const std::string product = company + "\\" + kProductFolder;
    CreateDirectoryA(company.c_str(), nullptr);
    CreateDirectoryA(product.c_str(), nullptr);
    return Append(product, UserLogRecord(line));
  } catch (...) {
    return false;
  }
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the folder held open, so that it cannot be renamed or replaced
// while its files are worked on; each file opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and looked at on its handle.
#include <utility>

#include "platform/core/code_page.h"
#include "platform/core/plugin_folder.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_handles.h"
#include "platform/internal/win32_support.h"

namespace platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True when the attributes name a link (a reparse point) or a folder.
bool IsLinkOrFolder(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// A plain disk file with no other name: no link, no folder, no device.
bool IsOwnPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         !IsLinkOrFolder(info.dwFileAttributes) && info.nNumberOfLinks <= 1;
}

// After a failed open: whether something other than a plain file stands at
// `path` (GetFileAttributesA looks at a link itself).
bool SomethingElseAt(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && IsLinkOrFolder(attributes);
}

// Opens entry `name` of the folder held at `folder` (`held`: whether one
// is) as CreateFileA does with `access`, `share` and `disposition`, a link
// opened as itself. A name that is no plain file name, or something that is
// no plain file standing where the open failed, is refused; any other
// failure is no open.
EntryResult OpenEntry(bool held, const std::string& folder, const std::string& name, DWORD access,
                      DWORD share, DWORD disposition, ScopedHandle* opened, Error* error) {
  if (!held)
    return ReportError(error, Error::FromWin32(ERROR_INVALID_HANDLE), EntryResult::kNotOpened);
  if (!IsPlainFileName(name))
    return ReportError(error, Error::FromWin32(ERROR_INVALID_NAME), EntryResult::kRefused);
  const std::string path = folder + "\\" + name;
  *opened = OwnHandle(CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (opened->valid()) return EntryResult::kDone;
  const Error cause = Error::LastOsError();
  if (SomethingElseAt(path))
    return ReportError(error, Error::FromWin32(static_cast<DWORD>(cause.code())),
                       EntryResult::kRefused);
  return ReportError(error, cause, EntryResult::kNotOpened);
}

}  // namespace

// By character: "ソ" and "表" end in the byte of "\" in code page 932.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : {'/', '\\', ':', '\0'}) {
    if (FindCharInText(name, c) != std::string::npos) return false;
  }
  return true;
}

EntryResult PluginFolder::Open(const std::string& path, bool create, Error* error) {
  handle_.reset();
  path_.clear();
  if (path.empty())
    return ReportError(error, Error::FromWin32(ERROR_PATH_NOT_FOUND), EntryResult::kNotOpened);
  // An existing folder is fine; any other failure shows in the open below.
  if (create) CreateDirectoryA(path.c_str(), nullptr);
  // Without FILE_SHARE_DELETE: while held, the folder cannot be renamed and
  // a link put in its place.
  ScopedHandle handle = OwnHandle(CreateFileA(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return ReportError(error, Error::LastOsError(), EntryResult::kNotOpened);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(AsHandle(handle), &info) == FALSE) {
    return ReportError(error, Error::LastOsError(), EntryResult::kNotOpened);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ReportError(error, Error::FromWin32(ERROR_DIRECTORY), EntryResult::kRefused);
  }
  handle_ = std::move(handle);
  path_ = path;
  return EntryResult::kDone;
}

EntryResult PluginFolder::WriteEntry(const std::string& name, const std::string& bytes,
                                     Error* error) {
  // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before it is known
  // to be a plain file. Not shared while it is written.
  ScopedHandle entry;
  EntryResult result =
      OpenEntry(handle_.valid(), path_, name, GENERIC_WRITE, 0, OPEN_ALWAYS, &entry, error);
  if (result != EntryResult::kDone) return result;
  const HANDLE handle = AsHandle(entry);
  if (!IsOwnPlainFile(handle)) {
    result = ReportError(error, Error::FromWin32(ERROR_INVALID_FUNCTION), EntryResult::kRefused);
  } else if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
             SetEndOfFile(handle) == FALSE) {
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  } else {
    size_t done = 0;
    while (result == EntryResult::kDone && done < bytes.size()) {
      DWORD wrote = 0;
      if (::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                      nullptr) == FALSE) {
        result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
      } else if (wrote == 0) {
        result = ReportError(error, Error::FromWin32(ERROR_DISK_FULL), EntryResult::kFailed);
      } else {
        done += wrote;
      }
    }
    if (result == EntryResult::kDone && FlushFileBuffers(handle) == FALSE) {
      result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
    }
  }
  if (!entry.CloseChecked() && result == EntryResult::kDone) {
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  }
  return result;
}

EntryResult PluginFolder::RemoveEntry(const std::string& name, Error* error) {
  ScopedHandle entry;
  EntryResult result = OpenEntry(handle_.valid(), path_, name, DELETE | FILE_READ_ATTRIBUTES,
                                 kShareAll, OPEN_EXISTING, &entry, error);
  if (result != EntryResult::kDone) return result;
  const HANDLE handle = AsHandle(entry);
  // Deleted by its handle: the very file that was looked at goes.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      IsLinkOrFolder(info.dwFileAttributes)) {
    result = ReportError(error, Error::FromWin32(ERROR_INVALID_FUNCTION), EntryResult::kRefused);
  } else if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof(disposition)) == FALSE) {
    result = ReportError(error, Error::LastOsError(), EntryResult::kFailed);
  }
  return result;
}

}  // namespace platform

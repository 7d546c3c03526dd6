// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: file-system services on ANSI paths.
#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/file_system.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_handles.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace platform {

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char SearchPathSeparator() { return ';'; }

Expected<void> CreateOneDirectory(const std::string& path) {
  if (path.empty()) return Error::FromWin32(ERROR_PATH_NOT_FOUND);
  if (CreateDirectoryA(path.c_str(), nullptr) == FALSE) return Error::LastOsError();
  return {};
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Expected<void> DeleteOneFile(const std::string& path) {
  if (path.empty()) return Error::FromWin32(ERROR_FILE_NOT_FOUND);
  if (DeleteFileA(path.c_str()) == FALSE) return Error::LastOsError();
  return {};
}

std::optional<std::string> ExecutablePath() {
  wchar_t buffer[MAX_PATH] = {};
  // A result equal to the buffer size means the path was cut short; one
  // that the ANSI code page cannot hold exactly names another program.
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return ExactAnsi(std::wstring_view(buffer, n));
}

namespace {

// The interpreter reads an argument that starts with one of these as
// something other than a plain file name ("|" a pipe, "@" a list of
// options, "-" an option, "%" a device); a relative path that would start
// so gets ".\" in front, which names the same file.
std::string SafeForInterpreter(const std::string& path) {
  if (!path.empty() && (path[0] == '|' || path[0] == '@' || path[0] == '-' || path[0] == '%')) {
    return ".\\" + path;
  }
  return path;
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == FALSE) return std::nullopt;
  // The creation time too: not every file system counts reuses into the
  // index (Wine's do not).
  const uint64_t created = (static_cast<uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                           info.ftCreationTime.dwLowDateTime;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                static_cast<int64_t>(created) + 1};
}

// `flags` FILE_FLAG_OPEN_REPARSE_POINT looks at a link itself.
std::optional<FileId> IdOfPath(const std::string& path, DWORD flags) {
  if (path.empty()) return std::nullopt;
  // No access asked for: only the identity is read, and nothing is locked.
  const ScopedHandle handle =
      OwnHandle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  if (!handle.valid()) return std::nullopt;
  return IdOfHandle(AsHandle(handle));
}

std::string ReadStartOfPath(const std::string& path, size_t size) {
  const ScopedHandle handle = OwnHandle(CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return std::string();
  std::string bytes(size, '\0');
  DWORD got = 0;
  if (ReadFile(AsHandle(handle), bytes.data(), static_cast<DWORD>(size), &got, nullptr) == FALSE) {
    got = 0;
  }
  bytes.resize(got);
  return bytes;
}

// `length` random hex digits.
std::string RandomHex(size_t length) {
  static std::random_device random;
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  while (digits.size() < length) {
    const unsigned value = random();
    for (int shift = 0; shift < 32 && digits.size() < length; shift += 4) {
      digits += kDigits[(value >> shift) & 0xF];
    }
  }
  return digits;
}

// Exactly `prefix`, `digits` lowercase hex digits and `suffix`: what a run
// of this program made, and nothing a user would name a file.
bool IsFreshName(const std::string& name, const char* prefix, size_t digits, const char* suffix) {
  const std::string head = prefix;
  const std::string tail = suffix;
  if (name.size() != head.size() + digits + tail.size() ||
      name.compare(0, head.size(), head) != 0 ||
      name.compare(head.size() + digits, tail.size(), tail) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < head.size() + digits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr char kStagedPrefix[] = ".pexa-";
constexpr char kStagedSuffix[] = ".part";
constexpr size_t kStagedDigits = 8;
constexpr char kScratchPrefix[] = "pexa-scratch-";
constexpr char kScratchLock[] = "pexa.lock";

// Always one that RemoveStaleStagedFiles knows, whatever the final name's
// length: a name that no sweep takes stays for ever once its run is
// killed. Where it makes the path too long, the entry is refused as too
// long rather than staged under a name no sweep knows.
std::string StagedName() { return kStagedPrefix + RandomHex(kStagedDigits) + kStagedSuffix; }

// One component that MoveFileExA takes as a name in the same folder. The
// separators are looked for by character: a double-byte character may end
// in the byte of "\".
bool IsOneComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : {'\\', '/', ':', '\0'}) {
    if (FindCharInText(name, c) != std::string::npos) return false;
  }
  return true;
}

// Exactly `size` bytes at `offset` of an open file, or up to `size` when
// `exact` is false; the file position is left alone.
bool ReadFromHandle(HANDLE handle, uint64_t offset, size_t size, bool exact, std::string* out) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at = {};
    const uint64_t position = offset + got;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
    DWORD n = 0;
    if (ReadFile(handle, bytes.data() + got, chunk, &n, &at) == FALSE || n == 0) break;
    got += n;
  }
  if (exact && got != size) return false;
  bytes.resize(got);
  *out = std::move(bytes);
  return true;
}

// Removes `path` with all it holds, on UTF-16 names, so that a name outside
// the ANSI code page is reached too. A link or junction is removed as
// itself, never followed out of the tree.
void RemoveTree(const std::wstring& path, int depth) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  // Deeper than any path the "A" calls can reach: the walk stops there.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && depth < 128) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      std::vector<std::wstring> names;
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
      } while (FindNextFileW(search, &found) != FALSE);
      FindClose(search);
      for (const std::wstring& name : names) RemoveTree(path + L"\\" + name, depth + 1);
    }
  }
  RemoveDirectoryW(path.c_str());
}

// Equal as the file system compares names: case folded one UTF-16 unit at
// a time, with no linguistic rule that would make two names one.
bool SameFileName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::wstring wide_a = WideFromAnsi(a);
  const std::wstring wide_b = WideFromAnsi(b);
  if (wide_a.empty() || wide_b.empty() || wide_a.size() > static_cast<size_t>(INT_MAX) ||
      wide_b.size() > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

// Where scratch folders go: the user's temporary folder when the ANSI code
// page holds its name exactly (the interpreter is handed it in ANSI), else
// the system's own Temp folder; never a look-alike of either, which could
// be someone else's folder. Ends with "\".
std::optional<std::string> ScratchBase() {
  wchar_t base[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length > 0 && length <= MAX_PATH) {
    if (auto narrow = ExactAnsi(std::wstring_view(base, length))) return narrow;
  }
  length = GetWindowsDirectoryW(base, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  std::wstring temp(base, length);
  if (temp.back() != L'\\') temp += L'\\';
  temp += L"Temp\\";
  const DWORD attributes = GetFileAttributesW(temp.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  return ExactAnsi(temp);
}

}  // namespace

bool IsRootedPath(const std::string& path) {
  if (path.empty()) return false;
  const char first = path[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return IsPathSeparator(first) || (letter && path.size() >= 2 && path[1] == ':');
}

// Windows keeps a creation time on every file system it writes.
ScopedBirthTimeUnknownForTesting::ScopedBirthTimeUnknownForTesting() : previous_(false) {}
ScopedBirthTimeUnknownForTesting::~ScopedBirthTimeUnknownForTesting() = default;

std::optional<FileId> FileIdOf(const std::string& path) { return IdOfPath(path, 0); }

std::optional<FileId> LinkIdOf(const std::string& path) {
  return IdOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A device name ("CON", "COM1", "\\.\pipe\x") is no disk file.
  const ScopedHandle handle =
      OwnHandle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.valid() && GetFileType(AsHandle(handle)) == FILE_TYPE_DISK;
}

Expected<InputFile> InputFile::Open(const std::string& path) {
  if (!IsRegularFile(path)) {
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return path.empty() ? Error::FromWin32(ERROR_FILE_NOT_FOUND) : Error::LastOsError();
    }
    return Error::FromText("not a regular file");
  }
  InputFile file;
  // Others may read it too, as the interpreter will, but no one may write
  // or delete it while it is ours.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Error::LastOsError();
  }
  file.handle_ = OwnHandle(handle);
  const auto id = IdOfHandle(handle);
  if (!id || GetFileType(handle) != FILE_TYPE_DISK) {
    return Error::FromWin32(ERROR_INVALID_FUNCTION);
  }
  file.id_ = *id;
  file.path_ = path;
  return file;
}

std::string InputFile::ReadStart(size_t size) const {
  std::string bytes(size, '\0');
  OVERLAPPED at_start = {};  // offset 0, wherever the file position is
  DWORD got = 0;
  if (ReadFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(size), &got, &at_start) ==
      FALSE) {
    got = 0;
  }
  bytes.resize(got);
  return bytes;
}

std::string InputFile::ReopenName() const { return SafeForInterpreter(path_); }

Expected<StagedFile> StagedFile::Create(const std::string& folder) {
  StagedFile staged;
  staged.folder_path_ = folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = StagedName();
    // CREATE_NEW: a file that is already there, under any name, is never
    // reused. The handle stays open while the object lives: the interpreter
    // may still open the file by name to write it (the CRT's "wb" shares
    // reading and writing), but no one may delete it, and so another run's
    // RemoveStaleStagedFiles leaves it.
    // Writable too, so that a run that must end at once can empty it
    // through this handle, whatever the file system says of its identity.
    const HANDLE handle = CreateFileA(JoinPath(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      staged.file_ = OwnHandle(handle);
      staged.name_ = name;
      if (GetFileType(handle) != FILE_TYPE_DISK) {
        return Error::FromWin32(ERROR_INVALID_FUNCTION);  // Discard closes and deletes it
      }
      return staged;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  return Error::LastOsError();
}

void StagedFile::Discard() noexcept {
  // Without our handle there is nothing of ours to discard: the object was
  // moved from, or committed, or a failed commit removed the file itself.
  if (!file_.valid()) return;
  // Emptied first, through our own handle: a writer that was cut off may
  // hold it still, and the look-up by name below cannot always tell it is
  // ours (Wine gives a file's creation time as its last write's).
  DropNow();
  // Our handle denies deletion, to others and to us alike.
  const auto ours = IdOfHandle(AsHandle(file_));
  file_.reset();
  if (!committed_ && !name_.empty()) {
    const std::string path = JoinPath(folder_path_, name_);
    if (DeleteFileA(path.c_str()) == FALSE && ours) {
      // A writer that was cut off holds it still, without delete sharing:
      // emptied, it holds no disk until a later run's sweep takes it.
      const ScopedHandle writer =
          OwnHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (writer.valid()) {
        const auto named = IdOfHandle(AsHandle(writer));
        if (named && SameFile(*named, *ours)) SetEndOfFile(AsHandle(writer));
      }
    }
  }
  name_.clear();
}

// The writer holds it open without delete sharing, so it cannot go now;
// emptied, it holds no disk until a later run's sweep takes it. Locked
// whole first: a lock on a range holds off every other handle's writes to
// it, so a writer that runs on in another thread adds nothing after.
void StagedFile::DropNow() const noexcept {
  if (committed_ || !file_.valid()) return;
  OVERLAPPED whole{};
  LockFileEx(AsHandle(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
             MAXDWORD, &whole);
  LARGE_INTEGER start{};
  if (SetFilePointerEx(AsHandle(file_), start, nullptr, FILE_BEGIN)) SetEndOfFile(AsHandle(file_));
}

std::string StagedFile::ReopenName() const {
  return SafeForInterpreter(JoinPath(folder_path_, name_));
}

std::string StagedFile::ReopenNameInFolder() const { return ".\\" + name_; }

// The working folder is also where a library without a path is looked for:
// that look is turned off for as long as the folder is entered.
ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) {
  const std::wstring wide = WideFromAnsi(folder);
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0 || wide.empty()) return;
  previous_name_.assign(size, L'\0');
  const DWORD got = GetCurrentDirectoryW(size, previous_name_.data());
  if (got == 0 || got >= size) return;
  previous_name_.resize(got);
  if (SetDllDirectoryW(L"") == FALSE) return;
  entered_ = SetCurrentDirectoryW(wide.c_str()) != FALSE;
  if (!entered_) SetDllDirectoryW(nullptr);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  if (!entered_) return;
  SetCurrentDirectoryW(previous_name_.c_str());
  SetDllDirectoryW(nullptr);
}

std::string StagedFile::ReadStart(size_t size) const {
  std::string bytes;
  if (file_.valid()) {
    ReadFromHandle(AsHandle(file_), 0, size, false, &bytes);
    return bytes;
  }
  return name_.empty() ? std::string() : ReadStartOfPath(JoinPath(folder_path_, name_), size);
}

std::optional<uint64_t> StagedFile::Size() const {
  LARGE_INTEGER size;
  if (!file_.valid() || GetFileSizeEx(AsHandle(file_), &size) == FALSE || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

bool StagedFile::ReadAt(uint64_t offset, size_t size, std::string* out) const {
  if (!file_.valid() || offset > UINT64_MAX - size) return false;
  return ReadFromHandle(AsHandle(file_), offset, size, true, out);
}

Expected<void> StagedFile::Commit(const std::string& name) {
  if (committed_ || name_.empty() || !file_.valid() || !IsOneComponent(name)) {
    return Error::FromWin32(ERROR_INVALID_NAME);
  }
  const std::string from = JoinPath(folder_path_, name_);
  // What the interpreter wrote reaches the disk before the file takes the
  // final name, so a crash never leaves a cut TIFF under it. Our own handle
  // only reads, and FlushFileBuffers needs one that may write.
  ScopedHandle writer =
      OwnHandle(CreateFileA(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writer.valid()) {
    return Error::LastOsError();
  }
  // Only our own file takes the name, should the staged name have been
  // taken over.
  const auto named = IdOfHandle(AsHandle(writer));
  const auto ours = IdOfHandle(AsHandle(file_));
  bool flushed = named && ours && SameFile(*named, *ours);
  Error flush_error = Error::FromWin32(ERROR_FILE_INVALID);
  if (flushed && FlushFileBuffers(AsHandle(writer)) == FALSE) {
    flush_error = Error::LastOsError();
    flushed = false;
  }
  writer.reset();
  if (!flushed) {
    return flush_error;
  }
  // The move needs delete access, which our handle denies.
  file_.reset();
  // Replaces a file or a link at the new name; a link is not followed. It
  // fails, and the old file stays, when someone holds that file open
  // without sharing its deletion (a viewer showing the old TIFF); the
  // staged file then goes here, as no handle of ours holds it any more.
  if (MoveFileExA(from.c_str(), JoinPath(folder_path_, name).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    const Error failure = Error::LastOsError();
    DeleteFileA(from.c_str());
    name_.clear();
    return failure;
  }
  committed_ = true;
  return {};
}

void RemoveStaleStagedFiles(const std::string& folder) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(
      JoinPath(folder, std::string(kStagedPrefix) + "*" + kStagedSuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    // The pattern also matches short names: the long one must be exact.
    const DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((found.dwFileAttributes & not_a_file) == 0 &&
        IsFreshName(found.cFileName, kStagedPrefix, kStagedDigits, kStagedSuffix)) {
      names.emplace_back(found.cFileName);
    }
  } while (FindNextFileA(search, &found) != FALSE);
  FindClose(search);
  // A live run holds its staged file open without sharing its deletion, so
  // this fails for it; a run that is gone holds nothing.
  for (const std::string& name : names) DeleteFileA(JoinPath(folder, name).c_str());
}

bool IsAliasOfOtherName(const std::string& folder, const std::string& name) {
  // A wildcard would make the search below match other files; no file is
  // stored under such a name.
  for (const char c : {'*', '?', '<', '>', '"'}) {
    if (FindCharInText(name, c) != std::string::npos) return false;
  }
  if (name.empty()) return false;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(JoinPath(folder, name).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  // The name the file is stored under; an 8.3 short name, or a name that
  // Windows trims ("a.tif." or "a.tif "), reaches it all the same.
  return !SameFileName(found.cFileName, name);
}

// Nothing restarts here, so nothing is ever carried.
Expected<PinnedFolder> PinnedFolder::Adopt(const CarriedFolder&) {
  return Error::FromWin32(ERROR_NOT_SUPPORTED);
}

std::optional<CarriedFolder> PinnedFolder::Carry() const { return std::nullopt; }

Expected<PinnedFolder> PinnedFolder::Open(const std::string& path) {
  // Without delete sharing no one can rename the folder, or remove it to
  // put a junction in its place, while the job works in it; its files
  // stay free to come and go.
  const HANDLE handle =
      CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Error::LastOsError();
  }
  PinnedFolder folder;
  folder.handle_ = OwnHandle(handle);
  folder.path_ = path;
  return folder;
}

std::optional<PrivateTempFolder> PrivateTempFolder::Create() {
  const auto base = ScratchBase();
  if (!base) return std::nullopt;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Under the user's own temporary folder, which only the user may enter,
    // or under the system's, where a folder is its creator's.
    const std::string path = JoinPath(*base, kScratchPrefix + RandomHex(8));
    if (CreateDirectoryA(path.c_str(), nullptr) == FALSE) continue;
    // The guard: a file no one else may open or delete while we live.
    // Another run's RemoveStale finds it held and leaves the folder; should
    // that run have taken the folder before the guard was there, the guard
    // cannot be made, and a fresh folder is tried.
    const HANDLE guard = CreateFileA(JoinPath(path, kScratchLock).c_str(), GENERIC_WRITE, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (guard == INVALID_HANDLE_VALUE) {
      RemoveDirectoryA(path.c_str());
      continue;
    }
    PrivateTempFolder folder;
    folder.path_ = path;
    folder.guard_ = OwnHandle(guard);
    return folder;
  }
  return std::nullopt;
}

PrivateTempFolder::~PrivateTempFolder() {
  // Only the object that holds the guard removes the folder: a moved-from
  // one holds nothing.
  if (!guard_.valid()) return;
  guard_.reset();
  // Through the UTF-16 calls: std::filesystem would read an ANSI string
  // as Latin-1 here, and silently remove nothing under a temp folder named
  // outside it.
  if (!path_.empty()) RemoveTree(WideFromAnsi(path_), 0);
}

void PrivateTempFolder::RemoveStale() {
  const auto base = ScratchBase();
  if (!base) return;
  const std::wstring root = WideFromAnsi(*base);  // ends with "\"
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + L"pexa-scratch-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = found.cFileName;
    // Folder names are ASCII, so this narrowing keeps every character that
    // can match.
    std::string narrow;
    for (const wchar_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        IsFreshName(narrow, kScratchPrefix, 8, "")) {
      folders.push_back(root + name);
    }
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  for (const std::wstring& folder : folders) {
    // A live run holds its guard without sharing, so deleting it fails;
    // a run that is gone holds nothing.
    const std::wstring guard = folder + L"\\pexa.lock";
    if (DeleteFileW(guard.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND) {
      RemoveTree(folder, 0);
    }
  }
}

}  // namespace platform

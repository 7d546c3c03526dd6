// Windows: file-system services on ANSI paths.
#include <filesystem>
#include <random>
#include <utility>

#include "platform/file_system.h"
#include "platform/internal/platform_hooks.h"
#include "platform/internal/win32_support.h"

namespace platform {

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char SearchPathSeparator() { return ';'; }

bool CreateOneDirectory(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromWin32(ERROR_PATH_NOT_FOUND));
    return false;
  }
  if (CreateDirectoryA(path.c_str(), nullptr) != FALSE) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteOneFile(const std::string& path, Error* error) {
  if (path.empty()) {
    ReportError(error, Error::FromWin32(ERROR_FILE_NOT_FOUND));
    return false;
  }
  if (DeleteFileA(path.c_str()) != FALSE) return true;
  ReportError(error, Error::LastOsError());
  return false;
}

std::optional<std::string> ExecutablePath() {
  char buffer[MAX_PATH] = {};
  // A result equal to the buffer size means the path was cut short. A "?"
  // stands for a character the ANSI code page cannot hold (past a "\\?\"
  // prefix no file name has one): such a path names no file either.
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  std::string path(buffer, n);
  if (path.find('?', path.rfind("\\\\?\\", 0) == 0 ? 4 : 0) != std::string::npos) {
    return std::nullopt;
  }
  return path;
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
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// `flags` FILE_FLAG_OPEN_REPARSE_POINT looks at a link itself.
std::optional<FileId> IdOfPath(const std::string& path, DWORD flags) {
  if (path.empty()) return std::nullopt;
  // No access asked for: only the identity is read, and nothing is locked.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = IdOfHandle(handle);
  CloseHandle(handle);
  return id;
}

std::string ReadStartOfPath(const std::string& path, size_t size) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(size, '\0');
  DWORD got = 0;
  if (ReadFile(handle, bytes.data(), static_cast<DWORD>(size), &got, nullptr) == FALSE) got = 0;
  CloseHandle(handle);
  bytes.resize(got);
  return bytes;
}

// `prefix`, eight random hex digits, `suffix`: short, for the
// 259-character limit; CREATE_NEW and a retry settle the rare clash.
std::string FreshName(const char* prefix, const char* suffix) {
  static std::random_device random;
  static const char kDigits[] = "0123456789abcdef";
  std::string name = prefix;
  const unsigned value = random();
  for (int shift = 0; shift < 32; shift += 4) name += kDigits[(value >> shift) & 0xF];
  return name + suffix;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsPathSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

}  // namespace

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
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

std::optional<InputFile> InputFile::Open(const std::string& path, Error* error) {
  if (!IsRegularFile(path)) {
    ReportError(error, Error::FromWin32(ERROR_FILE_NOT_FOUND));
    return std::nullopt;
  }
  InputFile file;
  // Others may read it too, as the interpreter will, but no one may write
  // or delete it while it is ours.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ReportError(error, Error::LastOsError());
    return std::nullopt;
  }
  file.handle_ = reinterpret_cast<intptr_t>(handle);
  const auto id = IdOfHandle(handle);
  if (!id || GetFileType(handle) != FILE_TYPE_DISK) {
    ReportError(error, Error::FromWin32(ERROR_INVALID_FUNCTION));
    return std::nullopt;
  }
  file.id_ = *id;
  file.path_ = path;
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), id_(other.id_), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    id_ = other.id_;
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string InputFile::ReadStart(size_t size) const {
  std::string bytes(size, '\0');
  OVERLAPPED at_start = {};  // offset 0, wherever the file position is
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(size), &got,
               &at_start) == FALSE) {
    got = 0;
  }
  bytes.resize(got);
  return bytes;
}

std::string InputFile::ReopenName() const { return SafeForInterpreter(path_); }

std::optional<StagedFile> StagedFile::Create(const std::string& folder, Error* error) {
  StagedFile staged;
  staged.folder_path_ = folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = FreshName(".pexa-", ".part");
    // CREATE_NEW: a file that is already there, under any name, is never
    // reused. Closed at once: the interpreter opens it by name.
    HANDLE handle = CreateFileA(Join(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      staged.name_ = name;
      return staged;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  ReportError(error, Error::LastOsError());
  return std::nullopt;
}

void StagedFile::Discard() noexcept {
  if (!committed_ && !name_.empty()) DeleteFileA(Join(folder_path_, name_).c_str());
  name_.clear();
}

std::string StagedFile::ReopenName() const { return SafeForInterpreter(Join(folder_path_, name_)); }

std::string StagedFile::ReadStart(size_t size) const {
  return ReadStartOfPath(Join(folder_path_, name_), size);
}

bool StagedFile::Commit(const std::string& name, Error* error) {
  if (committed_ || name_.empty() || name.empty() ||
      name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") {
    ReportError(error, Error::FromWin32(ERROR_INVALID_NAME));
    return false;
  }
  // Replaces a file or a link at the new name; a link is not followed.
  if (MoveFileExA(Join(folder_path_, name_).c_str(), Join(folder_path_, name).c_str(),
                  MOVEFILE_REPLACE_EXISTING) == FALSE) {
    ReportError(error, Error::LastOsError());
    return false;
  }
  committed_ = true;
  return true;
}

std::optional<OutputFile> OutputFile::Open(const std::string& path, Error* error) {
  // No sharing: while it is open, no one else may read, write or delete it.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ReportError(error, Error::LastOsError());
    return std::nullopt;
  }
  OutputFile file;
  file.handle_ = reinterpret_cast<intptr_t>(handle);
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputFile::~OutputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool OutputFile::Write(const std::string& bytes, Error* error) {
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr) == FALSE) {
    ReportError(error, Error::LastOsError());
    return false;
  }
  if (written != bytes.size()) {
    ReportError(error, Error::FromWin32(ERROR_DISK_FULL));
    return false;
  }
  return true;
}

bool OutputFile::Close(Error* error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  if (handle == reinterpret_cast<HANDLE>(-1)) return true;
  if (CloseHandle(handle) == FALSE) {
    ReportError(error, Error::LastOsError());
    return false;
  }
  return true;
}

std::optional<PrivateTempFolder> PrivateTempFolder::Create() {
  char base[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof(base), base);
  if (length == 0 || length >= sizeof(base)) return std::nullopt;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Under the user's own temporary folder, which only the user may enter.
    const std::string path = Join(base, FreshName("pexa-scratch-", ""));
    if (CreateDirectoryA(path.c_str(), nullptr) != FALSE) {
      PrivateTempFolder folder;
      folder.path_ = path;
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace platform

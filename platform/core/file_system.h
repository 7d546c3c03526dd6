// SPDX-License-Identifier: AGPL-3.0-or-later
// The few file-system services the program needs, on 8-bit paths.
#ifndef PLATFORM_CORE_FILE_SYSTEM_H_
#define PLATFORM_CORE_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/expected.h"
#include "platform/core/scoped_handle.h"

namespace platform {

// The separator that this platform's paths are joined with: "\" on Windows,
// "/" elsewhere.
char PathSeparator();

// The separator of a list of folders (a search path): ";" on Windows, ":"
// elsewhere.
char SearchPathSeparator();

// True for every character that ends a path component here. Windows accepts
// "/" as well as "\".
bool IsPathSeparator(char c);

// Creates one directory level with default security. False when it could not
// be created, an existing directory included.
Expected<void> CreateOneDirectory(const std::string& path);

// True when something (file or folder) exists at `path`; rights not checked.
bool PathExists(const std::string& path);

// Deletes one file. False when it could not be deleted.
Expected<void> DeleteOneFile(const std::string& path);

// The full path of the running executable.
std::optional<std::string> ExecutablePath();

// The longest path this platform's calls take, terminator excluded: 259 on
// Windows, where the program's buffers are fixed at MAX_PATH; on Linux what
// the system takes (PATH_MAX less the terminator).
#if defined(_WIN32)
inline constexpr size_t kMaxPathChars = 259;
#else
inline constexpr size_t kMaxPathChars = 4095;
#endif

// Which file a name leads to: device and inode, or volume and file index.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  // When the file was made, where the system tells (0: unknown). A file
  // index may be given to a new file as soon as the old one is gone: the
  // time tells the two apart.
  int64_t birth = 0;
  // Where no birth time is kept (ext4 with small inodes, some network and
  // FUSE file systems): the inode's change time and the size, as they were
  // when the identity was taken. A new file at a freed inode is made later,
  // and so differs; the file itself reads as another once it changes.
  int64_t change = 0;
  uint64_t size = 0;
};

// True when `a` and `b` were taken of one and the same file (and, without
// a birth time, of that file unchanged). An equivalence, unlike a match
// that lets an unknown time match any: `FileIdBefore` orders by it, for
// sets of identities.
bool SameFile(const FileId& a, const FileId& b);
bool FileIdBefore(const FileId& a, const FileId& b);
struct FileIdOrder {
  bool operator()(const FileId& a, const FileId& b) const { return FileIdBefore(a, b); }
};

// Identities are taken as on a file system that keeps no birth time while
// it lives, for tests; Windows always keeps one, and there it changes
// nothing.
class ScopedBirthTimeUnknownForTesting {
 public:
  ScopedBirthTimeUnknownForTesting();
  ~ScopedBirthTimeUnknownForTesting();
  ScopedBirthTimeUnknownForTesting(const ScopedBirthTimeUnknownForTesting&) = delete;
  ScopedBirthTimeUnknownForTesting& operator=(const ScopedBirthTimeUnknownForTesting&) = delete;

 private:
  bool previous_;
};

// The identity of the file at `path`, following links; nullopt when nothing
// is there.
std::optional<FileId> FileIdOf(const std::string& path);
// The same for the name itself: a link is not followed.
std::optional<FileId> LinkIdOf(const std::string& path);

// True for a regular file (links followed). Never opens it, so a FIFO or a
// device costs nothing.
bool IsRegularFile(const std::string& path);

// A regular file opened for reading. Opening never blocks: a FIFO, a device
// or a folder is refused.
class InputFile {
 public:
  static Expected<InputFile> Open(const std::string& path);
  InputFile(InputFile&& other) noexcept = default;
  InputFile& operator=(InputFile&& other) noexcept = default;

  // Up to `size` bytes from the start of the file.
  std::string ReadStart(size_t size) const;
  FileId Id() const { return id_; }
  // The name by which a reader in this process reaches this same open file:
  // on Linux the descriptor's own (/proc/self/fd/N), so that no other file
  // can stand behind it; on Windows the path it was opened by.
  std::string ReopenName() const;

 private:
  InputFile() = default;
  ScopedHandle handle_;
  FileId id_;
  std::string path_;
};

// A new, empty file of our own in a folder, for a writer that reaches it by
// name. It becomes a result only through Commit; otherwise it is removed
// when the object goes. Where the system allows (Linux), the file has no
// name at all until Commit, so a killed run leaves nothing behind; else it
// has a fresh name that RemoveStaleStagedFiles recognises once its run is
// gone, and that it leaves while its run lives.
class StagedFile {
 public:
  static Expected<StagedFile> Create(const std::string& folder);
  // A moved-from object holds no handle, and so discards nothing.
  StagedFile(StagedFile&& other) noexcept = default;
  // Assigning over a staged file would have to discard it first: not had.
  StagedFile& operator=(StagedFile&& other) = delete;
  ~StagedFile() { Discard(); }

  // The name by which a writer in this process reaches the staged file (see
  // InputFile::ReopenName).
  std::string ReopenName() const;
  // The same for a writer whose working folder is the staged file's folder
  // (ScopedWorkingFolder): where files are reached by their paths (Windows),
  // one no longer than the staged name itself, whatever the folder's length.
  std::string ReopenNameInFolder() const;
  // Up to `size` bytes from the start of what has been written.
  std::string ReadStart(size_t size) const;
  // How many bytes have been written; nullopt when that cannot be read.
  std::optional<uint64_t> Size() const;
  // Exactly `size` bytes at `offset` into `out`; false when fewer are there.
  bool ReadAt(uint64_t offset, size_t size, std::string* out) const;
  // Writes the file through to the disk, then gives it the name `name` in
  // its folder in one step, replacing whatever stands there; a link there
  // is replaced, never followed. `name` is one component, without a
  // separator.
  Expected<void> Commit(const std::string& name);
  // Removes the file now, unless it was committed; the object then holds
  // nothing. Where a writer still holds it open (Windows, after a writer
  // was cut off) it cannot go yet: it is emptied instead, and the next
  // run's sweep takes it. Safe to call from a fault's handler.
  void Discard() noexcept;
  // Empties the file through the handle of its own, and, where it has a
  // name that no writer holds, removes it: for a run that ends at once,
  // beside a writer that may still hold it. No heap, no lock, no look-up by
  // name: safe in a signal handler and beside a broken interpreter.
  void DropNow() const noexcept;

 private:
  StagedFile() = default;
  ScopedHandle folder_;  // POSIX: the folder's descriptor
  ScopedHandle file_;    // the file's descriptor, or a HANDLE that keeps it ours
  std::string folder_path_;
  std::string name_;  // empty for a file without a name
  bool committed_ = false;
};

// Removes from `folder` the staged files that runs which are gone left
// behind; a live run's staged file, and anything that is not a staged file,
// stay.
void RemoveStaleStagedFiles(const std::string& folder);

// True when `path` names its place from a drive or a root ("/x"; on Windows
// also "\x", "C:\x" and "C:x"), not from whatever folder the process was
// started in.
bool IsRootedPath(const std::string& path);

// `path` without the separators at its end, found by character: a trail
// byte of a double-byte character that equals "\" is part of its character
// and stays. "" for a path of separators only.
std::string WithoutTrailingSeparators(const std::string& path);

// `folder` and `name` joined by one separator, unless `folder` already ends
// with one (a trail byte equal to "\" is no separator). An empty folder
// stands for the root.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when the file at JoinPath(folder, name) is stored under another
// name, and `name` only reaches it as an alias (an 8.3 short name on
// Windows). False when nothing is there, and always on POSIX.
bool IsAliasOfOtherName(const std::string& folder, const std::string& name);

// A folder held for as long as a job works in it, so that every path
// through path() reaches the folder that was opened, even after its name
// is given to another folder or a link. On Linux path() names the held
// descriptor (/proc/self/fd/N); elsewhere it is the folder's name, and on
// Windows the folder is held without delete sharing, so that it can be
// neither renamed nor replaced while held. Opening fails when `path` is no
// folder that can be opened.
// What a restart of the program carries of a held folder: the handle that
// stays open across it, and which folder it held.
struct CarriedFolder {
  uint64_t handle = 0;
  FileId id;
};

class PinnedFolder {
 public:
  static Expected<PinnedFolder> Open(const std::string& path);
  // The folder that the image of this process before this one held, when
  // `carried` still leads to that very folder.
  static Expected<PinnedFolder> Adopt(const CarriedFolder& carried);
  PinnedFolder(PinnedFolder&& other) noexcept = default;
  PinnedFolder& operator=(PinnedFolder&&) = delete;
  const std::string& path() const { return path_; }
  // What a restart keeps of it; nullopt where it cannot be carried
  // (Windows, which never restarts).
  std::optional<CarriedFolder> Carry() const;

 private:
  PinnedFolder() = default;
  std::string path_;
  ScopedHandle handle_;
};

// While alive, the process's working folder is `folder`, for a writer that
// is given a name relative to it, and no library is looked for there; the
// working folder and the libraries' search are given back when it goes.
// entered() is false when the folder could not be made the working folder.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
  ScopedHandle previous_;       // POSIX: the working folder before
  std::wstring previous_name_;  // Windows: the working folder before
};

// A folder of its own for one piece of work, private to this user (mode
// 0700), removed with all it holds when the object goes. While it lives it
// is marked as in use, so that RemoveStale, in another run, leaves it.
class PrivateTempFolder {
 public:
  static std::optional<PrivateTempFolder> Create();
  // Removes the folders that runs which are gone left behind.
  static void RemoveStale();
  // A moved-from object holds no guard, and so removes nothing.
  PrivateTempFolder(PrivateTempFolder&& other) noexcept = default;
  PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
  ~PrivateTempFolder();
  const std::string& path() const { return path_; }

 private:
  PrivateTempFolder() = default;
  std::string path_;
  ScopedHandle guard_;  // what marks the folder as in use
};

}  // namespace platform

#endif  // PLATFORM_CORE_FILE_SYSTEM_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// A folder whose files a road writes and deletes by name on behalf of
// whoever runs it, often root or an administrator. Neither the folder nor a
// file in it is ever reached through a link, and only a regular file is
// written or deleted: whatever else stands at a name is left as it is.
#ifndef PLATFORM_CORE_PLUGIN_FOLDER_H_
#define PLATFORM_CORE_PLUGIN_FOLDER_H_

#include <cstdint>
#include <string>

#include "platform/core/error.h"
#include "platform/core/scoped_handle.h"

namespace platform {

// How a call on the folder ended.
enum class EntryResult {
  kDone,
  // Nothing was changed: the name could not be opened or found (missing,
  // no rights, in use); `error` says why.
  kNotOpened,
  // The work failed partway, after the file was opened (a write, the flush
  // to the disk, the delete itself); `error` says why.
  kFailed,
  // Something other than what the call works on stands at the name: a link
  // or reparse point, a FIFO, a device, a folder where a file belongs, a
  // file with other names (a hard link), or a name that would leave the
  // folder. Nothing was opened for writing or deleted.
  kRefused,
};

// True for a name that stays inside its folder: not empty, not "." or "..",
// without a separator, and on Windows without ":" (a stream or a drive).
bool IsPlainFileName(const std::string& name);

class PluginFolder {
 public:
  PluginFolder() = default;
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  // Opens the folder at `path`, made first (one level) when `create` is set
  // and it is missing. Refused when `path` names a link or anything but a
  // folder. The folder stays held until the object goes.
  [[nodiscard]] EntryResult Open(const std::string& path, bool create, Error* error = nullptr);

  // Makes the regular file `name` in the folder hold exactly `bytes`,
  // creating it when missing, and flushes it to the disk.
  [[nodiscard]] EntryResult WriteEntry(const std::string& name, const std::string& bytes,
                                       Error* error = nullptr);
  // Deletes the regular file `name`; a link there is neither followed nor
  // removed.
  [[nodiscard]] EntryResult RemoveEntry(const std::string& name, Error* error = nullptr);

 private:
  ScopedHandle handle_;
  std::string path_;  // Windows: the folder's path, for its files' names
};

}  // namespace platform

#endif  // PLATFORM_CORE_PLUGIN_FOLDER_H_

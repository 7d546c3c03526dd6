// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what the POSIX file system's portable code takes from
// the file of its own system (file_system_linux.cpp), where the calls that
// only that system has live.
#ifndef PLATFORM_INTERNAL_FILE_SYSTEM_SUPPORT_H_
#define PLATFORM_INTERNAL_FILE_SYSTEM_SUPPORT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/file_system.h"

namespace platform {

// The name by which this process opens descriptor `fd` again; "" where the
// system offers none (no /proc mounted, say).
std::string DescriptorName(intptr_t fd);

// The identity of what `path` names from folder descriptor `fd` (links
// followed where `follow`), or of `fd` itself for an empty path, with its
// birth time where the file system keeps one and `with_birth`. nullopt,
// with errno ENOSYS, where the system has no such call: the caller then
// takes the portable one.
std::optional<FileId> ExtendedIdAt(int fd, const std::string& path, bool follow, bool with_birth);

// A file without a name in folder `folder`, open for reading and writing;
// -1 where the system or the folder's file system has none.
int OpenUnnamedFile(int folder);

// Gives unnamed file `file` the name `name` in `folder`; false, with errno,
// when it cannot (EEXIST: the name is taken).
bool NameUnnamedFile(int file, int folder, const std::string& name);

// The running program's file, by path.
std::optional<std::string> RunningProgramPath();

}  // namespace platform

#endif  // PLATFORM_INTERNAL_FILE_SYSTEM_SUPPORT_H_

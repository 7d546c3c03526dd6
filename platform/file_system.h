// The few file-system services the program needs, on 8-bit paths.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <optional>
#include <string>

#include "platform/error.h"

namespace platform {

// The separator that this platform's paths are joined with: "\" on Windows,
// "/" elsewhere.
char PathSeparator();

// True for every character that ends a path component here. Windows accepts
// "/" as well as "\".
bool IsPathSeparator(char c);

// Creates one directory level with default security. False when it could not
// be created, an existing directory included.
bool CreateOneDirectory(const std::string& path, Error* error = nullptr);

// True when something (file or folder) exists at `path`; rights not checked.
bool PathExists(const std::string& path);

// Deletes one file. False when it could not be deleted.
bool DeleteOneFile(const std::string& path, Error* error = nullptr);

// The full path of the running executable.
std::optional<std::string> ExecutablePath();

}  // namespace platform

#endif  // PLATFORM_FILE_SYSTEM_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/file_system.h"

#include <utility>

#include "platform/core/code_page.h"

namespace platform {

// The source is left with both handles at -1 and marked committed, so its own Discard cannot
// remove the file that moved here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, while its handles and name are still known; overwriting
    // them would leak it.
    Discard();
    folder_ = std::exchange(other.folder_, -1);
    file_ = std::exchange(other.file_, -1);
    folder_path_ = std::move(other.folder_path_);
    name_ = std::move(other.name_);
    committed_ = std::exchange(other.committed_, true);
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return std::string(1, PathSeparator()) + name;
  // The last character, not the last byte: a double-byte character may end
  // in the separator's byte.
  const size_t last = FindLastInText(folder, IsPathSeparator);
  // "/tmp/" has its last separator at 4, and 4 + 1 is the size, so none is added; in "/tmp" it is
  // at 0, and 1 is not 4.
  const bool ends_with_separator =
      last != std::string::npos && last + CharLengthAt(folder, last) == folder.size();
  return ends_with_separator ? folder + name : folder + PathSeparator() + name;
}

}  // namespace platform

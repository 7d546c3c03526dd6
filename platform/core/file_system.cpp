// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/file_system.h"

#include <utility>

#include "platform/core/code_page.h"

namespace platform {

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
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

std::string WithoutTrailingSeparators(const std::string& path) {
  const size_t last = FindLastInText(path, [](char c) { return !IsPathSeparator(c); });
  return last == std::string::npos ? std::string()
                                   : path.substr(0, last + CharLengthAt(path, last));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return std::string(1, PathSeparator()) + name;
  const bool ends_with_separator = WithoutTrailingSeparators(folder).size() != folder.size();
  return ends_with_separator ? folder + name : folder + PathSeparator() + name;
}

}  // namespace platform

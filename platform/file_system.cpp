/*
 * Hands staged files and temporary folders from one object to another, leaving the source nothing
 * to clean up when it is destroyed.
 */
#include "platform/file_system.h"

#include <filesystem>
#include <utility>

namespace platform {

// Windows keeps no descriptors; its -1s move along unused.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Must run before the members are overwritten: it needs the old descriptors and name to remove
    // an uncommitted file.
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

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept
    : path_(std::move(other.path_)) {
  // A moved-from string may keep its text, and the source's destructor would then delete the
  // folder handed over.
  other.path_.clear();
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  // With an error code, a failed removal is dropped instead of thrown from a destructor, which
  // would end the process.
  std::error_code ec;  // remove_all never follows a link out of the folder
  std::filesystem::remove_all(path_, ec);
}

}  // namespace platform

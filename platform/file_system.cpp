#include "platform/file_system.h"

#include <filesystem>
#include <utility>

namespace platform {

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept
    : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  std::error_code ec;  // remove_all never follows a link out of the folder
  std::filesystem::remove_all(path_, ec);
}

}  // namespace platform

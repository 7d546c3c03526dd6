// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/file_system.h"

#include <tuple>
#include <utility>

#include "platform/core/code_page.h"

namespace platform {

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

bool SameFile(const FileId& a, const FileId& b) {
  return !FileIdBefore(a, b) && !FileIdBefore(b, a);
}

bool FileIdBefore(const FileId& a, const FileId& b) {
  return std::tie(a.device, a.index, a.birth, a.change, a.size) <
         std::tie(b.device, b.index, b.birth, b.change, b.size);
}

}  // namespace platform

/*
 * Splits a registry key path at its backslashes into key names, refusing a leading backslash, an
 * overlong name or too many levels; the validity check runs the same split and drops the names.
 */
#include "platform/registry.h"

#include "platform/internal/platform_hooks.h"

namespace platform {

std::optional<std::vector<std::string>> SplitRegistryKeyPath(const std::string& path) {
  if (!path.empty() && path[0] == '\\') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    // Empty names are skipped, so `A\\B\` gives A and B; an empty path gives an empty list, which
    // still counts as valid.
    if (end > start) {
      if (end - start > kMaxRegistryKeyNameChars || parts.size() == kMaxRegistryKeyDepth) {
        return std::nullopt;
      }
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

bool IsValidRegistryKeyPath(const std::string& path) {
  return SplitRegistryKeyPath(path).has_value();
}

}  // namespace platform

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/environment.h"

namespace platform {

std::optional<std::string> ExpandEnvironmentText(const std::string& text) {
  std::string expanded;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    if (open == std::string::npos) break;
    expanded.append(text, pos, open - pos);
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) {
      pos = open;
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    const auto value = name.empty() ? std::nullopt : GetEnvironmentValue(name.c_str());
    if (value) {
      expanded += *value;
      pos = close + 1;
    } else if (!name.empty() && IsEnvironmentValueSet(name.c_str())) {
      return std::nullopt;
    } else {
      // Windows keeps an unknown name with its signs, and the closing one
      // may open the next name.
      expanded += '%';
      pos = open + 1;
      expanded.append(text, pos, close - pos);
      pos = close;
    }
  }
  expanded.append(text, pos, std::string::npos);
  return expanded;
}

}  // namespace platform

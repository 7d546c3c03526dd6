// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the application is named after the first word of its command line,
// the name it was called by (a link's name included), as programs here are.
#include <string>
#include <vector>

#include "platform/ui/internal/ui_hooks.h"

namespace platform {

std::string ApplicationFilePath(const std::vector<std::string>& args) {
  return args.empty() ? std::string() : args[0];
}

}  // namespace platform

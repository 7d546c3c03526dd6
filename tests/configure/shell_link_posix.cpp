// SPDX-License-Identifier: AGPL-3.0-or-later
#include <unistd.h>

#include "shell_link.h"

// Stores `target` verbatim, so it may dangle; an existing `link` fails.
bool MakeShortcut(const std::string& link, const std::string& target) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

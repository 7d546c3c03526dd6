// SPDX-License-Identifier: AGPL-3.0-or-later
// The output-folder browser behind the configuration dialog's "..." button:
// the shell's folder browser, following a "target.lnk" shortcut inside the
// chosen folder.
#ifndef CONFIGURE_OUTPUT_FOLDER_BROWSER_H_
#define CONFIGURE_OUTPUT_FOLDER_BROWSER_H_

#include <string>

#include "platform/ui/shell_items.h"

namespace configure {

// The chosen folder's path, its shortcut's target's where it has one; ""
// when the user cancelled or no path could be had.
std::string BrowseForOutputFolder(void* ownerWindow);

// The item's file-system path, "" when it has none.
std::string GetItemPath(const platform::ShellItem& item);

// The path to offer for the chosen folder: its own, or the target's of the
// "target.lnk" inside it ("" when that target has no file-system path).
std::string ResolveChosenFolder(const platform::ShellItem& folder);

}  // namespace configure

#endif  // CONFIGURE_OUTPUT_FOLDER_BROWSER_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "configure/output_folder_browser.h"

namespace configure {

namespace {

constexpr char kBrowserTitle[] = "Output Folder";
constexpr char kShortcutName[] = "target.lnk";

}  // namespace

std::string BrowseForOutputFolder(void* ownerWindow) {
  const platform::ShellItem chosen = platform::BrowseForFolderItem(ownerWindow, kBrowserTitle);
  if (!chosen) return std::string();
  return ResolveChosenFolder(chosen);
}

std::string GetItemPath(const platform::ShellItem& item) { return platform::ShellItemPath(item); }

std::string ResolveChosenFolder(const platform::ShellItem& folder) {
  std::string path = GetItemPath(folder);
  // Every failure on the way to the shortcut's target keeps the folder's
  // own path.
  const platform::ShellItem target = platform::ShellLinkTarget(folder, kShortcutName);
  if (!target) return path;
  return GetItemPath(target);
}

}  // namespace configure

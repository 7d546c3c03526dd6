// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: an item is a path; the browser is Qt's folder chooser; a shortcut
// is a symbolic link.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/ui/internal/qt_ui.h"
#include "platform/ui/shell_items.h"

namespace platform {
namespace {

std::string* AsPath(const ShellItem& item) { return static_cast<std::string*>(item.get()); }

// The step shared by the scoped test object and the next browser; empty outside tests.
std::function<void(void*)>& BrowserStep() {
  static std::function<void(void*)> step;
  return step;
}

}  // namespace

ShellItem BrowseForFolderItem(void* owner, const std::string& title) {
  const QtUi* ui = LoadQtUi().value_or(nullptr);
  std::string path;
  if (ui == nullptr || !ui->display_available() ||
      !ui->browse_folder(owner, title, BrowserStep(), &path) || path.empty()) {
    return ShellItem();
  }
  return ShellItem(new std::string(path));
}

std::string ShellItemPath(const ShellItem& item) { return item ? *AsPath(item) : ""; }

ShellItem ShellLinkTarget(const ShellItem& folder, const std::string& link_name) {
  if (!folder) return ShellItem();
  const std::string link = *AsPath(folder) + "/" + link_name;
  struct stat info;
  // lstat looks at the link itself; stat would follow it and S_ISLNK would never hold. A dangling
  // link therefore still yields its target.
  if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return ShellItem();
  // Some file systems report size 0 for a link, hence the 4096. The extra byte exposes truncation:
  // for size 10 the buffer is 11, and a read that fills all 11 is refused below.
  std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return ShellItem();
  target.resize(static_cast<size_t>(length));
  // A relative target is relative to the link's folder.
  std::filesystem::path absolute(target);
  // In folder /out/links, the target ../data becomes /out/links/../data and then, by text alone,
  // /out/data.
  if (absolute.is_relative()) absolute = std::filesystem::path(*AsPath(folder)) / absolute;
  return ShellItem(new std::string(absolute.lexically_normal().string()));
}

// Unlike the lstat above, stat follows links, so a dangling link gives no item; files pass as well
// as folders.
ShellItem ShellItemFromPath(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return ShellItem();
  return ShellItem(new std::string(path));
}

bool ShellItem::Traits::Close(void* raw) {
  delete static_cast<std::string*>(raw);
  return true;
}

ScopedFolderBrowserStep::ScopedFolderBrowserStep(std::function<void(void*)> step)
    : previous_(std::exchange(BrowserStep(), std::move(step))) {}

ScopedFolderBrowserStep::~ScopedFolderBrowserStep() { BrowserStep() = std::move(previous_); }

void AnswerFolderBrowserForTesting(void* browser, const std::string& path) {
  if (const QtUi* ui = LoadQtUi().value_or(nullptr)) ui->answer_browser(browser, path);
}

}  // namespace platform

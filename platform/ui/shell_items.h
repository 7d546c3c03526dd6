// SPDX-License-Identifier: AGPL-3.0-or-later
// The shell's namespace as the output-folder browser needs it: the folder
// browser, an item's file-system path, and the target of a shortcut inside
// a folder. An item is an item identifier list on Windows (freed with the
// shell's allocator) and a path elsewhere.
#ifndef PLATFORM_UI_SHELL_ITEMS_H_
#define PLATFORM_UI_SHELL_ITEMS_H_

#include <functional>
#include <string>

#include "platform/core/scoped_handle.h"

namespace platform {

// One item, freed when the object goes (with the shell's allocator on
// Windows). Move-only; an empty object is no item.
class ShellItem {
 public:
  ShellItem() = default;
  // Takes over `raw`, an item of this platform's kind; null makes no item.
  explicit ShellItem(void* raw) : raw_(raw) {}

  explicit operator bool() const { return raw_.valid(); }
  void* get() const { return raw_.get(); }

 private:
  struct Traits {
    using Type = void*;
    static constexpr void* Invalid() { return nullptr; }
    static bool Close(void* raw);  // shell_items_*.cpp
  };
  ScopedGeneric<Traits> raw_;
};

// Shows the shell's folder browser, owned by `owner`, titled `title`, with
// only file-system folders to confirm, starting at the desktop without a
// preselected folder. No item when the user cancelled. On POSIX: Qt's folder
// chooser (the desktop's own where it offers one).
ShellItem BrowseForFolderItem(void* owner, const std::string& title);

// The item's file-system path as the shell gives it; "" when it has none.
// On Windows the path passes through a buffer of 260 zeroed bytes.
std::string ShellItemPath(const ShellItem& item);

// The target of the shortcut named `link_name` inside the folder `folder`:
// no item when the folder cannot be bound, the name does not parse, it is no
// shortcut, or it has no target. On POSIX a shortcut is a symbolic link,
// and its target's path is made absolute.
ShellItem ShellLinkTarget(const ShellItem& folder, const std::string& link_name);

// The item of an existing path, as the browser gives one; no item when the
// shell cannot parse it (SHParseDisplayName on Windows).
ShellItem ShellItemFromPath(const std::string& path);

// For tests: while it lives, runs `step` once the folder browser shows,
// inside its loop, with the browser; the step answers it with
// AnswerFolderBrowserForTesting: `path` confirmed, or "" to cancel.
class ScopedFolderBrowserStep {
 public:
  explicit ScopedFolderBrowserStep(std::function<void(void* browser)> step);
  ~ScopedFolderBrowserStep();
  ScopedFolderBrowserStep(const ScopedFolderBrowserStep&) = delete;
  ScopedFolderBrowserStep& operator=(const ScopedFolderBrowserStep&) = delete;

 private:
  std::function<void(void* browser)> previous_;
};
void AnswerFolderBrowserForTesting(void* browser, const std::string& path);

}  // namespace platform

#endif  // PLATFORM_UI_SHELL_ITEMS_H_

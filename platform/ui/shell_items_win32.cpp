// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the shell's folder browser and namespace, in the ANSI forms.
#include "platform/ui/shell_items.h"

// clang-format off
#include "platform/internal/win32_support.h"
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <string>
#include <utility>

#include "platform/internal/win32_handles.h"
#include "platform/internal/win32_text.h"

namespace platform {
namespace {

LPITEMIDLIST AsList(const ShellItem& item) { return static_cast<LPITEMIDLIST>(item.get()); }

std::function<void(void*)>& BrowserStep() {
  static std::function<void(void*)> step;
  return step;
}

// The browser is a dialog of this thread with a tree view in it.
BOOL CALLBACK FindBrowser(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && FindWindowExA(window, nullptr, "SysTreeView32", nullptr)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// A test's step, run from a timer inside the browser's modal loop once the
// browser is there.
void CALLBACK BrowserTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND browser = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBrowser, reinterpret_cast<LPARAM>(&browser));
  if (browser == nullptr) return;
  KillTimer(nullptr, timer);
  if (BrowserStep()) BrowserStep()(browser);
}

}  // namespace

ShellItem BrowseForFolderItem(void* owner, const std::string& title) {
  char display_name[MAX_PATH] = {};  // handed to the browser; not used after
  BROWSEINFOA info = {};
  info.hwndOwner = static_cast<HWND>(owner);
  info.pidlRoot = nullptr;  // the desktop
  info.pszDisplayName = display_name;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = nullptr;  // no callback: no preselected folder
  info.lParam = 0;
  info.iImage = 0;
  UINT_PTR timer = 0;
  if (BrowserStep()) timer = SetTimer(nullptr, 0, 50, BrowserTimer);
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (timer != 0) KillTimer(nullptr, timer);
  return ShellItem(chosen);
}

std::string ShellItemPath(const ShellItem& item) {
  if (!item) return std::string();
  // Wide, then on the checked road: the "A" call's best fit would answer
  // "C:\outL" for "C:\out\u0141". A character the code page cannot hold
  // comes over as "?", which no folder's name holds.
  wchar_t path[MAX_PATH] = {};
  if (SHGetPathFromIDListW(AsList(item), path) == FALSE) return std::string();
  return MarkedAnsi(path);
}

ShellItem ShellLinkTarget(const ShellItem& folder, const std::string& link_name) {
  if (!folder) return ShellItem();
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Receive()))) return ShellItem();
  ComPtr<IShellFolder> bound;
  if (FAILED(
          desktop->BindToObject(AsList(folder), nullptr, IID_IShellFolder, bound.ReceiveVoid()))) {
    return ShellItem();
  }
  desktop.Reset();
  wchar_t wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, link_name.c_str(), -1, wide, MAX_PATH) == 0) {
    return ShellItem();
  }
  LPITEMIDLIST parsed_list = nullptr;
  if (FAILED(bound->ParseDisplayName(nullptr, nullptr, wide, nullptr, &parsed_list, nullptr))) {
    return ShellItem();
  }
  const ShellItem parsed(parsed_list);  // freed on every way out
  ComPtr<IShellLinkA> link;
  LPCITEMIDLIST one[] = {parsed_list};
  LPITEMIDLIST target = nullptr;
  if (SUCCEEDED(
          bound->GetUIObjectOf(nullptr, 1, one, IID_IShellLinkA, nullptr, link.ReceiveVoid()))) {
    if (FAILED(link->GetIDList(&target))) target = nullptr;
  }
  return ShellItem(target);
}

ShellItem ShellItemFromPath(const std::string& path) {
  wchar_t wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, wide, MAX_PATH) == 0) {
    return ShellItem();
  }
  LPITEMIDLIST item = nullptr;
  if (FAILED(SHParseDisplayName(wide, nullptr, &item, 0, nullptr))) return ShellItem();
  return ShellItem(item);
}

ScopedFolderBrowserStep::ScopedFolderBrowserStep(std::function<void(void*)> step)
    : previous_(std::exchange(BrowserStep(), std::move(step))) {}

ScopedFolderBrowserStep::~ScopedFolderBrowserStep() { BrowserStep() = std::move(previous_); }

void AnswerFolderBrowserForTesting(void* browser, const std::string& path) {
  HWND window = static_cast<HWND>(browser);
  if (path.empty()) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageA(window, WM_COMMAND, IDOK, 0);
}

bool ShellItem::Traits::Close(void* raw) {
  // The shell's own allocator; without it the list is not freed.
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  allocator->Free(raw);
  allocator->Release();
  return true;
}

}  // namespace platform

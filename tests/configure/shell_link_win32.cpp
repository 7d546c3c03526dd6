// SPDX-License-Identifier: AGPL-3.0-or-later
// clang-format off
#include "platform/internal/win32_support.h"
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <string>

#include "shell_link.h"

// Sets up a shell link object in memory through COM, then writes it to disk; the calling thread
// must have COM initialized first.
bool MakeShortcut(const std::string& link, const std::string& target) {
  IShellLinkA* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell_link)))) {
    return false;
  }
  bool saved = false;
  IPersistFile* file = nullptr;
  // QueryInterface adds a reference of its own, so `file` is released separately from
  // `shell_link`.
  if (SUCCEEDED(shell_link->SetPath(target.c_str())) &&
      SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t wide[MAX_PATH] = {};
    // Save takes a UTF-16 path; -1 converts the terminating null too.
    MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
    saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  shell_link->Release();
  return saved;
}

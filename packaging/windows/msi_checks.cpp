// SPDX-License-Identifier: AGPL-3.0-or-later
// The installer's check of what the plug-in needs on this machine, called
// by msiexec as the custom action "CheckPrerequisites". It never fails the
// install: Ghostscript and the port component may come afterwards. What
// is missing is said where the installing user or administrator looks: a
// warning box in an interactive install, a line of the installer's log in
// a silent one, and a property (in the log's closing list) either way.
#include <windows.h>
// windows.h first: msi.h needs its types.
#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

// The plug-in loads only a library of its own width, so only the registry
// view of that width counts; the other view is read to say what is there.
constexpr bool kIs64Bit = sizeof(void*) == 8;
constexpr REGSAM kOwnView = kIs64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
constexpr const wchar_t* kOwnWidth = kIs64Bit ? L"64-bit" : L"32-bit";
constexpr const wchar_t* kOtherWidth = kIs64Bit ? L"32-bit" : L"64-bit";

constexpr const wchar_t* kProducts[] = {L"GPL Ghostscript", L"AFPL Ghostscript"};

// "GPL Ghostscript 10.00.0": the newest version under either product's key
// in `view` that names its library (GS_DLL), as the plug-in looks for them;
// empty when there is none. On a 32-bit Windows both views are the one.
std::wstring FindGhostscript(REGSAM view) {
  std::wstring found;
  std::wstring found_version;
  for (const wchar_t* product : kProducts) {
    HKEY root = nullptr;
    const std::wstring path = std::wstring(L"SOFTWARE\\") + product;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &root) !=
        ERROR_SUCCESS) {
      continue;
    }
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = sizeof(name) / sizeof(name[0]);
      if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      DWORD type = 0;
      if (RegGetValueW(root, name, L"GS_DLL", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       &type, nullptr, nullptr) != ERROR_SUCCESS) {
        continue;
      }
      if (found.empty() || found_version < name) {
        found_version = name;
        found = std::wstring(product) + L" " + name;
      }
    }
    RegCloseKey(root);
  }
  return found;
}

bool PortComponentRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"PexaPort.Port\\CLSID", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// One line of the installer's log; in an interactive install the warnings
// also wait for the user's OK, as the installer's own warnings do.
void Say(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
  MSIHANDLE record = MsiCreateRecord(1);
  if (record == 0) return;
  MsiRecordSetStringW(record, 0, (L"PexaPluginPdfToImage: " + text).c_str());
  MsiProcessMessage(install, INSTALLMESSAGE(kind), record);
  MsiCloseHandle(record);
}

void Warn(MSIHANDLE install, const wchar_t* property, const std::wstring& text) {
  MsiSetPropertyW(install, property, text.c_str());
  Say(install, INSTALLMESSAGE_INFO, text);
  Say(install, INSTALLMESSAGE(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING), text);
}

}  // namespace

// msiexec finds it by this undecorated name (the DLL is linked with
// --kill-at where the width decorates it).
extern "C" __declspec(dllexport) UINT __stdcall CheckPrerequisites(MSIHANDLE install);

UINT __stdcall CheckPrerequisites(MSIHANDLE install) {
  const std::wstring own = FindGhostscript(kOwnView);
  if (!own.empty()) {
    MsiSetPropertyW(install, L"PEXA_GHOSTSCRIPT", own.c_str());
    Say(install, INSTALLMESSAGE_INFO, L"found " + own + L" for " + kOwnWidth + L" programs");
  } else {
    std::wstring text = std::wstring(L"no ") + kOwnWidth +
                        L" Ghostscript is installed, so the plug-in converts nothing until "
                        L"one is: install the " +
                        kOwnWidth + L" GPL Ghostscript.";
    const std::wstring other = FindGhostscript(kOtherView);
    if (!other.empty()) {
      text += L" " + other + L" is installed for " + kOtherWidth +
              L" programs only; this plug-in needs the " + kOwnWidth +
              L" GPL Ghostscript, or the " + kOtherWidth + L" plug-in.";
    }
    Warn(install, L"PEXA_GHOSTSCRIPT_MISSING", text);
  }
  if (!PortComponentRegistered()) {
    Warn(install, L"PEXA_PORT_MISSING",
         L"the Quillora port component (PexaPort.Port) is not registered, so the plug-in is "
         L"registered with no printer: install Quillora, then repair this package.");
  }
  return ERROR_SUCCESS;
}

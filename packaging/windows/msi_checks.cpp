// SPDX-License-Identifier: AGPL-3.0-or-later
// The installer package's custom actions, called by msiexec. None fails the
// install: Ghostscript and the port component may come afterwards.
// - CheckPrerequisites: what the plug-in needs on this machine. What is
//   missing is said where the installing user or administrator looks: a
//   warning box in an interactive install, a line of the installer's log in
//   a silent one, and a property (in the log's closing list) either way.
// - RunPlugin: runs the installed program's /INSTALL or /REMOVE (with
//   /QUIET, so that no box waits for a click) as the installing user, and
//   copies the lines it added to that user's log into the installer's.
#include <windows.h>
// windows.h first: the others need its types.
#include <knownfolders.h>
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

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

// The program's log for the user this runs as, where its quiet runs write
// their messages (platform/core/user_log_win32.cpp).
std::wstring UserLogPath() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder) == S_OK) {
    path = std::wstring(folder) + L"\\Corvane\\Quillora\\PexaPluginPdfToImage.log";
  }
  CoTaskMemFree(folder);
  return path;
}

// The size of the file at `path`, 0 when there is none.
ULONGLONG SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// The bytes of the file at `path` from `offset` on; all of it when it is
// shorter (the log started anew past its size).
std::string ReadFrom(const std::wstring& path, ULONGLONG offset) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  LARGE_INTEGER size = {};
  std::string bytes;
  if (GetFileSizeEx(file, &size)) {
    if (static_cast<ULONGLONG>(size.QuadPart) < offset) offset = 0;
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    char buffer[4096];
    DWORD got = 0;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
      while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    }
  }
  CloseHandle(file);
  return bytes;
}

// The log's lines are the program's ANSI text; the installer's log takes
// them as they are, a line each.
void RelayLines(MSIHANDLE install, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const int chars =
        MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), chars);
    Say(install, INSTALLMESSAGE_INFO, wide);
  }
}

// A registration that has not ended by then waits for something that will
// not come; the install must go on.
constexpr DWORD kRunMilliseconds = 5 * 60 * 1000;

}  // namespace

// msiexec finds them by this undecorated name (the DLL is linked with
// --kill-at where the width decorates it).
extern "C" __declspec(dllexport) UINT __stdcall CheckPrerequisites(MSIHANDLE install);
extern "C" __declspec(dllexport) UINT __stdcall RunPlugin(MSIHANDLE install);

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

// Deferred: its command line comes as the action's CustomActionData.
UINT __stdcall RunPlugin(MSIHANDLE install) {
  wchar_t empty[1] = L"";
  DWORD length = 0;
  if (MsiGetPropertyW(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA) {
    return ERROR_SUCCESS;
  }
  std::wstring command(length + 1, L'\0');
  length = static_cast<DWORD>(command.size());
  if (MsiGetPropertyW(install, L"CustomActionData", command.data(), &length) != ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
  command.resize(length);
  const std::wstring log = UserLogPath();
  const ULONGLONG before = SizeOf(log);
  Say(install, INSTALLMESSAGE_INFO, L"running " + command);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    Say(install, INSTALLMESSAGE_INFO,
        L"the program could not be started (error " + std::to_wstring(GetLastError()) + L")");
    return ERROR_SUCCESS;
  }
  if (WaitForSingleObject(process.hProcess, kRunMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    Say(install, INSTALLMESSAGE_INFO, L"the program did not end in time and was stopped");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!log.empty()) RelayLines(install, ReadFrom(log, before));
  return ERROR_SUCCESS;
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the predefined keys redirected into a private key, so that a
// test never reads or changes a key of the machine or of its user.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/internal/win32_support.h"
#include "support/test_support.h"

namespace testing_support {
namespace {

// Below the real HKEY_CURRENT_USER; each sandbox gets a subkey of its own,
// named "<process id>-<process creation time>-<count>": the id alone would
// take a later process that got the same id for the one that made the key.
// The creation time is the FILETIME of GetProcessTimes, as one number. A
// key of any other name is never removed here, not even one of the naming
// before, "<process id>-<count>", which cannot tell a reused id.
constexpr char kSandboxRoot[] = "Software\\PexaTestSandbox";
// Names the sandbox's key for helper processes, which inherit it.
constexpr char kSandboxVariable[] = "PEXA_TEST_REGISTRY_SANDBOX";

// The sandboxes of this process, innermost last.
std::vector<std::string>& ActiveSandboxes() {
  static std::vector<std::string> active;
  return active;
}

std::optional<uint64_t> CreationTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(process, &created, &exited, &kernel, &user) == FALSE) return std::nullopt;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// `text` as a number, when it is one written by std::to_string: digits
// only, no sign, no leading zero, nothing past `max`.
std::optional<uint64_t> NumberIn(const std::string& text, uint64_t max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (std::to_string(value) != text) return std::nullopt;
  return value;
}

// Who made sandbox key `name`; nullopt for any name that no sandbox makes.
struct KeyOwner {
  DWORD id = 0;
  uint64_t created = 0;
};
std::optional<KeyOwner> OwnerOf(const std::string& name) {
  std::vector<std::string> fields(1);
  for (const char c : name) {
    if (c == '-') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (fields.size() != 3) return std::nullopt;
  const auto id = NumberIn(fields[0], UINT32_MAX);
  const auto created = NumberIn(fields[1], UINT64_MAX);
  if (!id || !created || !NumberIn(fields[2], UINT_MAX)) return std::nullopt;
  return KeyOwner{static_cast<DWORD>(*id), *created};
}

// True only when the process that made a key is known to be gone: no
// process has its id, the one that has it has ended (someone still holds
// it), or it was made at another time. Whatever cannot be told (a process
// of another account, a call that fails) counts as alive.
bool IsGone(const KeyOwner& owner) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner.id);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  if (!gone) {
    const auto created = CreationTimeOf(process);
    gone = created && *created != owner.created;
  }
  CloseHandle(process);
  return gone;
}

// Removes the keys of sandboxes whose process died inside them (a crash, a
// kill at a time-out): nothing else would ever remove them. HKEY_CURRENT_USER
// must be the real one.
void SweepGoneSandboxes() {
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSandboxRoot, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) {
    return;
  }
  // Read whole before anything goes: a deletion renumbers the subkeys.
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  for (const std::string& name : names) {
    const auto owner = OwnerOf(name);
    if (owner && IsGone(*owner)) RegDeleteTreeA(root, name.c_str());
  }
  RegCloseKey(root);
}

// Redirects `predefined` for this process to `path` below
// HKEY_CURRENT_USER, creating it. HKEY_CURRENT_USER must be the real one.
bool Redirect(HKEY predefined, const std::string& path) {
  HKEY target = nullptr;
  LSTATUS made = ERROR_KEY_DELETED;
  // The path is made one level at a time, and another test process removes
  // the root the moment it is empty: a level just made may be gone before
  // the next is made below it. Made again, it holds.
  for (int attempt = 0; attempt < 100 && made == ERROR_KEY_DELETED; ++attempt) {
    made = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &target, nullptr);
  }
  if (made != ERROR_SUCCESS) return false;
  // The override keeps a handle of its own; ours can go.
  const LSTATUS status = RegOverridePredefKey(predefined, target);
  RegCloseKey(target);
  return status == ERROR_SUCCESS;
}

// Points both predefined keys at `key`'s pair, or back at the real ones.
// Each key of a sandbox is made below the real HKEY_CURRENT_USER, so the
// redirection goes first.
void RedirectTo(const std::string* key) {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (key == nullptr) return;
  if (!Redirect(HKEY_LOCAL_MACHINE, *key + "\\HKLM") ||
      !Redirect(HKEY_CURRENT_USER, *key + "\\HKCU")) {
    // Never go on half-redirected: the real keys would take the writes.
    ExitProcess(90);
  }
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
  static unsigned counter = 0;
  // A process that cannot read its own creation time has no name that a
  // later process could not take for its own.
  static const std::optional<uint64_t> created = CreationTimeOf(GetCurrentProcess());
  if (!created) ExitProcess(91);
  private_key_ = std::string(kSandboxRoot) + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(*created) + "-" + std::to_string(counter++);
  RedirectTo(nullptr);
  SweepGoneSandboxes();
  RedirectTo(&private_key_);
  ActiveSandboxes().push_back(private_key_);
  environment_.Set(kSandboxVariable, private_key_);
  environment_.Set("PEXA_REGISTRY_DIR", dir_.path());
}

RegistrySandbox::~RegistrySandbox() {
  auto& active = ActiveSandboxes();
  if (!active.empty()) active.pop_back();
  RedirectTo(nullptr);
  RegDeleteTreeA(HKEY_CURRENT_USER, private_key_.c_str());
  // Only removed once empty: another test process may still have a sandbox.
  RegDeleteKeyA(HKEY_CURRENT_USER, kSandboxRoot);
  if (!active.empty()) RedirectTo(&active.back());
}

void JoinRegistrySandbox() {
  char key[256] = {};
  const DWORD length = GetEnvironmentVariableA(kSandboxVariable, key, sizeof(key));
  if (length == 0 || length >= sizeof(key)) return;
  const std::string joined(key, length);
  RedirectTo(&joined);
}

}  // namespace testing_support

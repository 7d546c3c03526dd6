// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the predefined keys redirected into a private key, so that a
// test never reads or changes a key of the machine or of its user.
#include <string>
#include <vector>

#include "platform/internal/win32_support.h"
#include "support/test_support.h"

namespace testing_support {
namespace {

// Below the real HKEY_CURRENT_USER; each sandbox gets a subkey of its own.
constexpr char kSandboxRoot[] = "Software\\PexaTestSandbox";
// Names the sandbox's key for helper processes, which inherit it.
constexpr char kSandboxVariable[] = "PEXA_TEST_REGISTRY_SANDBOX";

// The sandboxes of this process, innermost last.
std::vector<std::string>& ActiveSandboxes() {
  static std::vector<std::string> active;
  return active;
}

// Redirects `predefined` for this process to `path` below
// HKEY_CURRENT_USER, creating it. HKEY_CURRENT_USER must be the real one.
bool Redirect(HKEY predefined, const std::string& path) {
  HKEY target = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &target, nullptr) != ERROR_SUCCESS) {
    return false;
  }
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
  private_key_ = std::string(kSandboxRoot) + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(counter++);
  RedirectTo(nullptr);
  // A key left by a killed run of the same name would not start empty.
  RegDeleteTreeA(HKEY_CURRENT_USER, private_key_.c_str());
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

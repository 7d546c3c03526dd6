// SPDX-License-Identifier: AGPL-3.0-or-later
// Fixtures shared by the suite. Every one of them keeps a test inside its
// own sandbox: its temporary folder, its private registry, and an
// environment that is put back as it was.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Whether this build is the Windows one, for cases that differ.
inline constexpr bool kWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// A unique folder under the system's temp folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with `name` by the platform's separator.
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

// Changes environment variables for one scope: each variable it set or
// unset gets its earlier value (or absence) back when the object goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* name, const std::string& value);
  void Unset(const char* name);

 private:
  void Save(const char* name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Gives each test a registry of its own, empty at the start. On POSIX the
// store lives in a temporary folder (PEXA_REGISTRY_DIR); on Windows
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are redirected for this process
// into a private key, so that no real key is read, written or deleted.
// Child processes join it with JoinRegistrySandbox().
class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnvironment environment_;
  std::string private_key_;  // Windows: below the real HKEY_CURRENT_USER
};

// For a helper process started by a test: enters the sandbox that its parent
// made, named by the environment it inherited. Does nothing outside one.
void JoinRegistrySandbox();

// Value `value` of the current user's key `key_path`, as another reader of
// the store sees it: its text up to the first NUL, or its number (up to 4
// bytes); "" or 0 when the key or the value is missing.
std::string StoredUserText(const std::string& key_path, const std::string& value);
uint32_t StoredUserNumber(const std::string& key_path, const std::string& value);

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// A case's description as a name that a parameterised test may carry:
// "per-user pair taken, machine keys never opened" becomes
// "PerUserPairTakenMachineKeysNeverOpened".
std::string CaseName(const std::string& description);

// For INSTANTIATE_TEST_SUITE_P: names each case by its `name` field.
struct ByCaseName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& param) const {
    return CaseName(param.param.name);
  }
};

// The folder that holds the running test executable.
std::string TestBinaryDir();

// A name of double-byte characters that the ANSI code page holds (932, 936,
// 949, 950), in its bytes; nullopt where it has none, and on POSIX.
std::optional<std::string> DoubleByteNameInCodePage();

// `utf8` as the ANSI code page writes it, exactly; nullopt where the code
// page cannot hold it. On POSIX the locale holds every name: `utf8` itself.
std::optional<std::string> InCodePage(const std::string& utf8);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_

// SPDX-License-Identifier: AGPL-3.0-or-later
// A test process that dies inside its registry sandbox (a crash, a kill at
// a time-out) leaves the sandbox's key behind; the next sandbox to start
// removes it, and no key of a live process, nor any key the sandboxes did
// not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/registry.h"
#include "support/test_support.h"

namespace {

#if defined(_WIN32)

using platform::RegistryKey;
using platform::RegistryRoot;

// Below the real HKEY_CURRENT_USER, where every sandbox has its key.
constexpr char kRoot[] = "Software\\PexaTestSandbox";

// A sandbox key's name: "<process id>-<process creation time>-<count>".
struct KeyName {
  std::string id;
  std::string created;
  std::string count;
};

std::optional<KeyName> Split(const std::string& name) {
  const size_t first = name.find('-');
  const size_t second = first == std::string::npos ? first : name.find('-', first + 1);
  if (second == std::string::npos) return std::nullopt;
  return KeyName{name.substr(0, first), name.substr(first + 1, second - first - 1),
                 name.substr(second + 1)};
}

// The name of the innermost sandbox's key, from what it tells the helper
// processes of its test.
std::string InnermostKeyName() {
  const std::string prefix = std::string(kRoot) + "\\";
  const auto path = platform::GetEnvironmentValue("PEXA_TEST_REGISTRY_SANDBOX");
  if (!path || path->rfind(prefix, 0) != 0) return {};
  return path->substr(prefix.size());
}

// The sandbox keys as they are; only outside a sandbox, which would show
// its own registry instead.
std::vector<std::string> SandboxKeys() {
  const auto root = RegistryKey::Open(RegistryRoot::kCurrentUser, kRoot);
  return root ? root->SubkeyNames() : std::vector<std::string>{};
}

// Opened by name: a list of the keys can miss one while other test
// processes add and remove theirs.
bool HasSandboxKey(const std::string& name) {
  return RegistryKey::Open(RegistryRoot::kCurrentUser, std::string(kRoot) + "\\" + name)
      .has_value();
}

// Makes key `name` as a sandbox makes its own, with the two keys of its
// registry. Another test process removes the root the moment it is empty,
// which can take a level of the path from under the making: made again, it
// holds.
bool MakeSandboxKey(const std::string& name) {
  const std::string key = std::string(kRoot) + "\\" + name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (RegistryKey::Create(RegistryRoot::kCurrentUser, key + "\\HKCU\\Software") &&
        RegistryKey::Create(RegistryRoot::kCurrentUser, key + "\\HKLM")) {
      return true;
    }
  }
  return false;
}

// Ends this process inside a sandbox that holds a key of its own, without
// a step of clean-up, as a crash would. Its exit status is its id: the one
// part of its key's name that the test cannot know.
[[noreturn]] void DieInsideASandbox() {
  testing_support::RegistrySandbox sandbox;
  const bool wrote =
      RegistryKey::Create(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Left").has_value();
  const auto name = Split(InnermostKeyName());
  std::_Exit(wrote && name ? std::atoi(name->id.c_str()) : 0);
}

TEST(RegistrySandboxSweep, RemovesTheKeysOfProcessesThatAreGoneAndNothingElse) {
  std::string own;
  {
    testing_support::RegistrySandbox sandbox;
    own = InnermostKeyName();
  }
  const auto mine = Split(own);
  ASSERT_TRUE(mine) << own;

  int dead_id = 0;
  const auto died = [&dead_id](int status) {
    dead_id = status;
    return status > 0;
  };
  EXPECT_EXIT(DieInsideASandbox(), died, "");
  ASSERT_GT(dead_id, 0) << "the helper wrote nothing in a sandbox";
  const std::string dead = std::to_string(dead_id);

  // A number of this run's own, unlike any creation time: the creation
  // time's low bits under this live process's id, which no other live
  // process has. Every name that must stay holds it, or the id, so that two
  // runs of this test at once keep out of each other's keys.
  const uint64_t created = std::stoull(mine->created);
  const std::string run =
      std::to_string((created & ((uint64_t{1} << 40) - 1)) | (std::stoull(mine->id) << 40));
  struct Case {
    std::string name;
    bool goes;
    const char* why;
  };
  std::vector<Case> cases = {
      {mine->id + "-" + run + "-" + mine->count, true,
       "made by an earlier process that had the id of this live one"},
      {dead + "-" + run + "-0", true, "made by another process that had the dead one's id"},
      {mine->id + "-" + mine->created + "-4000", false, "another sandbox of this live process"},
      // Names no sandbox makes, though they hold the dead process's id.
      {"notes-" + run + "-" + mine->id, false, "an id that is no number"},
      {dead + "-x" + run + "-0", false, "a creation time that is no number"},
      {dead + "-" + run + "-", false, "no count"},
      {dead + "--" + mine->id, false, "no creation time"},
      {dead + "-" + mine->id, false, "the naming before creation times"},
      {dead + "-" + run + "-0-1", false, "a field too many"},
      {"0" + dead + "-" + run + "-0", false, "a leading zero"},
      {"+" + dead + "-" + run + "-0", false, "a sign"},
      {dead + "-18446744073709551616-" + mine->id, false,
       "a creation time past 64 bits, 0 once cut"},
      {std::to_string(dead_id + 0x100000000ull) + "-" + run + "-0", false,
       "an id past 32 bits, the dead one's once cut"},
  };
  // The key the helper left, unless a sandbox of another test process
  // running now has removed it already; and any other key with the id and
  // the helper's content, left by a process that had the id before.
  std::vector<std::string> left;
  for (const std::string& name : SandboxKeys()) {
    if (name.rfind(dead + "-", 0) == 0 &&
        RegistryKey::Open(RegistryRoot::kCurrentUser,
                          std::string(kRoot) + "\\" + name + "\\HKCU\\Software\\PexaTest\\Left")) {
      cases.push_back({name, true, "its process died inside it"});
      left.push_back(name);
    }
  }
  // Whatever a failed assertion leaves, no key of these outlives the test.
  struct Tidy {
    const std::vector<Case>& cases;
    ~Tidy() {
      for (const Case& c : cases) {
        (void)RegistryKey::DeleteTree(RegistryRoot::kCurrentUser,
                                      std::string(kRoot) + "\\" + c.name);
      }
      // Its going takes the root along, once no key is left in it.
      testing_support::RegistrySandbox last;
    }
  } tidy{cases};
  for (const Case& c : cases) {
    if (std::find(left.begin(), left.end(), c.name) != left.end()) continue;
    ASSERT_TRUE(MakeSandboxKey(c.name)) << c.name;
  }

  {
    // A sandbox in use while another starts: its key must stay with all
    // that was written in it.
    testing_support::RegistrySandbox in_use;
    ASSERT_TRUE(RegistryKey::Create(RegistryRoot::kCurrentUser, "Software\\PexaTest\\InUse"));
    { testing_support::RegistrySandbox starting; }
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\InUse"))
        << "the key of a sandbox in use went";
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.why);
    EXPECT_EQ(HasSandboxKey(c.name), !c.goes);
  }
}

#else

TEST(RegistrySandboxSweep, RemovesTheKeysOfProcessesThatAreGoneAndNothingElse) {
  GTEST_SKIP() << "a POSIX sandbox keeps no key: its store is a folder of its own";
}

#endif

}  // namespace

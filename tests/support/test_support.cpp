// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// Implements the fixtures and helpers that tests share: temporary folders, reversible environment
// changes, whole-file reads and writes, test names and registry lookups. TempDir creates its
// folder under a name from UniqueName() and deletes it in its destructor. ScopedEnvironment
// records the old value before a change and replays the records backwards at the end. The registry
// readers open the current user's key afresh on each call and keep no state.
std::string UniqueName() {
  // Tells apart names made within one clock tick; atomic, so threads can share it.
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  name << "pexa-test-" << now << "-" << counter++;
  return name.str();
}

}  // namespace

TempDir::TempDir() {
  std::error_code ec;
  const fs::path path = fs::temp_directory_path(ec) / UniqueName();
  fs::create_directories(path, ec);
  path_ = path.string();
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which matters in a
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& name) const {
  return path_ + platform::PathSeparator() + name;
}

ScopedEnvironment::~ScopedEnvironment() {
  // Newest first, so a variable changed twice ends as it was before both.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    // No saved value means the variable was absent, which differs from being set to "".
    if (it->second) {
      platform::SetEnvironmentValue(it->first.c_str(), *it->second);
    } else {
      platform::UnsetEnvironmentValue(it->first.c_str());
    }
  }
}

// Must run before the change. With A=1, setting 2 and then 3 saves 1 and 2; the destructor
// restores 2, then 1.
void ScopedEnvironment::Save(const char* name) {
  saved_.emplace_back(name, platform::GetEnvironmentValue(name));
}

void ScopedEnvironment::Set(const char* name, const std::string& value) {
  Save(name);
  platform::SetEnvironmentValue(name, value);
}

void ScopedEnvironment::Unset(const char* name) {
  Save(name);
  platform::UnsetEnvironmentValue(name);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Descriptions that differ only in punctuation collide: "a-b" and "a b" both give "AB", while
// names within a parameterised suite must be unique.
std::string CaseName(const std::string& description) {
  std::string name;
  bool word_start = true;
  for (const char c : description) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      word_start = true;
      continue;
    }
    // A digit also ends the word start, so "no-op, 2nd try" becomes "NoOp2ndTry" with a small n
    // after the 2.
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

std::string TestBinaryDir() {
  const auto exe = platform::ExecutablePath();
  if (!exe) return ".";
  return fs::path(*exe).parent_path().string();
}

// A missing key, a missing value and an empty text all give "", so a test cannot tell them apart
// here.
std::string StoredUserText(const std::string& key_path, const std::string& value) {
  const auto key = platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser, key_path);
  if (!key) return std::string();
  auto read = key->ReadString(value, 4096);
  return read ? read->text : std::string();
}

uint32_t StoredUserNumber(const std::string& key_path, const std::string& value) {
  const auto key = platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser, key_path);
  if (!key) return 0;
  return key->ReadDword(value).value_or(0u);
}

}  // namespace testing_support

#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

std::mutex g_messages_mutex;
std::vector<std::string> g_messages;

std::string UniqueName() {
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
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& name) const {
  return path_ + platform::PathSeparator() + name;
}

RegistrySandbox::RegistrySandbox() {
  // Read by the POSIX store at every open; Windows ignores it.
  platform::SetEnvironmentValue("PEXA_REGISTRY_DIR", dir_.path());
  Clear();
}

RegistrySandbox::~RegistrySandbox() {
  Clear();
  platform::UnsetEnvironmentValue("PEXA_REGISTRY_DIR");
}

void RegistrySandbox::Clear() {
  using platform::RegistryKey;
  using platform::RegistryRoot;
  RegistryKey::DeleteTree(RegistryRoot::kCurrentUser, "Software\\Corvane");
  RegistryKey::DeleteTree(RegistryRoot::kCurrentUser, "Software\\PexaTest");
  RegistryKey::DeleteTree(RegistryRoot::kLocalMachine, "SOFTWARE\\AFPL Ghostscript");
  RegistryKey::DeleteTree(RegistryRoot::kLocalMachine, "SOFTWARE\\GPL Ghostscript");
  RegistryKey::DeleteTree(RegistryRoot::kLocalMachine, "SOFTWARE\\PexaTest");
}

void RecordShownMessage(const std::string& caption, const std::string& text, unsigned icon) {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  g_messages.push_back(caption + "|" + text + "|" + std::to_string(icon));
}

std::vector<std::string> TakeShownMessages() {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  std::vector<std::string> taken;
  taken.swap(g_messages);
  return taken;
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

std::string TestBinaryDir() {
  const auto exe = platform::ExecutablePath();
  if (!exe) return ".";
  return fs::path(*exe).parent_path().string();
}

}  // namespace testing_support

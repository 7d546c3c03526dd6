// SPDX-License-Identifier: AGPL-3.0-or-later
// Two processes saving the same printer's settings at the same time: each
// write waits its turn, none fails, and the store stays readable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/file_system.h"
#include "platform/core/registry.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

namespace settings {

namespace {

constexpr char kPrinter[] = "PexaConcurrent";
constexpr int kSavesEach = 1000;

struct Writer {
  const char* tag;
  PluginSettings settings;
  int status = -1;
};

bool HasSpace(const std::string& text) { return text.find(' ') != std::string::npos; }

TEST(ConcurrentWritersTest, TwoProcessesSavingOnePrinterLoseNothing) {
  testing_support::RegistrySandbox sandbox;
  testing_support::TempDir gate;
  const std::string program =
      testing_support::TestBinaryDir() + platform::PathSeparator() + "settings_writer";
  // std::system goes through a shell (sh or cmd), and cmd cannot take a
  // quoted program name followed by quoted arguments; the name stays bare.
  if (HasSpace(program)) GTEST_SKIP() << "the build folder's path holds a space";
  const std::string go = gate.Join("go");

  Writer writers[] = {{"a", {true, "/srv/scans/a"}}, {"b", {false, "/srv/scans/b-longer"}}};
  std::vector<std::thread> threads;
  for (auto& writer : writers) {
    const std::string command = program + " " + kPrinter + " " + std::to_string(kSavesEach) + " " +
                                (writer.settings.useOtherFolder ? "1" : "0") + " \"" +
                                writer.settings.otherFolder + "\" \"" +
                                gate.Join(std::string("ready-") + writer.tag) + "\" \"" + go + "\"";
    // std::system blocks, so each writer gets a thread of ours to wait in.
    threads.emplace_back([&writer, command]() { writer.status = std::system(command.c_str()); });
  }
  // Open the gate once both are waiting at it (or, should one never get
  // there, after a while anyway: its exit status tells the story).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (
      !(platform::PathExists(gate.Join("ready-a")) && platform::PathExists(gate.Join("ready-b"))) &&
      std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(go) << "go\n";
  for (auto& thread : threads) thread.join();

  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.tag);
    EXPECT_EQ(writer.status, 0) << "the exit statuses are listed in settings_writer_main.cpp";
  }
  const PluginSettings saved = ReadPluginSettings(kPrinter).value();
  EXPECT_TRUE(saved.otherFolder == writers[0].settings.otherFolder ||
              saved.otherFolder == writers[1].settings.otherFolder)
      << saved.otherFolder;

  // Both values whole, with the types and sizes one of the writers gave them.
  const auto key =
      platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(kPrinter));
  ASSERT_TRUE(key);
  const auto flag = key->QueryValueInfo(kUseOtherFolderValue);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->type, platform::kRegDword);
  EXPECT_EQ(flag->size, 4u);
  const auto folder = key->QueryValueInfo(kOtherFolderValue);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->type, platform::kRegSz);
  EXPECT_EQ(folder->size, saved.otherFolder.size() + 1);
  EXPECT_FALSE(key->EnumValue(2));
}

}  // namespace

}  // namespace settings

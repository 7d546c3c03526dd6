// SPDX-License-Identifier: AGPL-3.0-or-later
// What only Windows hands over: text in UTF-16 that the ANSI code page may
// not hold (the command line, the program's path, TEMP, the environment),
// and a log that another writer holds locked. Each case runs in whatever
// code page Wine or Windows has; scripts/wine_locale_test.sh runs them in
// 932, 936, 949, 950 and 1252.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/plugin_folder.h"
#include "platform/core/user_log.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// "Ő" is in none of the code pages the suite runs in (932, 936, 949, 950,
// 1252); 1252's best fit makes it "O".
constexpr wchar_t kOutside[] = L"\u0150";

std::wstring Wide(const std::string& ansi) { return platform::WideFromAnsi(ansi); }

// A name that the running code page holds, in its bytes and in UTF-16:
// double-byte where the code page is, else "é" (1252 and its kin).
struct InsideName {
  std::string ansi;
  std::wstring wide;
};

InsideName Inside() {
  const std::string ansi = testing_support::DoubleByteNameInCodePage().value_or("\xe9");
  return {ansi, Wide(ansi)};
}

std::string FromHex(const std::string& hex) {
  if (hex == ".") return std::string();
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

TEST(MarkedAnsi, NeverHandsOverALookAlike) {
  const InsideName inside = Inside();
  struct Case {
    std::wstring wide;
    std::string ansi;
    bool exact;
  };
  const Case cases[] = {
      {L"C:\\jobs\\17", "C:\\jobs\\17", true},
      {L"C:\\job" + std::wstring(kOutside), "C:\\job?", false},
      {L"C:\\" + inside.wide + L"\\a.pdf", "C:\\" + inside.ansi + "\\a.pdf", true},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", "a?b", false},  // half a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    bool exact = !c.exact;
    EXPECT_EQ(platform::MarkedAnsi(c.wide, &exact), c.ansi);
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(platform::ExactAnsi(c.wide).has_value(), c.exact);
    EXPECT_EQ(platform::LostInCodePage(c.ansi), !c.exact);
  }
  EXPECT_FALSE(platform::LostInCodePage("\\\\?\\C:\\jobs")) << "a long path's prefix";
}

class ProbeTest : public testing::Test {
 protected:
  struct Report {
    std::vector<std::string> ours;
    std::vector<std::string> runtime;
    std::optional<std::string> exe;
  };

  // Runs `program` with `arguments` after its quoted path, and reads what
  // it made of them.
  Report Run(const std::wstring& program, const std::wstring& arguments) {
    const std::string out = temp_.Join("probe.txt");
    env_.Set("PEXA_PROBE_OUT", out);
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    Report report;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "the probe did not start: " << GetLastError();
      return report;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    std::istringstream in(testing_support::ReadFileBytes(out));
    for (std::string first, second; in >> first >> second;) {
      if (first == "exe") {
        if (second != "-") report.exe = FromHex(second);
      } else {
        report.ours.push_back(FromHex(first));
        report.runtime.push_back(FromHex(second));
      }
    }
    return report;
  }

  static std::wstring Probe() {
    return Wide(testing_support::TestBinaryDir()) + L"\\" + Wide(PEXA_PROBE_FILE);
  }

  TempDir temp_;
  testing_support::ScopedEnvironment env_;
};

TEST_F(ProbeTest, ArgumentsAreSplitAsTheRuntimeSplitsThemWithoutBestFit) {
  // Quotes and backslashes in every combination the runtime's rules treat
  // apart: split as it splits them, the program's name included.
  const Report tricky =
      Run(Probe(),
          L"/PRINTER=Office \"/FOLDER=C:\\jobs\\a b\\\" /FILES=x.pdf a\\\\\"b c\"\\\"d "
          L"\"\"e \"f\"\"g\" h\\\\\\\"i \t\"\" j\\ \"k\\\\\"");
  ASSERT_GT(tricky.ours.size(), 3u);
  EXPECT_EQ(tricky.ours, tricky.runtime);

  const InsideName inside = Inside();
  const Report report =
      Run(Probe(), L"/PRINTER=Office \"/FOLDER=C:\\" + inside.wide + L"\" \"/FOLDER=C:\\job" +
                       kOutside + L"\" \"/FILES=a.pdf|b" + kOutside + L".pdf|c.pdf\"");
  ASSERT_EQ(report.ours.size(), 5u);
  ASSERT_EQ(report.runtime.size(), 5u);
  EXPECT_EQ(report.ours[0], report.runtime[0]);
  EXPECT_EQ(report.ours[1], "/PRINTER=Office");
  EXPECT_EQ(report.ours[2], "/FOLDER=C:\\" + inside.ansi);
  EXPECT_EQ(report.ours[2], report.runtime[2]);
  // Where the runtime's best fit made up a folder or a name, ours says that
  // something was lost.
  EXPECT_EQ(report.ours[3], "/FOLDER=C:\\job?");
  EXPECT_EQ(report.ours[4], "/FILES=a.pdf|b?.pdf|c.pdf");
  EXPECT_TRUE(platform::LostInCodePage(report.ours[3]));
}

TEST_F(ProbeTest, AProgramInAFolderTheCodePageCannotHoldHasNoPathToRegister) {
  const InsideName inside = Inside();
  for (const std::wstring& folder : {L"prog" + std::wstring(kOutside), L"prog" + inside.wide}) {
    const std::wstring dir = Wide(temp_.path()) + L"\\" + folder;
    const std::wstring copy = dir + L"\\probe.exe";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Probe().c_str(), copy.c_str(), TRUE));
    const Report report = Run(copy, L"x");
    if (folder.find(kOutside) != std::wstring::npos) {
      EXPECT_EQ(report.exe, std::nullopt) << "a look-alike path names another program";
    } else {
      EXPECT_EQ(report.exe, temp_.path() + "\\prog" + inside.ansi + "\\probe.exe");
    }
  }
}

// Sets TMP and TEMP in UTF-16, as Windows keeps them, for one scope.
class WideTemp {
 public:
  explicit WideTemp(const std::wstring& value) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t buffer[32768];
      const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
      saved_.emplace_back(name, n > 0 ? std::optional<std::wstring>(buffer) : std::nullopt);
      SetEnvironmentVariableW(name, value.c_str());
    }
  }
  ~WideTemp() {
    for (const auto& [name, value] : saved_) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

TEST(PrivateTempFolder, ATempFolderTheCodePageCannotHoldGivesWayToTheSystemsOwn) {
  TempDir dir;
  const std::wstring outside = Wide(dir.path()) + L"\\tmp" + kOutside;
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  // The look-alikes that best fit could have made of it.
  for (const char* twin : {"tmpO", "tmp?"}) CreateDirectoryA(dir.Join(twin).c_str(), nullptr);
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const auto system_temp = platform::ExactAnsi(std::wstring(windows) + L"\\Temp\\");
  ASSERT_TRUE(system_temp);
  std::string made;
  {
    const WideTemp temp(outside + L"\\");
    const auto folder = platform::PrivateTempFolder::Create();
    ASSERT_TRUE(folder.has_value());
    made = folder->path();
    EXPECT_EQ(made.rfind(*system_temp, 0), 0u) << made;
    EXPECT_TRUE(platform::PathExists(made));
  }
  EXPECT_FALSE(platform::PathExists(made));
  EXPECT_TRUE(fs::is_empty(dir.Join("tmpO")));
  // A TEMP that the code page holds, double-byte or not, is used as it is.
  const std::wstring inside = Wide(dir.path()) + L"\\tmp" + Inside().wide;
  ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
  const WideTemp temp(inside + L"\\");
  const auto folder = platform::PrivateTempFolder::Create();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->path().rfind(dir.path() + "\\tmp" + Inside().ansi + "\\", 0), 0u);
}

TEST(Environment, ValuesAreReadWholeAndPutBackByteForByte) {
  const wchar_t* name = L"PEXA_TEST_VALUE";
  // Longer than any first guess at its size, in double-byte characters
  // where the code page has them.
  std::wstring long_value;
  std::string long_ansi;
  for (int i = 0; i < 200; ++i) {
    long_value += Inside().wide;
    long_ansi += Inside().ansi;
  }
  const std::wstring outside = L"C:\\job" + std::wstring(kOutside);
  for (const std::wstring& value : {long_value, outside}) {
    ASSERT_TRUE(SetEnvironmentVariableW(name, value.c_str()));
    const auto read = platform::GetEnvironmentValue("PEXA_TEST_VALUE");
    if (value == outside) {
      EXPECT_EQ(read, std::nullopt) << "a look-alike of the value";
    } else {
      EXPECT_EQ(read, long_ansi);
    }
    {
      const platform::ScopedEnvironmentValue scoped("PEXA_TEST_VALUE", "C:\\scratch");
      EXPECT_EQ(platform::GetEnvironmentValue("PEXA_TEST_VALUE"), "C:\\scratch");
    }
    wchar_t back[4096] = {};
    ASSERT_EQ(GetEnvironmentVariableW(name, back, 4096), value.size());
    EXPECT_EQ(std::wstring(back), value);
    EXPECT_EQ(_wgetenv(name), value) << "the C runtime's copy";
  }
  SetEnvironmentVariableW(name, nullptr);
  { const platform::ScopedEnvironmentValue scoped("PEXA_TEST_VALUE", "x"); }
  EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u) << "absent before, absent after";
}

bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(PluginFolder, ARegistrationNameEndingInTheSeparatorByteIsAPlainName) {
  const platform::ScopedLeadByteTest shift_jis(ShiftJisLeadByte);
  for (const char* name : {"\x83\x5c", "\x95\x5c", "Pdf\x83\x5cTiff"}) {  // ソ, 表
    EXPECT_TRUE(platform::IsPlainFileName(name)) << name;
  }
  for (const char* name : {"a\\b", "\x83\x5c\\x", "a/b", "c:x", ".."}) {
    EXPECT_FALSE(platform::IsPlainFileName(name)) << name;
  }
}

// Another writer holding the log's line lock for longer than a moment (a
// loaded machine) delays a line; it never drops it.
TEST(UserLog, ALineWaitsForTheLockInsteadOfBeingDropped) {
  ASSERT_TRUE(platform::AppendUserLogLine("first"));
  const auto path = platform::UserLogPath();
  ASSERT_TRUE(path);
  const HANDLE other = CreateFileA(path->c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    OVERLAPPED same{};
    same.Offset = 0xFFFFFFF0u;
    UnlockFileEx(other, 0, 1, 0, &same);
  });
  EXPECT_TRUE(platform::AppendUserLogLine("second, after a wait"));
  release.join();
  CloseHandle(other);
  const std::string log = testing_support::ReadFileBytes(*path);
  EXPECT_NE(log.find("second, after a wait"), std::string::npos) << log;
}

}  // namespace

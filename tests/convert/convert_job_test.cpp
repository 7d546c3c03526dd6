// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/convert_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "convert/fake_gs/fake_gs_support.h"
#include "platform/core/code_page.h"
#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"
#include "platform/core/user_log.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

#if defined(_WIN32)
#include "convert/convert_job_test_win32.h"
#endif

namespace convert {

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using Lines = std::vector<std::string>;

// On POSIX the interpreter gets descriptors' names, which the test library
// logs as the paths they lead to; on Windows it gets the paths themselves,
// with "%" doubled in the output's.
const bool kDescriptorNames = platform::PathSeparator() == '/';

constexpr char kPdf[] = "%PDF-1.4\n%%EOF\n";

// One interpreter call as the test library logged it: the folder of the
// output it was given (its file is a staged one, "<staged>"), and the input.
struct Turn {
  std::string output;  // argument 7, without "-sOutputFile="
  std::string input;   // argument 9
  bool operator==(const Turn& o) const { return output == o.output && input == o.input; }
};

std::ostream& operator<<(std::ostream& os, const Turn& t) {
  return os << "{" << t.output << ", " << t.input << "}";
}

std::string EscapePercent(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

class ConvertJobTest : public testing::Test {
 protected:
  void SetUp() override {
    log_ = temp_.Join("gs.log");
    env_.Set("PEXA_FAKE_GS_LOG", log_);
    // The drives of the examples; a job's folders below them are made by the
    // test or by the job.
    for (const char* drive : {"C", "D"}) fs::create_directories(temp_.Join(drive));
    RegisterGhostscript("9.99", FakeLibrary(PEXA_FAKE_GS_FILE), Native("C:\\gs\\lib"));
  }

  // The examples are written as Windows paths. Here they take this
  // platform's separator, and each drive becomes a folder of the test's own
  // ("C:\\Jobs" is <temp>/C/Jobs), so that nothing is made outside it.
  std::string Native(std::string path) const {
    std::string native;
    for (size_t i = 0; i < path.size(); ++i) {
      const bool starts_name = i == 0 || path[i - 1] == '=';
      if (starts_name && i + 1 < path.size() && path[i] >= 'A' && path[i] <= 'Z' &&
          path[i + 1] == ':') {
        native += temp_.path() + platform::PathSeparator() + path[i];
        ++i;
        continue;
      }
      native += path[i] == '\\' ? platform::PathSeparator() : path[i];
    }
    return native;
  }

  // Writes each entry of a job below `folder` (sub-folders too), as PDFs
  // unless `bytes` says otherwise.
  static void MakeInputs(const std::string& folder, const Lines& entries,
                         const std::string& bytes = kPdf) {
    fs::create_directories(folder);
    for (const std::string& entry : entries) {
      if (entry.empty()) continue;
      const fs::path path = fs::path(folder + platform::PathSeparator() + entry);
      fs::create_directories(path.parent_path());
      ASSERT_TRUE(testing_support::WriteFileBytes(path.string(), bytes)) << path;
    }
  }

  // An input path as the log shows it: a descriptor leads to the file's
  // canonical path.
  static std::string AsLogged(const std::string& path) {
    return kDescriptorNames ? fs::weakly_canonical(path).string() : path;
  }

  // The output argument for a staged file in `folder`, as logged.
  static std::string StagedIn(const std::string& folder) {
    return (kDescriptorNames ? AsLogged(folder) : EscapePercent(folder)) +
           platform::PathSeparator() + "<staged>";
  }

  static std::string FakeLibrary(const char* file) {
    return testing_support::TestBinaryDir() + platform::PathSeparator() + file;
  }

  void RegisterGhostscript(const std::string& version, const std::string& dll,
                           const std::string& lib) {
    auto key =
        RegistryKey::Create(RegistryRoot::kLocalMachine, "SOFTWARE\\GPL Ghostscript\\" + version);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue("GS_DLL", platform::kRegSz, dll.c_str(),
                              static_cast<uint32_t>(dll.size() + 1)));
    ASSERT_TRUE(key->SetValue("GS_LIB", platform::kRegSz, lib.c_str(),
                              static_cast<uint32_t>(lib.size() + 1)));
  }

  // The log, with each staged file's random name written "<staged>".
  Lines Log() const {
    // A named staged file (POSIX, Windows), or one without a name as its
    // descriptor shows it.
    static const std::regex kStagedName(
        R"(\.pexa-[0-9a-f]+\.part|~[0-9a-f]+$|#[0-9]+ \(deleted\))");
    Lines lines;
    std::istringstream in(testing_support::ReadFileBytes(log_));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(std::regex_replace(line, kStagedName, "<staged>"));
    }
    return lines;
  }

  std::vector<Turn> Turns() const {
    std::vector<Turn> turns;
    for (const std::string& line : Log()) {
      if (line.rfind("arg 7 -sOutputFile=", 0) == 0) turns.push_back({line.substr(19), ""});
      if (line.rfind("arg 9 ", 0) == 0 && !turns.empty()) turns.back().input = line.substr(6);
    }
    return turns;
  }

  // The load/init/exit/unload events alone.
  Lines Events() const {
    Lines events;
    for (const std::string& line : Log()) {
      if (line.rfind("arg", 0) != 0 && line.rfind("callback", 0) != 0 &&
          line.rfind("tmpdir", 0) != 0) {
        events.push_back(line);
      }
    }
    return events;
  }

  // The names in `folder`, sorted; staged files would show as such.
  static Lines FilesIn(const std::string& folder) {
    Lines names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool IsResult(const std::string& path) {
    return testing_support::ReadFileBytes(path) ==
           std::string(fake_gs::kOutputBytes, sizeof(fake_gs::kOutputBytes) - 1);
  }

  // The outcome of each entry, in order.
  static std::vector<EntryOutcome> Outcomes(const std::vector<EntryResult>& results) {
    std::vector<EntryOutcome> outcomes;
    for (const EntryResult& result : results) outcomes.push_back(result.outcome);
    return outcomes;
  }

  static request::PluginRequest Job(const std::string& folder, Lines files) {
    request::PluginRequest request;
    request.printer = "Office";
    request.folder = folder;
    request.files = std::move(files);
    return request;
  }

  testing_support::RegistrySandbox registry_;
  testing_support::TempDir temp_;
  testing_support::ScopedEnvironment env_;
  std::string log_;
};

TEST_F(ConvertJobTest, EachFileRunsInALoadOfItsOwnWithTheFullArgumentVector) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  Lines expected;
  for (const char* name : {"a", "b"}) {
    const Lines turn = {
        "load",
        "init 1 10",
        "arg 0 gswin32.exe",
        "arg 1 -I" + Native("C:\\gs\\lib"),
        "arg 2 -dSAFER",
        "arg 3 -dBATCH",
        "arg 4 -dNOPAUSE",
        "arg 5 -sDEVICE=tiffg4",
        "arg 6 -r300",
        "arg 7 -sOutputFile=" + StagedIn(job),
        "arg 8 -f",
        "arg 9 " + Native("C:\\Jobs\\17\\") + name + ".pdf",
        "argv-null 1",
        "callback2 5",
        "callback7 0",
        "exit 1",
        "unload",
    };
    expected.insert(expected.end(), turn.begin(), turn.end());
  }
  Lines log = Log();
  log.erase(std::remove_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("tmpdir", 0) == 0; }),
            log.end());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "a.tif", "b.pdf", "b.tif"}));
  EXPECT_TRUE(IsResult(Native("C:\\Jobs\\17\\a.tif")));
}

struct FolderCase {
  const char* name;
  const char* folder;
  bool use_other;
  const char* other;
  Lines files;
  std::vector<Turn> turns;  // the final output file, and the input
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const FolderCase kFolderCases[] = {
    {"job folder with trailing separator",
     "C:\\Jobs\\1\\",
     false,
     "",
     {"a.pdf"},
     {{"C:\\Jobs\\1\\a.tif", "C:\\Jobs\\1\\a.pdf"}}},
    {"other folder, separators trimmed",
     "C:\\Jobs\\2",
     true,
     "D:\\Out\\\\",
     {"a.pdf"},
     {{"D:\\Out\\a.tif", "C:\\Jobs\\2\\a.pdf"}}},
    {"other folder empty",
     "C:\\Jobs\\3",
     true,
     "",
     {"a.pdf"},
     {{"C:\\Jobs\\3\\a.tif", "C:\\Jobs\\3\\a.pdf"}}},
    {"other folder not chosen",
     "C:\\Jobs\\4",
     false,
     "D:\\Out4",
     {"a.pdf"},
     {{"C:\\Jobs\\4\\a.tif", "C:\\Jobs\\4\\a.pdf"}}},
    {"a drive's root",
     "C:\\Jobs\\5",
     true,
     "E:\\",
     {"a.pdf"},
     {{"E:\\a.tif", "C:\\Jobs\\5\\a.pdf"}}},
    {"dots in the name",
     "C:\\Jobs\\6",
     false,
     "",
     {"Invoice.2010.pdf"},
     {{"C:\\Jobs\\6\\Invoice.2010.tif", "C:\\Jobs\\6\\Invoice.2010.pdf"}}},
    {"an empty entry names the folder, which is no file to convert",
     "C:\\Jobs\\7",
     false,
     "",
     {"", "b.pdf"},
     {{"C:\\Jobs\\7\\b.tif", "C:\\Jobs\\7\\b.pdf"}}},
    {"percent signs in the folder and the names",
     "C:\\Jobs\\8",
     true,
     "D:\\50%",
     {"Report 100%.pdf", "p%d.pdf"},
     {{"D:\\50%\\Report 100%.tif", "C:\\Jobs\\8\\Report 100%.pdf"},
      {"D:\\50%\\p%d.tif", "C:\\Jobs\\8\\p%d.pdf"}}},
    {"sub-folder entry stays in the output folder",
     "C:\\Jobs\\9",
     false,
     "",
     {"sub\\x.pdf", "..\\..\\y.pdf"},
     {{"C:\\Jobs\\9\\x.tif", "C:\\Jobs\\9\\sub\\x.pdf"},
      {"C:\\Jobs\\9\\y.tif", "C:\\Jobs\\9\\..\\..\\y.pdf"}}},
    {"no files", "C:\\Jobs\\10", false, "", {}, {}},
};
class OutputFolderTest : public ConvertJobTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(OutputFolderTest, OutputFolderAndNamesFollowSettingsAndEntries) {
  const FolderCase& c = GetParam();
  ASSERT_TRUE(settings::SavePluginSettings("Office", {c.use_other, Native(c.other)}));
  Lines files;
  for (const std::string& f : c.files) files.push_back(Native(f));
  MakeInputs(Native(c.folder), files);
  const auto results = ConvertJob(Job(Native(c.folder), files));
  Lines converted;
  for (const EntryResult& result : results) {
    if (result.outcome == EntryOutcome::kConverted) converted.push_back(result.outputPath);
  }
  std::vector<Turn> expected;
  Lines outputs;
  for (const Turn& t : c.turns) {
    const std::string output = Native(t.output);
    const std::string folder = output.substr(0, output.rfind(platform::PathSeparator()));
    expected.push_back({StagedIn(folder), AsLogged(Native(t.input))});
    outputs.push_back(output);
    EXPECT_TRUE(IsResult(output)) << output;
  }
  EXPECT_EQ(converted, outputs);
  EXPECT_EQ(Turns(), expected) << "the interpreter got the input and a file in that folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFolderTest, testing::ValuesIn(kFolderCases),
                         testing_support::ByCaseName());

TEST_F(ConvertJobTest, CreatesTheOutputFolderEvenWithoutFilesOrGhostscript) {
  const std::string job = temp_.Join("job");
  EXPECT_TRUE(ConvertJob(Job(job, {})).empty());
  EXPECT_TRUE(platform::PathExists(job));
  EXPECT_EQ(Events(), Lines{}) << "no file, no load";

  ASSERT_TRUE(RegistryKey::DeleteTree(RegistryRoot::kLocalMachine, "SOFTWARE\\GPL Ghostscript"));
  const std::string other = temp_.Join("other");
  ASSERT_TRUE(settings::SavePluginSettings("Office", {true, other}));
  const auto results = ConvertJob(Job(job, {"a.pdf"}));
  EXPECT_TRUE(platform::PathExists(other));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, EntryOutcome::kNoInterpreter);
  EXPECT_EQ(Events(), Lines{});
}

// A chosen output folder without a drive or a root would be taken from
// wherever the host started the program: the job converts nothing, and
// the log says why, once.
TEST_F(ConvertJobTest, AnOutputFolderWithoutADriveOrARootConvertsNothing) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const fs::path previous = fs::current_path();
  fs::current_path(temp_.path());
  for (const char* relative : {"out", "..\\out", "."}) {
    SCOPED_TRACE(relative);
    ASSERT_TRUE(settings::SavePluginSettings("Office", {true, Native(relative)}));
    const auto results = ConvertJob(Job(job, {"a.pdf"}));
    EXPECT_EQ(Outcomes(results), std::vector<EntryOutcome>{EntryOutcome::kOtherFolderNotRooted});
  }
  fs::current_path(previous);
  EXPECT_EQ(Events(), Lines{}) << "nothing loaded";
  EXPECT_FALSE(fs::exists(temp_.Join("out")));
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf"}));
  const std::string log = testing_support::ReadFileBytes(platform::UserLogPath().value_or(""));
  EXPECT_NE(log.find("names no drive or root"), std::string::npos) << log;
}

// On Windows a character that the ANSI code page cannot hold reaches the
// program as "?" (where best fit would have made up a look-alike, another
// folder that may be someone else's): such a job folder converts nothing,
// and such an entry is skipped, with their reasons in the log.
TEST_F(ConvertJobTest, NamesTheCodePageCannotHoldAreRefusedNotGuessed) {
  if (!platform::LostInCodePage("a?b")) GTEST_SKIP() << "POSIX hands over bytes as they are";
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(job + "?", {"a.pdf"}))),
            std::vector<EntryOutcome>{EntryOutcome::kFolderOutsideCodePage});
  EXPECT_EQ(Events(), Lines{}) << "nothing loaded";
  EXPECT_EQ(
      Outcomes(ConvertJob(Job(job, {"a?.pdf", "b.pdf"}))),
      (std::vector<EntryOutcome>{EntryOutcome::kNameOutsideCodePage, EntryOutcome::kConverted}));
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "b.pdf", "b.tif"}));
  const std::string log = testing_support::ReadFileBytes(platform::UserLogPath().value_or(""));
  EXPECT_NE(log.find("cannot be written in this system's code page"), std::string::npos) << log;
  EXPECT_NE(
      log.find("entry=\"a?.pdf\": skipped: name cannot be written in this system's code page"),
      std::string::npos)
      << log;

  // A long path's "\\?\" is no lost character, and its folder's trailing
  // separator is no part of the names below it.
  const std::string long_form = "\\\\?\\" + job + "\\";
  EXPECT_EQ(Outcomes(ConvertJob(Job(long_form, {"a.pdf"}))),
            std::vector<EntryOutcome>{EntryOutcome::kConverted});
  EXPECT_TRUE(IsResult(job + "\\a.tif"));
}

#if defined(_WIN32)
// Text that Windows keeps in UTF-16 and that the ANSI code page cannot hold
// (a value written by another program, a variable, a printer's name) is
// never read as its look-alike: "C:\\gs\u0141" as "C:\\gsL", another folder's
// library. Each name runs where the code page cannot hold it (Cyrillic is
// in 932).
TEST_F(ConvertJobTest, RegistryTextTheCodePageCannotHoldIsNotUsable) {
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  const auto write = [](const std::string& path, const wchar_t* name, bool expandable,
                        const std::wstring& text) {
    ASSERT_TRUE(convert_job_test::WriteWideValue(path, name, expandable, text));
  };
  const std::string printer_key = settings::SettingsKeyPath("Office");
  const std::vector<uint8_t> one = {1, 0, 0, 0};
  int ran = 0;
  for (const std::wstring outside : {L"\u0141", L"\u015a", L"\u0421\u043a\u043b\u0430\u0434"}) {
    if (convert_job_test::CodePageHolds(outside)) continue;
    ++ran;
    SCOPED_TRACE(convert_job_test::Marked(outside));
    // Where best fit would lead: an empty file there, no library.
    const std::wstring gs_folder = convert_job_test::Wide(temp_.Join("gs")) + outside;
    const std::string look_alike = convert_job_test::BestFit(gs_folder);
    if (look_alike.find('?') == std::string::npos) {
      fs::create_directories(look_alike);
      ASSERT_TRUE(testing_support::WriteFileBytes(std::string(look_alike) + "\\gsdll32.dll", ""));
    }
    write(std::string(settings::kHostKeyPath), L"GS_DLL", false, gs_folder + L"\\gsdll32.dll");
    EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf"}))),
              std::vector<EntryOutcome>{EntryOutcome::kConverted})
        << "the machine's version, not the look-alike";
    auto host =
        RegistryKey::Create(RegistryRoot::kCurrentUser, std::string(settings::kHostKeyPath));
    ASSERT_TRUE(host && host->DeleteValue("GS_DLL"));

    // The output folder, stored so, and a variable that names it so.
    auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, printer_key);
    ASSERT_TRUE(key &&
                key->SetValue(settings::kUseOtherFolderValue, platform::kRegDword, one.data(), 4));
    const std::wstring out = convert_job_test::Wide(Native("D:\\out")) + outside;
    write(printer_key, L"other-folder", false, out);
    EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf"}))),
              std::vector<EntryOutcome>{EntryOutcome::kSettingOutsideCodePage});
    ASSERT_TRUE(convert_job_test::SetWideVariable(L"PEXA_TEST_OUT", &out));
    write(printer_key, L"other-folder", true, L"%PEXA_TEST_OUT%");
    EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf"}))),
              std::vector<EntryOutcome>{EntryOutcome::kSettingOutsideCodePage});
    convert_job_test::SetWideVariable(L"PEXA_TEST_OUT", nullptr);
    EXPECT_FALSE(settings::SavePluginSettings("Office", {true, convert_job_test::Marked(out)}))
        << "never stored as its look-alike";
    ASSERT_TRUE(key->DeleteValue(settings::kOtherFolderValue));

    // A printer of such a name would read a key that every such printer
    // shares.
    request::PluginRequest request = Job(job, {"a.pdf"});
    request.printer = convert_job_test::Marked(L"Drukarka " + outside);
    EXPECT_EQ(Outcomes(ConvertJob(request)),
              std::vector<EntryOutcome>{EntryOutcome::kSettingOutsideCodePage});
  }
  EXPECT_GT(ran, 0);
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "a.tif"}));
  EXPECT_TRUE(fs::is_empty(temp_.Join("D"))) << "no look-alike output folder";
  const std::string log = testing_support::ReadFileBytes(platform::UserLogPath().value_or(""));
  EXPECT_NE(log.find("is passed over: GS_DLL cannot be written"), std::string::npos) << log;
  EXPECT_NE(log.find("the printer's name \"Drukarka ?"), std::string::npos) << log;
}
#endif

// A folder stored as REG_EXPAND_SZ names its place once expanded, as Windows
// reads it; stored as REG_SZ, the same text is only a relative name.
TEST_F(ConvertJobTest, AnExpandableOutputFolderIsExpanded) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  env_.Set("PEXA_TEST_DRIVE", Native("D:"));
  const std::string text = std::string("%PEXA_TEST_DRIVE%") + platform::PathSeparator() + "Out";
  for (const uint32_t type : {platform::kRegExpandSz, platform::kRegSz}) {
    SCOPED_TRACE(type);
    auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, settings::SettingsKeyPath("Office"));
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(settings::kOtherFolderValue, type, text.c_str(),
                              static_cast<uint32_t>(text.size() + 1)));
    const std::vector<uint8_t> one = {1, 0, 0, 0};
    ASSERT_TRUE(key->SetValue(settings::kUseOtherFolderValue, platform::kRegDword, one.data(), 4));
    const auto results = ConvertJob(Job(job, {"a.pdf"}));
    ASSERT_EQ(results.size(), 1u);
    if (type == platform::kRegExpandSz) {
      EXPECT_EQ(results[0].outcome, EntryOutcome::kConverted);
      EXPECT_TRUE(IsResult(Native("D:\\Out\\a.tif")));
    } else {
      EXPECT_EQ(results[0].outcome, EntryOutcome::kOtherFolderNotRooted);
    }
  }
  // Saved from the dialog, it stays expandable.
  ASSERT_TRUE(settings::SavePluginSettings("Office", {true, text}));
  auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, settings::SettingsKeyPath("Office"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryValueInfo(settings::kOtherFolderValue)->type, platform::kRegSz)
      << "a REG_SZ stays a REG_SZ";
  ASSERT_TRUE(key->SetValue(settings::kOtherFolderValue, platform::kRegExpandSz, text.c_str(),
                            static_cast<uint32_t>(text.size() + 1)));
  ASSERT_TRUE(settings::SavePluginSettings("Office", {true, text + "2"}));
  EXPECT_EQ(key->QueryValueInfo(settings::kOtherFolderValue)->type, platform::kRegExpandSz);
}

// A temporary folder with double-byte characters in its name (a CJK user's
// default) serves every file of the job, and is given back as it was.
TEST_F(ConvertJobTest, ADoubleByteTempFolderServesEveryFileAndIsGivenBackWhole) {
  const auto name = testing_support::DoubleByteNameInCodePage();
  if (!name) GTEST_SKIP() << "no double-byte code page here; run scripts/wine_locale_test.sh";
  const std::string temp = temp_.Join("Users") + platform::PathSeparator() + *name;
  ASSERT_TRUE(platform::CreateOneDirectory(temp_.Join("Users")));
  ASSERT_TRUE(platform::CreateOneDirectory(temp));
  env_.Set("TEMP", temp);
  env_.Set("TMP", temp);
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf", "c.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf", "b.pdf", "c.pdf"}))),
            std::vector<EntryOutcome>(3, EntryOutcome::kConverted));
  EXPECT_EQ(platform::GetEnvironmentValue("TEMP"), temp);
  EXPECT_EQ(platform::GetEnvironmentValue("TMP"), temp);
}

// A file that cannot have a scratch folder of its own is never run, and the
// log does not blame the interpreter for it.
TEST_F(ConvertJobTest, AFileWithoutAScratchFolderIsNotBlamedOnTheInterpreter) {
  if (kDescriptorNames)
    GTEST_SKIP() << "POSIX makes scratch folders below /tmp, whatever TEMP says";
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const std::string not_a_folder = temp_.Join("a file");
  ASSERT_TRUE(testing_support::WriteFileBytes(not_a_folder, "x"));
  env_.Set("TEMP", not_a_folder);
  env_.Set("TMP", not_a_folder);
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf"}))),
            std::vector<EntryOutcome>{EntryOutcome::kNoScratchFolder});
  EXPECT_EQ(Events(), Lines{}) << "nothing loaded";
  const std::string log = testing_support::ReadFileBytes(platform::UserLogPath().value_or(""));
  EXPECT_EQ(log.find("error 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Ghostscript was not run"), std::string::npos) << log;
}

// A result takes its final name only after the interpreter reported
// success; a failed or interrupted run leaves nothing behind, and an older
// result under that name stays as it was.
TEST_F(ConvertJobTest, FailedInitSkipsExitAndLeavesNoResult) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  ASSERT_TRUE(testing_support::WriteFileBytes(job + platform::PathSeparator() + "a.tif", "old"));
  env_.Set("PEXA_FAKE_GS_RESULT", "-100");
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  const auto results = ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].outcome, EntryOutcome::kInterpreterFailed);
  EXPECT_EQ(results[0].code, -100);
  EXPECT_EQ(results[1].outcome, EntryOutcome::kConverted);
  EXPECT_EQ(results[1].pages, 1u);
  EXPECT_EQ(results[1].outputPath, job + platform::PathSeparator() + "b.tif");
  EXPECT_EQ(Events(),
            Lines({"load", "init 1 10", "unload", "load", "init 1 10", "exit 1", "unload"}));
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "a.tif", "b.pdf", "b.tif"}));
  EXPECT_EQ(testing_support::ReadFileBytes(job + platform::PathSeparator() + "a.tif"), "old");
  EXPECT_TRUE(IsResult(job + platform::PathSeparator() + "b.tif"));
}

// A run that reports success but leaves no TIFF (nothing written, as on a
// full disk, or something else) is no result either.
TEST_F(ConvertJobTest, ASuccessWithoutATiffLeavesNoResult) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  for (const char* output : {"<none>", "not a tiff"}) {
    SCOPED_TRACE(output);
    env_.Set("PEXA_FAKE_GS_OUTPUT", output);
    EXPECT_EQ(Outcomes(ConvertJob(Job(job, {"a.pdf"}))),
              std::vector<EntryOutcome>{EntryOutcome::kIncompleteOutput});
    EXPECT_EQ(FilesIn(job), Lines({"a.pdf"}));
  }
}

TEST_F(ConvertJobTest, ExceptionFromInitKeepsTheLibraryForTheNextFile) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  env_.Set("PEXA_FAKE_GS_THROW", "init");
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  const auto results = ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Outcomes(results), (std::vector<EntryOutcome>{EntryOutcome::kInterpreterFailed,
                                                          EntryOutcome::kConverted}));
  EXPECT_EQ(Events(), Lines({"load", "init 1 10", "init 2 10", "exit 1", "unload"}));
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "b.pdf", "b.tif"}));
}

TEST_F(ConvertJobTest, ExceptionFromExitIsDroppedAndTheLibraryReleased) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  env_.Set("PEXA_FAKE_GS_THROW", "exit");
  const auto results = ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Outcomes(results), std::vector<EntryOutcome>(2, EntryOutcome::kInterpreterFailed));
  EXPECT_EQ(Events(), Lines({"load", "init 1 10", "exit 1", "unload", "load", "init 1 10", "exit 1",
                             "unload"}));
  EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "b.pdf"})) << "an unfinished run is no result";
}

TEST_F(ConvertJobTest, LibraryWithoutAnEntryPointConvertsNothingAndIsReleased) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  for (const char* file : {PEXA_FAKE_GS_NOEXIT_FILE, PEXA_FAKE_GS_NOINIT_FILE}) {
    SCOPED_TRACE(file);
    testing_support::WriteFileBytes(log_, "");
    RegisterGhostscript("9.99", FakeLibrary(file), "lib");
    const auto results = ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
    EXPECT_EQ(Outcomes(results), std::vector<EntryOutcome>(2, EntryOutcome::kNoInterpreter));
    EXPECT_EQ(Events(), Lines({"load", "unload", "load", "unload"}));
    EXPECT_EQ(FilesIn(job), Lines({"a.pdf", "b.pdf"}));
  }
}

TEST_F(ConvertJobTest, EmptyGsLibGivesBareIncludeArgument) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf"});
  RegisterGhostscript("9.99", FakeLibrary(PEXA_FAKE_GS_FILE), "");
  ConvertJob(Job(job, {"a.pdf"}));
  const Lines log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "arg 1 -I"), log.end());
}

// Windows' buffers are fixed at 259 characters and a terminator: a path
// that would be cut is skipped, and the job goes on.
TEST_F(ConvertJobTest, PathsThatWouldBeCutAreSkippedAndTheJobGoesOn) {
  if (platform::kMaxPathChars != 259) GTEST_SKIP() << "no fixed path buffers here";
  // The output argument is 13 characters longer than the output path:
  // "-sOutputFile=". Names longer than the staged file's keep the final
  // path the longer one.
  const std::string folder = temp_.Join(std::string(200 - temp_.path().size() - 1, 'j'));
  const std::string fits = std::string(259 - 13 - folder.size() - 1 - 4, 'f') + ".pdf";
  const std::string too_long = "g" + fits;
  MakeInputs(folder, {fits, "b.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(folder, {too_long, fits, "b.pdf"}))),
            (std::vector<EntryOutcome>{EntryOutcome::kPathTooLong, EntryOutcome::kConverted,
                                       EntryOutcome::kConverted}));

  // A name shorter than the staged file's converts wherever its own output
  // fits: the staged file is named from inside its folder.
  testing_support::WriteFileBytes(log_, "");
  const std::string near_limit = temp_.Join(std::string(229 - temp_.path().size() - 1, 'm'));
  MakeInputs(near_limit, {"a.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(near_limit, {"a.pdf"}))),
            std::vector<EntryOutcome>{EntryOutcome::kConverted});
  EXPECT_TRUE(IsResult(near_limit + "\\a.tif"));

  // A short output folder leaves the input path as the one that is too long.
  testing_support::WriteFileBytes(log_, "");
  ASSERT_TRUE(settings::SavePluginSettings("Office", {true, temp_.Join("o")}));
  const std::string long_folder = temp_.Join(std::string(253 - temp_.path().size() - 1, 'k'));
  MakeInputs(long_folder, {"a.pdf"});
  EXPECT_EQ(Outcomes(ConvertJob(Job(long_folder, {"abcdefgh.pdf", "a.pdf"}))),
            (std::vector<EntryOutcome>{EntryOutcome::kPathTooLong, EntryOutcome::kConverted}));
}

// Where the system takes long paths, so does the program.
TEST_F(ConvertJobTest, PathsAsLongAsTheSystemTakesConvert) {
  if (platform::kMaxPathChars == 259) GTEST_SKIP() << "fixed path buffers here";
  const std::string folder =
      temp_.Join(std::string(150, 'j')) + platform::PathSeparator() + std::string(150, 'k');
  const std::string name = std::string(200, 'f') + ".pdf";
  MakeInputs(folder, {name});
  EXPECT_EQ(Outcomes(ConvertJob(Job(folder, {name}))),
            std::vector<EntryOutcome>{EntryOutcome::kConverted});
  EXPECT_TRUE(IsResult(folder + platform::PathSeparator() + std::string(200, 'f') + ".tif"));
}

TEST_F(ConvertJobTest, InterpreterEnvironmentIsTheProgramsOwn) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  const char* steering[] = {"GS_OPTIONS", "GS_LIB",          "GS_FONTPATH",
                            "GS_DEVICE",  "FONTCONFIG_FILE", "CIDFSUBSTPATH"};
  for (const char* name : steering) env_.Set(name, temp_.path());
  env_.Set("TMPDIR", temp_.path());
  env_.Set("PEXA_FAKE_GS_LOG_TMPDIR", "1");
  ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  for (const char* name : steering) EXPECT_FALSE(platform::GetEnvironmentValue(name)) << name;
  EXPECT_EQ(platform::GetEnvironmentValue("TMPDIR"), temp_.path()) << "given back after the job";

  // Each file had a scratch folder of its own, gone afterwards, and set
  // before the library was loaded, for a library with a C runtime of its
  // own copies the environment at load.
  Lines scratch;
  Lines at_load;
  for (const std::string& line : Log()) {
    if (line.rfind("tmpdir ", 0) == 0) scratch.push_back(line.substr(7));
    if (line.rfind("temp-at-load ", 0) == 0) at_load.push_back(line.substr(13));
  }
  ASSERT_EQ(scratch.size(), 2u);
  EXPECT_EQ(at_load, scratch);
  EXPECT_NE(scratch[0], scratch[1]);
  for (const std::string& folder : scratch) {
    EXPECT_NE(folder, temp_.path());
    EXPECT_FALSE(platform::PathExists(folder)) << folder;
  }
}

// Only a regular file that the interpreter will read as a PDF is given to
// it; anything else it would run as a PostScript program.
TEST_F(ConvertJobTest, OnlyFilesThatAreReadAsPdfAreInterpreted) {
  const std::string job = Native("C:\\Jobs\\17");
  const std::string junk(1000, 'x');
  std::string blanks;
  for (int i = 0; i < 300; ++i) blanks += std::string("\0\t\r\n \x01\x1f", 7);
  constexpr EntryOutcome kConverted = EntryOutcome::kConverted;
  constexpr EntryOutcome kNotPdf = EntryOutcome::kNotPdf;
  struct Input {
    const char* name;
    std::string bytes;
    EntryOutcome outcome;
  };
  const Input inputs[] = {
      {"plain.pdf", kPdf, kConverted},
      {"late-header.pdf", junk + kPdf, kConverted},
      {"white-space-first.pdf", " \t\r\n\x01" + std::string(kPdf), kConverted},
      {"too-late.pdf", junk + std::string(30, 'y') + kPdf, kNotPdf},
      {"postscript.pdf", "%!PS-Adobe-3.0\n{ } loop\n" + std::string(kPdf), kNotPdf},
      {"comment-first.pdf", "%% " + std::string(kPdf), kNotPdf},
      {"postscript-before-header.pdf", "junk %!PS\n" + std::string(kPdf), kNotPdf},
      // The interpreter's window starts after the blanks, however many.
      {"blanks-then-late-header.pdf", blanks + junk + kPdf, kConverted},
      {"blanks-then-too-late.pdf", blanks + junk + std::string(30, 'y') + kPdf, kNotPdf},
      {"blanks-then-postscript.pdf", blanks + "%!PS\n" + std::string(kPdf), kNotPdf},
      {"blanks-then-comment.pdf", blanks + "%% " + std::string(kPdf), kNotPdf},
      {"blanks-then-postscript-before-header.pdf", blanks + "junk %!PS\n" + std::string(kPdf),
       kNotPdf},
      {"text.pdf", "just text", kNotPdf},
      {"empty.pdf", "", kNotPdf},
  };
  Lines entries;
  std::vector<EntryOutcome> expected;
  for (const Input& input : inputs) {
    MakeInputs(job, {input.name}, input.bytes);
    entries.push_back(input.name);
    expected.push_back(input.outcome);
  }
  fs::create_directories(job + platform::PathSeparator() + "folder.pdf");
  entries.push_back("folder.pdf");
  entries.push_back("missing.pdf");
  expected.insert(expected.end(), 2, EntryOutcome::kCannotOpen);
  EXPECT_EQ(Outcomes(ConvertJob(Job(job, entries))), expected);
}

// Without a job folder the names would be read from the root and the TIFFs
// written to the working folder: nothing is converted, and the log says why
// in one line.
// A job folder swapped for a link while the job runs: the later entries
// are still read from, and written to, the folder that the job started in.
// Where the folder is held against renaming (Windows), the swap fails.
TEST_F(ConvertJobTest, AJobFolderSwappedForALinkMidJobKeepsItsEntries) {
  const std::string job = Native("C:\\Jobs\\17");
  const std::string elsewhere = Native("D:\\Elsewhere");
  MakeInputs(job, {"a.pdf", "b.pdf"});
  MakeInputs(elsewhere, {"b.pdf"}, std::string(kPdf) + "% someone else's");
  env_.Set("PEXA_FAKE_GS_SWAP", job + "|" + elsewhere);
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  const auto results = ConvertJob(Job(job, {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Outcomes(results), std::vector<EntryOutcome>(2, EntryOutcome::kConverted));
  EXPECT_EQ(FilesIn(elsewhere), Lines({"b.pdf"})) << "nothing read or written through the link";
  const bool swapped = fs::exists(job + ".old");
  EXPECT_EQ(FilesIn(swapped ? job + ".old" : job), Lines({"a.pdf", "a.tif", "b.pdf", "b.tif"}));
  if (swapped) fs::remove(job);
}

// An input that goes during the job gives its file's index back to the
// system, which may hand it at once to another run's file at an output
// name of this job: that file is no input of this job, and is replaced.
TEST_F(ConvertJobTest, AFileThatTookAGoneInputsPlaceIsNoInput) {
  const std::string job = Native("C:\\Jobs\\17");
  MakeInputs(job, {"a.pdf", "gone.pdf", "x.pdf"});
  env_.Set("PEXA_FAKE_GS_REPLACE", job + platform::PathSeparator() + "gone.pdf|" + job +
                                       platform::PathSeparator() + "x.tif");
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  const auto results = ConvertJob(Job(job, {"a.pdf", "gone.pdf", "x.pdf"}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].outcome, EntryOutcome::kCannotOpen);
  EXPECT_EQ(results[2].outcome, EntryOutcome::kConverted);
  const Lines events = Events();
  if (std::find(events.begin(), events.end(), "reused 1") == events.end()) {
    GTEST_SKIP() << "the new file got a fresh index here: nothing could be mistaken";
  }
}

TEST_F(ConvertJobTest, AJobWithoutAFolderConvertsNothingAndSaysWhy) {
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const fs::path previous = fs::current_path();
  const std::string working = temp_.Join("working");
  MakeInputs(working, {"a.pdf"});
  // A PDF that the root before its name would reach.
  const std::string from_root = temp_.Join("rooted");
  MakeInputs(from_root, {"b.pdf"});
  const std::string b = from_root + platform::PathSeparator() + "b.pdf";
  const std::string b_below_root = b.substr(b.find(platform::PathSeparator()) + 1);
  fs::current_path(working);
  for (bool other_folder : {true, false}) {
    SCOPED_TRACE(other_folder ? "an other folder chosen" : "no other folder");
    ASSERT_TRUE(settings::SavePluginSettings("Office", {other_folder, temp_.Join("other")}));
    const auto results = ConvertJob(Job("", {"a.pdf", b_below_root}));
    // At once: the next round would write at the root.
    ASSERT_EQ(Outcomes(results), std::vector<EntryOutcome>(2, EntryOutcome::kNoJobFolder));
  }
  fs::current_path(previous);
  EXPECT_EQ(Events(), Lines{}) << "no library was loaded";
  EXPECT_EQ(FilesIn(working), Lines{"a.pdf"});
  EXPECT_EQ(FilesIn(from_root), Lines{"b.pdf"});
  EXPECT_FALSE(fs::exists(temp_.Join("other")));
  std::istringstream log(testing_support::ReadFileBytes(platform::UserLogPath().value_or("")));
  Lines logged;
  for (std::string line; std::getline(log, line);) logged.push_back(line.substr(line.find(' ')));
  EXPECT_EQ(logged, Lines(2,
                          " convert printer=\"Office\" job=\"\" entry=\"\": not converted: "
                          "no job folder was given (/FOLDER=)"));
}

// No output replaces an input of its job, wherever in the list that input
// stands, or an output the job wrote before: the first entry keeps a name.
TEST_F(ConvertJobTest, NoOutputReplacesAnInputOrAnEarlierOutput) {
  const std::string job = Native("C:\\Jobs\\17");
  const Lines entries = {"x\\a.pdf", "y\\a.pdf", "c.tif", "d.pdf", "d.tif"};
  Lines native;
  for (const std::string& e : entries) native.push_back(Native(e));
  MakeInputs(job, native);
  const auto results = ConvertJob(Job(job, native));
  EXPECT_EQ(Outcomes(results),
            (std::vector<EntryOutcome>{EntryOutcome::kConverted, EntryOutcome::kNameTaken,
                                       EntryOutcome::kNameTaken, EntryOutcome::kNameTaken,
                                       EntryOutcome::kNameTaken}));
  EXPECT_TRUE(IsResult(job + platform::PathSeparator() + "a.tif"));
  for (const std::string& e : native) {
    EXPECT_EQ(testing_support::ReadFileBytes(job + platform::PathSeparator() + e), kPdf) << e;
  }
}

// A relative job folder is handed over so that the interpreter cannot read
// it as a pipe ("|"), a list of options ("@"), an option ("-") or a device
// ("%").
TEST_F(ConvertJobTest, NoNameReachesTheInterpreterAsAnythingButAFile) {
  const fs::path previous = fs::current_path();
  fs::current_path(temp_.path());
  Lines folders = {"@job", "-job", "%job"};
  if (kDescriptorNames) folders.push_back("|job");  // no "|" in Windows names
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    testing_support::WriteFileBytes(log_, "");
    MakeInputs(folder, {"a.pdf"});
    ConvertJob(Job(folder, {"a.pdf"}));
    const std::vector<Turn> turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    for (const std::string& arg : {turns[0].input, turns[0].output}) {
      EXPECT_EQ(std::string("|@-%").find(arg[0]), std::string::npos) << arg;
    }
    EXPECT_TRUE(IsResult(folder + platform::PathSeparator() + "a.tif"));
  }
  fs::current_path(previous);
}

bool ShiftJisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

TEST(GetOutputBaseName, TakesTheEntrysOwnNameWithoutItsLastExtension) {
  const std::string sep(1, platform::PathSeparator());
  struct Case {
    std::string entry;
    std::string base;
  };
  const Case cases[] = {
      {"", ""},
      {"Report.pdf", "Report"},
      {"Invoice.2010.pdf", "Invoice.2010"},
      {"README", "README"},
      {sep + "a.pdf", "a"},
      {"sub" + sep + "x.pdf", "x"},
      {"a.d" + sep + "noext", "noext"},
      {".." + sep + ".." + sep + "up.pdf", "up"},
      {".pdf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(GetOutputBaseName(c.entry), c.base);
  }
}

TEST(GetOutputBaseName, TrailByteIsNoSeparator) {
  const platform::ScopedLeadByteTest shift_jis(ShiftJisLeadByte);
  // "\x95\x5C" is one kanji whose second byte is "\".
  const std::string base = GetOutputBaseName(
      "\x95\x5C"
      "x.pdf");
  EXPECT_EQ(base,
            "\x95\x5C"
            "x");
}

TEST(GsCallback, AnswersEachMessageAsTheInterpreterExpects) {
  testing_support::TempDir temp;
  const std::string input = temp.Join("stdin.txt");
  ASSERT_TRUE(testing_support::WriteFileBytes(input, "line one\nxyz"));
  ASSERT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);

  char buffer[64] = {};
  EXPECT_EQ(GsCallback(1, buffer, sizeof(buffer)), 9);
  EXPECT_STREQ(buffer, "line one\n");
  EXPECT_EQ(GsCallback(1, buffer, 3), 2) << "count - 1 characters at most";
  EXPECT_STREQ(buffer, "xy");
  EXPECT_EQ(GsCallback(1, buffer, 0), 0);
  EXPECT_EQ(GsCallback(1, buffer, sizeof(buffer)), 1);
  EXPECT_EQ(GsCallback(1, buffer, sizeof(buffer)), 0) << "end of input";

  char text[] = "page 1";
  EXPECT_EQ(GsCallback(2, text, 6), 6);
  EXPECT_EQ(GsCallback(3, text, 6), 0);
  EXPECT_EQ(GsCallback(0, nullptr, 0), 0);
}

}  // namespace

}  // namespace convert

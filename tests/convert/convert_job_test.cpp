#include "convert/convert_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using Lines = std::vector<std::string>;

// One interpreter call as the test library logged it.
struct Turn {
  std::string output;  // argument 7
  std::string input;   // argument 9
  bool operator==(const Turn& o) const { return output == o.output && input == o.input; }
};

std::ostream& operator<<(std::ostream& os, const Turn& t) {
  return os << "{" << t.output << ", " << t.input << "}";
}

class ConvertJobTest : public testing::Test {
 protected:
  void SetUp() override {
    log_ = temp_.Join("gs.log");
    env_.Set("PEXA_FAKE_GS_LOG", log_);
    RegisterGhostscript("9.99", FakeLibrary(PEXA_FAKE_GS_FILE), Native("C:\\gs\\lib"));
  }
  void TearDown() override {
    // A job without files leaves the library bound, as the program would
    // until it ends; the next test must start unbound.
    ReleaseGsLibrary();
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

  Lines Log() const {
    Lines lines;
    std::istringstream in(testing_support::ReadFileBytes(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<Turn> Turns() const {
    std::vector<Turn> turns;
    for (const std::string& line : Log()) {
      if (line.rfind("arg 7 ", 0) == 0) turns.push_back({line.substr(6), ""});
      if (line.rfind("arg 9 ", 0) == 0 && !turns.empty()) turns.back().input = line.substr(6);
    }
    return turns;
  }

  // The load/init/exit/unload events alone.
  Lines Events() const {
    Lines events;
    for (const std::string& line : Log()) {
      if (line.rfind("arg", 0) != 0 && line.rfind("callback", 0) != 0) events.push_back(line);
    }
    return events;
  }

  static PluginRequest Job(const std::string& folder, Lines files) {
    PluginRequest request;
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
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf", "b.pdf"}));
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
        "arg 7 -sOutputFile=" + Native("C:\\Jobs\\17\\") + name + ".tif",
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
  EXPECT_EQ(Log(), expected);
}

TEST_F(ConvertJobTest, OutputFolderAndNamesFollowSettingsAndEntries) {
  struct Case {
    const char* name;
    const char* folder;
    bool use_other;
    const char* other;
    Lines files;
    std::vector<Turn> turns;
  };
  const Case cases[] = {
      {"job folder with trailing separator",
       "C:\\Jobs\\17\\",
       false,
       "",
       {"a.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\a.tif", "C:\\Jobs\\17\\\\a.pdf"}}},
      {"other folder, separators trimmed",
       "C:\\Jobs\\17",
       true,
       "D:\\Out\\\\",
       {"a.pdf"},
       {{"-sOutputFile=D:\\Out\\a.tif", "C:\\Jobs\\17\\a.pdf"}}},
      {"other folder empty",
       "C:\\Jobs\\17",
       true,
       "",
       {"a.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\a.tif", "C:\\Jobs\\17\\a.pdf"}}},
      {"other folder not chosen",
       "C:\\Jobs\\17",
       false,
       "D:\\Out",
       {"a.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\a.tif", "C:\\Jobs\\17\\a.pdf"}}},
      {"drive root",
       "C:\\Jobs\\17",
       true,
       "E:\\",
       {"a.pdf"},
       {{"-sOutputFile=E:\\a.tif", "C:\\Jobs\\17\\a.pdf"}}},
      {"dots in the name",
       "C:\\Jobs\\17",
       false,
       "",
       {"Invoice.2010.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\Invoice.2010.tif", "C:\\Jobs\\17\\Invoice.2010.pdf"}}},
      {"empty entry still runs",
       "C:\\Jobs\\17",
       false,
       "",
       {"", "b.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\.tif", "C:\\Jobs\\17\\"},
        {"-sOutputFile=C:\\Jobs\\17\\b.tif", "C:\\Jobs\\17\\b.pdf"}}},
      {"percent doubled in the output only",
       "C:\\Jobs\\17",
       true,
       "D:\\50%",
       {"Report 100%.pdf", "p%d.pdf"},
       {{"-sOutputFile=D:\\50%%\\Report 100%%.tif", "C:\\Jobs\\17\\Report 100%.pdf"},
        {"-sOutputFile=D:\\50%%\\p%%d.tif", "C:\\Jobs\\17\\p%d.pdf"}}},
      {"sub-folder entry stays in the output folder",
       "C:\\Jobs\\17",
       false,
       "",
       {"sub\\x.pdf", "..\\..\\y.pdf"},
       {{"-sOutputFile=C:\\Jobs\\17\\x.tif", "C:\\Jobs\\17\\sub\\x.pdf"},
        {"-sOutputFile=C:\\Jobs\\17\\y.tif", "C:\\Jobs\\17\\..\\..\\y.pdf"}}},
      {"no files", "C:\\Jobs\\17", false, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::WriteFileBytes(log_, "");
    SavePluginSettings("Office", {c.use_other, Native(c.other)});
    Lines files;
    for (const std::string& f : c.files) files.push_back(Native(f));
    ConvertJob(Job(Native(c.folder), files));
    std::vector<Turn> expected;
    for (const Turn& t : c.turns) expected.push_back({Native(t.output), Native(t.input)});
    EXPECT_EQ(Turns(), expected);
    ReleaseGsLibrary();
  }
}

TEST_F(ConvertJobTest, CreatesTheOutputFolderEvenWithoutFilesOrGhostscript) {
  const std::string job = temp_.Join("job");
  ConvertJob(Job(job, {}));
  EXPECT_TRUE(platform::PathExists(job));
  EXPECT_EQ(Events(), Lines{"load"}) << "bound, and nothing else happens";
  ReleaseGsLibrary();

  RegistryKey::DeleteTree(RegistryRoot::kLocalMachine, "SOFTWARE\\GPL Ghostscript");
  const std::string other = temp_.Join("other");
  SavePluginSettings("Office", {true, other});
  ConvertJob(Job(job, {"a.pdf"}));
  EXPECT_TRUE(platform::PathExists(other));
  EXPECT_EQ(Events(), Lines({"load", "unload"}));
}

TEST_F(ConvertJobTest, FailedInitSkipsExitButStillReleases) {
  env_.Set("PEXA_FAKE_GS_RESULT", "-100");
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Events(),
            Lines({"load", "init 1 10", "unload", "load", "init 1 10", "exit 1", "unload"}));
}

TEST_F(ConvertJobTest, ExceptionFromInitKeepsTheLibraryForTheNextFile) {
  env_.Set("PEXA_FAKE_GS_THROW", "init");
  env_.Set("PEXA_FAKE_GS_ONLY_FOR", "a.pdf");
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Events(), Lines({"load", "init 1 10", "init 2 10", "exit 1", "unload"}));
}

TEST_F(ConvertJobTest, ExceptionFromExitIsDroppedAndTheLibraryReleased) {
  env_.Set("PEXA_FAKE_GS_THROW", "exit");
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf", "b.pdf"}));
  EXPECT_EQ(Events(), Lines({"load", "init 1 10", "exit 1", "unload", "load", "init 1 10", "exit 1",
                             "unload"}));
}

TEST_F(ConvertJobTest, LibraryWithoutAnEntryPointConvertsNothingAndIsReleased) {
  for (const char* file : {PEXA_FAKE_GS_NOEXIT_FILE, PEXA_FAKE_GS_NOINIT_FILE}) {
    SCOPED_TRACE(file);
    testing_support::WriteFileBytes(log_, "");
    RegisterGhostscript("9.99", FakeLibrary(file), "lib");
    ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf", "b.pdf"}));
    EXPECT_EQ(Events(), Lines({"load", "unload", "load", "unload"}));
  }
}

TEST_F(ConvertJobTest, EmptyGsLibGivesBareIncludeArgument) {
  RegisterGhostscript("9.99", FakeLibrary(PEXA_FAKE_GS_FILE), "");
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf"}));
  const Lines log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "arg 1 -I"), log.end());
}

TEST_F(ConvertJobTest, PathsThatWouldBeCutAreSkippedAndTheJobGoesOn) {
  // The output argument is 13 characters longer than the input path here:
  // "-sOutputFile=" plus folder, separator, base name and ".tif".
  const std::string folder = temp_.Join(std::string(233 - temp_.path().size() - 1, 'j'));
  const std::string fits = std::string(259 - 13 - folder.size() - 1 - 4, 'f') + ".pdf";
  const std::string too_long = "g" + fits;
  ConvertJob(Job(folder, {too_long, fits, "b.pdf"}));
  const std::vector<Turn> turns = Turns();
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].output.size(), 259u);
  EXPECT_EQ(turns[0].input, folder + platform::PathSeparator() + fits);
  EXPECT_EQ(turns[1].input, folder + platform::PathSeparator() + "b.pdf");

  // A short output folder leaves the input path as the one that is too long.
  testing_support::WriteFileBytes(log_, "");
  SavePluginSettings("Office", {true, temp_.Join("o")});
  const std::string long_folder = temp_.Join(std::string(253 - temp_.path().size() - 1, 'k'));
  ConvertJob(Job(long_folder, {"abcdefgh.pdf", "a.pdf"}));
  ASSERT_EQ(Turns().size(), 1u);
  EXPECT_EQ(Turns()[0].input, long_folder + platform::PathSeparator() + "a.pdf");
}

TEST_F(ConvertJobTest, InterpreterEnvironmentCannotOverrideTheArguments) {
  env_.Set("GS_OPTIONS", "-dNOSAFER");
  env_.Set("GS_LIB", "/elsewhere");
  ConvertJob(Job(Native("C:\\Jobs\\17"), {"a.pdf"}));
  EXPECT_FALSE(platform::GetEnvironmentValue("GS_OPTIONS"));
  EXPECT_FALSE(platform::GetEnvironmentValue("GS_LIB"));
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
      {sep + "a.pdf", sep + "a"},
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
  platform::SetLeadByteTestForTesting(ShiftJisLeadByte);
  // "\x95\x5C" is one kanji whose second byte is "\".
  const std::string base = GetOutputBaseName(
      "\x95\x5C"
      "x.pdf");
  platform::SetLeadByteTestForTesting(nullptr);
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

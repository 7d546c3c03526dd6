// SPDX-License-Identifier: AGPL-3.0-or-later
// The install and remove roads against a real spooler (a private CUPS
// scheduler, or Wine's) and the test port component, on both platforms.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/pexa_plugin_tiff_gr4_app.h"
#include "host/plugin_registration.h"
#include "host/printer_discovery.h"
#include "platform/core/file_system.h"
#include "platform/core/user_log.h"
#include "platform/ui/ui_startup.h"
#include "settings/settings_store.h"
#include "support/message_sink.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace host {

namespace {

// What another reader of the store finds in the printer's plug-in key.
std::string StoredText(const std::string& printer, const std::string& value) {
  return testing_support::StoredUserText(settings::SettingsKeyPath(printer), value);
}

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing_support::TakeShownMessages;

// The tests compare this with the whole message, so the leading space counts. /REMOVE is expected
// to show the same words as /INSTALL.
constexpr char kDetectFailed[] =
    " Cannot detect <Quillora> printers. The installation is canceled.";

class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing_support::TestHost::Unavailable();
    // The skip returns from SetUp, and GoogleTest then leaves the test body out, so no body runs
    // with an empty host_.
    if (!why.empty()) GTEST_SKIP() << why;
    host_ = std::make_unique<testing_support::TestHost>();
    ASSERT_TRUE(host_->RegisterComponent(testing_support::TestBinaryDir() +
                                         platform::PathSeparator() + PEXA_TEST_PORT_FILE));
    env_.Set("PEXA_TEST_PORT_LOG", temp_.Join("port.log"));
    env_.Set("PEXA_TEST_PORT_DETECT", "1");
    ASSERT_TRUE(platform::StartOle());
    // Messages left from before are dropped, so a test's first look holds only its own.
    TakeShownMessages();
    fs::create_directories(temp_.Join("log"));
    // The folder is made first; from here on the user's log is looked for under it, which is where
    // TakeLogLines reads.
    user_log_.emplace(temp_.Join("log"));
  }
  void TearDown() override { platform::StopOle(); }

  // Adds printers and gives each named one a folder of its own, made.
  void AddPrinters(const std::vector<std::pair<std::string, std::string>>& printers) {
    std::string folders;
    for (const auto& [name, driver] : printers) {
      ASSERT_TRUE(host_->InstallPrinter(name, driver)) << name;
      const std::string folder = FolderOf(name);
      fs::create_directories(folder);
      // Builds the table that the component's FolderOf takes apart, such as
      // "QuillA=<folder>|QuillB=<folder>". A printer name must therefore hold neither '=' nor '|',
      // and a folder no '|'.
      folders += (folders.empty() ? "" : "|") + name + "=" + folder;
    }
    // This replaces the whole table: a second call in one test would lose the folders of the
    // first, so each test names all its printers at once.
    env_.Set("PEXA_TEST_PORT_FOLDERS", folders);
  }

  // Only composes the path. The "p-" keeps printers' folders apart from "log", "state" and
  // "outside" in the same temporary folder.
  std::string FolderOf(const std::string& printer) const { return temp_.Join("p-" + printer); }

  // The name is the registration name; the default is the one the roads use when no /NAME is
  // given.
  std::string DescriptorOf(const std::string& printer, const std::string& name = "Pdf To Image") {
    const char sep = platform::PathSeparator();
    return FolderOf(printer) + sep + "Plugins" + sep + name + ".ini";
  }

  // The port component's calls since the last look.
  Lines TakePortLog() {
    // The component opens the log anew for each line and appends, so the file can be read and
    // deleted between calls and comes back with the next one.
    const std::string path = temp_.Join("port.log");
    Lines lines;
    std::istringstream in(testing_support::ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    static_cast<void>(platform::DeleteOneFile(path));  // no log before the first call
    return lines;
  }

  // Only the messages' texts: a road run without an application object
  // has no caption.
  static Lines TakeMessageTexts() {
    Lines texts;
    for (const std::string& shown : TakeShownMessages()) {
      // The text lies between the first and the last '|', so a '|' within it survives: "a|b|c|d"
      // gives "b|c". With no '|' at all, npos + 1 wraps to 0 and the whole string is kept.
      const size_t first = shown.find('|');
      const size_t last = shown.rfind('|');
      texts.push_back(shown.substr(first + 1, last - first - 1));
    }
    return texts;
  }

  // The user's log since the last look, each line without its time.
  static Lines TakeLogLines() {
    const std::string path = platform::UserLogPath().value_or("");
    Lines lines;
    std::istringstream in(testing_support::ReadFileBytes(path));
    // Cuts each line after its first space, where the time ends. A line without a space stays
    // whole, since npos + 1 is 0.
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    static_cast<void>(platform::DeleteOneFile(path));  // the next line starts a new one
    return lines;
  }

  static request::PluginRequest Request(std::vector<std::string> args) {
    args.insert(args.begin(), "PexaPluginPdfToImage.exe");
    return request::parseCommandLine(args);
  }

  // /INSTALL (into C:\Jobs) or /REMOVE, with the options given added.
  static void RunRoad(bool install, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {install ? "/INSTALL" : "/REMOVE"};
    args.insert(args.end(), options.begin(), options.end());
    if (install) args.push_back("/FOLDER=C:\\Jobs");
    // A client for this run alone, so every road creates the component afresh and a "create"
    // failure shows on both roads.
    PortClient port;
    if (install) {
      InstallPlugin(port, Request(args));
    } else {
      RemovePlugin(port, Request(args));
    }
  }

  // Members are destroyed in reverse order: the log folder's scope and the host go first, while
  // the environment, the temporary folder and the registry sandbox they were set up in still
  // stand.
  testing_support::RegistrySandbox registry_;
  testing_support::TempDir temp_;
  testing_support::ScopedEnvironment env_;
  std::unique_ptr<testing_support::TestHost> host_;
  std::optional<platform::ScopedUserStateFolder> user_log_;
};

TEST_F(HostTest, InstallServesEveryQuilloraPrinterAndRemoveTakesItBack) {
  AddPrinters({{"QuillA", "Quillora"},
               {"QuillB", "QUILLORA"},
               {"Versioned", "Quillora 2.0"},
               {"Plain", "Generic Printer"}});
  const std::string expected = PluginDescriptor(platform::ExecutablePath().value_or(std::string()));
  // A longer file in the way: installing empties it first.
  fs::create_directories(FolderOf("QuillA") + platform::PathSeparator() + "Plugins");
  ASSERT_TRUE(testing_support::WriteFileBytes(DescriptorOf("QuillA"), std::string(500, 'x')));
  PortClient port;
  // The user's log, in a folder of this test's own.
  const std::string state = temp_.Join("state");
  fs::create_directories(state);
  const platform::ScopedUserStateFolder user_state(state);
  const auto log_lines = [] {
    Lines lines;
    std::istringstream in(testing_support::ReadFileBytes(platform::UserLogPath().value_or("")));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  };

  InstallPlugin(port, Request({"/INSTALL", "/FOLDER=C:\\Jobs"}));

  EXPECT_EQ(TakeMessageTexts(), Lines{}) << "success is never announced";
  EXPECT_EQ(
      log_lines(),
      Lines({"install printer=\"QuillA\": registered, " + DescriptorOf("QuillA") + " written",
             "install printer=\"QuillB\": registered, " + DescriptorOf("QuillB") + " written"}));
  EXPECT_EQ(TakePortLog(), Lines({"create", "detect", "folder QuillA", "folder QuillB"}));
  for (const char* printer : {"QuillA", "QuillB"}) {
    SCOPED_TRACE(printer);
    EXPECT_EQ(testing_support::ReadFileBytes(DescriptorOf(printer)), expected);
    EXPECT_EQ(StoredText(printer, "Pdf To Image"), "C:\\Jobs");
  }
  for (const char* printer : {"Versioned", "Plain"}) {
    SCOPED_TRACE(printer);
    EXPECT_FALSE(fs::exists(FolderOf(printer) + platform::PathSeparator() + "Plugins"));
    EXPECT_EQ(StoredText(printer, "Pdf To Image"), "");
  }
  EXPECT_EQ(expected.substr(0, 36), "[Params]\r\nDescription=Pdf To Image\r\n");

  port.Release();
  EXPECT_EQ(TakePortLog(), Lines{"release"});
  RemovePlugin(port, Request({"/REMOVE"}));
  EXPECT_EQ(TakeMessageTexts(), Lines{});
  EXPECT_EQ(TakePortLog(), Lines({"create", "detect", "detect", "folder QuillA", "folder QuillB"}));
  for (const char* printer : {"QuillA", "QuillB"}) {
    SCOPED_TRACE(printer);
    EXPECT_FALSE(fs::exists(DescriptorOf(printer)));
    EXPECT_TRUE(fs::is_directory(FolderOf(printer) + platform::PathSeparator() + "Plugins"));
    EXPECT_FALSE(StoredText(printer, "Pdf To Image") == "C:\\Jobs");
  }
  const Lines logged = log_lines();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[2], "remove printer=\"QuillA\": removed " + DescriptorOf("QuillA"));
  EXPECT_EQ(logged[3], "remove printer=\"QuillB\": removed " + DescriptorOf("QuillB"));
}

TEST_F(HostTest, ARegistrationNameNamesTheFileAndTheValueOnly) {
  AddPrinters({{"QuillA", "Quillora"}});
  PortClient port;
  InstallPlugin(port, Request({"/INSTALL", "/NAME=Scan", "/FOLDER=D:\\In"}));
  const std::string descriptor = testing_support::ReadFileBytes(DescriptorOf("QuillA", "Scan"));
  EXPECT_NE(descriptor.find("\r\nDescription=Pdf To Image\r\n"), std::string::npos);
  EXPECT_EQ(StoredText("QuillA", "Scan"), "D:\\In");
  EXPECT_FALSE(fs::exists(DescriptorOf("QuillA")));
}

// How the component answers for QuillA, from the printer's own folder, a
// folder that is not there, and the separator.
struct FolderAnswer {
  const char* name;
  std::string (*answer)(const std::string& folder, const std::string& missing,
                        const std::string& sep);
  bool descriptor;
  bool value;
};

void PrintTo(const FolderAnswer& c, std::ostream* os) { *os << c.name; }

const FolderAnswer kFolderAnswers[] = {
    {"trailing separators go",
     [](const std::string& folder, const std::string&, const std::string& sep) {
       return folder + sep + sep;
     },
     true, true},
    {"separators alone are no folder",
     [](const std::string&, const std::string&, const std::string& sep) { return sep + sep + sep; },
     false, false},
    {"an empty answer",
     [](const std::string&, const std::string&, const std::string&) { return std::string(); },
     false, false},
    {"a folder that does not exist still gets its value",
     [](const std::string&, const std::string& missing, const std::string&) { return missing; },
     false, true},
};
class FolderAnswerTest : public HostTest, public testing::WithParamInterface<FolderAnswer> {};

TEST_P(FolderAnswerTest, FoldersAreTakenAsTheComponentAnswersThem) {
  AddPrinters({{"QuillA", "Quillora"}});
  const FolderAnswer& c = GetParam();
  const std::string missing = temp_.Join("missing");
  env_.Set(
      "PEXA_TEST_PORT_FOLDERS",
      "QuillA=" + c.answer(FolderOf("QuillA"), missing, std::string(1, platform::PathSeparator())));
  PortClient port;
  InstallPlugin(port, Request({"/INSTALL", "/FOLDER=C:\\Jobs"}));
  EXPECT_EQ(TakeMessageTexts(), Lines{});
  EXPECT_EQ(fs::exists(DescriptorOf("QuillA")), c.descriptor);
  EXPECT_EQ(StoredText("QuillA", "Pdf To Image") == "C:\\Jobs", c.value);
  EXPECT_FALSE(fs::exists(missing));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderAnswerTest, testing::ValuesIn(kFolderAnswers),
                         testing_support::ByCaseName());

struct ComponentFailure {
  const char* name;
  std::map<std::string, std::string> knobs;
  Lines install_messages;
  Lines remove_messages;
};

void PrintTo(const ComponentFailure& c, std::ostream* os) { *os << c.name; }

const ComponentFailure kComponentFailures[] = {
    {"no component",
     {{"PEXA_TEST_PORT_FAIL", "create"}},
     {"Cannot load PexaPort"},
     {"Cannot load PexaPort"}},
    {"printers cannot be served",
     {{"PEXA_TEST_PORT_DETECT", "0"}},
     {kDetectFailed},
     {kDetectFailed}},
    {"the detection fails",
     {{"PEXA_TEST_PORT_FAIL", "detect"}},
     {"test port: detect failed"},
     {"test port: detect failed"}},
    {"a folder cannot be had",
     {{"PEXA_TEST_PORT_FAIL", "folder"}},
     {"test port: folder failed"},
     {"test port: folder failed"}},
    {"the detection answers no number", {{"PEXA_TEST_PORT_WRONG", "detect"}}, {"<any>"}, {"<any>"}},
};
class ComponentFailureTest : public HostTest,
                             public testing::WithParamInterface<ComponentFailure> {};

TEST_P(ComponentFailureTest, EachFailureOfTheComponentIsOneMessageAndTouchesNothing) {
  AddPrinters({{"QuillA", "Quillora"}, {"QuillB", "Quillora"}});
  const ComponentFailure& c = GetParam();
  testing_support::ScopedEnvironment knobs;
  for (const auto& [name, value] : c.knobs) knobs.Set(name.c_str(), value);
  for (bool install : {true, false}) {
    RunRoad(install);
    const Lines shown = TakeMessageTexts();
    const Lines& expected = install ? c.install_messages : c.remove_messages;
    ASSERT_EQ(shown.size(), 1u) << (install ? "install" : "remove");
    if (expected[0] != "<any>") {
      EXPECT_EQ(shown[0], expected[0]);
    }
    // The road ended at the first failure: no printer got anything.
    EXPECT_FALSE(fs::exists(DescriptorOf("QuillA")));
    EXPECT_EQ(StoredText("QuillA", "Pdf To Image"), "");
    EXPECT_EQ(StoredText("QuillB", "Pdf To Image"), "");
  }
  const Lines log = TakePortLog();
  const auto count = [&log](const std::string& call) {
    return std::count(log.begin(), log.end(), call);
  };
  EXPECT_EQ(count("folder QuillB"), 0) << "a failing folder call ends the road";
  if (c.knobs.count("PEXA_TEST_PORT_DETECT") != 0) {
    EXPECT_EQ(count("detect"), 3) << "once on install, twice on remove";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentFailureTest, testing::ValuesIn(kComponentFailures),
                         testing_support::ByCaseName());

// The descriptor cannot be written (a link to a full device stands in its
// place, and is refused): the printer gets one message, no value, and the
// next printer is still served.
TEST_F(HostTest, AFailedWriteIsOneMessageForThatPrinterOnly) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
  AddPrinters({{"QuillA", "Quillora"}, {"QuillB", "Quillora"}});
  fs::create_directories(FolderOf("QuillA") + "/Plugins");
  fs::create_symlink("/dev/full", DescriptorOf("QuillA"));
  PortClient port;
  InstallPlugin(port, Request({"/INSTALL", "/FOLDER=C:\\Jobs"}));
  const Lines shown = TakeMessageTexts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Failed: QuillA - ", 0), 0u) << shown[0];
  EXPECT_GT(shown[0].size(), std::string("Failed: QuillA - ").size());
  EXPECT_EQ(StoredText("QuillA", "Pdf To Image"), "");
  EXPECT_EQ(StoredText("QuillB", "Pdf To Image"), "C:\\Jobs");
  EXPECT_TRUE(fs::exists(DescriptorOf("QuillB")));
}

// What may stand at the descriptor's name, or at the Plugins folder's, in a
// folder that others can write to. Neither road follows a link, opens a
// FIFO or device for writing, or deletes anything but a plain file: the
// printer gets one line in the log (and on /INSTALL one message; /REMOVE
// runs unattended and shows nothing), no value is written or deleted,
// whatever the link points at keeps its content, and every run ends.
enum class InTheWay { kLinkToFile, kLinkToDevice, kFifo, kFolder, kPluginsLink, kPluginsFile };

struct InTheWayCase {
  const char* name;
  InTheWay kind;
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

const InTheWayCase kInTheWay[] = {
    {"a link to a file outside Plugins", InTheWay::kLinkToFile},
    {"a link to a device", InTheWay::kLinkToDevice},
    {"a FIFO", InTheWay::kFifo},
    {"a folder", InTheWay::kFolder},
    {"Plugins is a link to a folder outside", InTheWay::kPluginsLink},
    {"Plugins is a file", InTheWay::kPluginsFile},
};
class InTheWayTest : public HostTest, public testing::WithParamInterface<InTheWayCase> {};

TEST_P(InTheWayTest, WhatStandsInTheDescriptorsPlaceIsLeftAsItIs) {
  AddPrinters({{"QuillA", "Quillora"}, {"QuillB", "Quillora"}});
  const InTheWay kind = GetParam().kind;
  const bool plugins_in_the_way = kind == InTheWay::kPluginsLink || kind == InTheWay::kPluginsFile;
  const std::string sep(1, platform::PathSeparator());
  const std::string plugins = FolderOf("QuillA") + sep + "Plugins";
  const std::string outside = temp_.Join("outside");
  const std::string outside_file = outside + sep + "Pdf To Image.ini";
  fs::create_directories(outside);
  ASSERT_TRUE(testing_support::WriteFileBytes(outside_file, "keep"));
  if (!plugins_in_the_way) fs::create_directories(plugins);
  std::error_code made;
  switch (kind) {
    case InTheWay::kLinkToFile:
      fs::create_symlink(outside_file, DescriptorOf("QuillA"), made);
      break;
    case InTheWay::kLinkToDevice:
      if (fs::exists("/dev/null")) {
        fs::create_symlink("/dev/null", DescriptorOf("QuillA"), made);
      } else {
        made = std::make_error_code(std::errc::no_such_device);
      }
      break;
    case InTheWay::kFifo:
#if defined(_WIN32)
      made = std::make_error_code(std::errc::not_supported);
#else
      if (mkfifo(DescriptorOf("QuillA").c_str(), 0666) != 0) {
        made = std::error_code(errno, std::generic_category());
      }
#endif
      break;
    case InTheWay::kFolder:
      fs::create_directories(DescriptorOf("QuillA"), made);
      break;
    case InTheWay::kPluginsLink:
      fs::create_directory_symlink(outside, plugins, made);
      break;
    case InTheWay::kPluginsFile:
      if (!testing_support::WriteFileBytes(plugins, "keep")) {
        made = std::make_error_code(std::errc::io_error);
      }
      break;
  }
  // Wine makes no links of its own and has no FIFOs.
  if (made) GTEST_SKIP() << made.message();
  for (bool install : {true, false}) {
    SCOPED_TRACE(install ? "install" : "remove");
    ASSERT_TRUE(settings::DeleteSettingValue("QuillB", "Pdf To Image"));
    if (install) {
      ASSERT_TRUE(settings::DeleteSettingValue("QuillA", "Pdf To Image"));
    } else {
      ASSERT_TRUE(settings::WriteSettingText("QuillA", "Pdf To Image", "C:\\Kept"));
      ASSERT_TRUE(settings::WriteSettingText("QuillB", "Pdf To Image", "C:\\Jobs"));
    }
    TakeLogLines();
    RunRoad(install);
    const Lines shown = TakeMessageTexts();
    if (install) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].rfind("Failed: QuillA - ", 0), 0u) << shown[0];
      EXPECT_NE(shown[0].find("left as it is"), std::string::npos) << shown[0];
    } else {
      EXPECT_EQ(shown, Lines{});
    }
    const Lines logged = TakeLogLines();
    ASSERT_EQ(logged.size(), 2u);
    const std::string failed =
        std::string(install ? "install" : "remove") + " printer=\"QuillA\": failed: ";
    EXPECT_EQ(logged[0].rfind(failed, 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("left as it is"), std::string::npos) << logged[0];
    EXPECT_EQ(StoredText("QuillA", "Pdf To Image"), install ? "" : "C:\\Kept");
    EXPECT_EQ(testing_support::ReadFileBytes(outside_file), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(
        fs::exists(fs::symlink_status(plugins_in_the_way ? plugins : DescriptorOf("QuillA"))));
    // The next printer is served as ever.
    EXPECT_EQ(fs::exists(DescriptorOf("QuillB")), install);
    EXPECT_EQ(StoredText("QuillB", "Pdf To Image"), install ? "C:\\Jobs" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InTheWayTest, testing::ValuesIn(kInTheWay),
                         testing_support::ByCaseName());

// A registration name names one file in Plugins: one that would reach past
// it, or make no name, is refused for each printer with one line in the
// log, and on /INSTALL one message; no file is written or deleted, no
// value written or deleted.
struct LeavingName {
  const char* name;
  const char* registration;
  // Where the descriptor would land, below the printer's folder, in "/"
  // steps; made beforehand.
  const char* would_be;
  bool backslash_steps;  // only where "\\" is a separator
};

void PrintTo(const LeavingName& c, std::ostream* os) { *os << c.name; }

const LeavingName kLeavingNames[] = {
    {"a step up", "../x", "x.ini", false},
    {"a step down", "a/b", "Plugins/a/b.ini", false},
    {"the folder above", "..", "Plugins/...ini", false},
    {"a step down by backslash", "a\\b", "Plugins/a/b.ini", true},
    {"a step up by backslash", "..\\x", "x.ini", true},
    {"a stream of another file", "x:y", "Plugins/x", true},
};
class LeavingNameTest : public HostTest, public testing::WithParamInterface<LeavingName> {};

TEST_P(LeavingNameTest, ANameThatLeavesThePluginsFolderIsRefused) {
  const LeavingName& c = GetParam();
  if (c.backslash_steps && platform::PathSeparator() != '\\') {
    GTEST_SKIP() << "\\ is no separator here";
  }
  AddPrinters({{"QuillA", "Quillora"}});
  const std::string sep(1, platform::PathSeparator());
  const std::string plugins = FolderOf("QuillA") + sep + "Plugins";
  std::string would_be = FolderOf("QuillA") + sep + c.would_be;
  std::replace(would_be.begin(), would_be.end(), '/', platform::PathSeparator());
  fs::create_directories(plugins + sep + "a");
  ASSERT_TRUE(testing_support::WriteFileBytes(would_be, "keep"));
  for (bool install : {true, false}) {
    SCOPED_TRACE(install ? "install" : "remove");
    if (!install) {
      ASSERT_TRUE(settings::WriteSettingText("QuillA", c.registration, "C:\\Kept"));
    }
    TakeLogLines();
    RunRoad(install, {std::string("/NAME=") + c.registration});
    const std::string reason =
        std::string("the registration name \"") + c.registration + "\" is not a plain file name";
    EXPECT_EQ(TakeMessageTexts(), install ? Lines{"Failed: QuillA - " + reason} : Lines{});
    EXPECT_EQ(TakeLogLines(), Lines{std::string(install ? "install" : "remove") +
                                    " printer=\"QuillA\": failed: " + reason});
    EXPECT_EQ(testing_support::ReadFileBytes(would_be), "keep");
    EXPECT_EQ(StoredText("QuillA", c.registration), install ? "" : "C:\\Kept");
    ASSERT_TRUE(settings::DeleteSettingValue("QuillA", c.registration));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeavingNameTest, testing::ValuesIn(kLeavingNames),
                         testing_support::ByCaseName());

// In the C locale a printer's folder that is not ASCII is taken as UTF-8,
// as the system's tools take it: the printer is served whole, descriptor
// and value, rather than left without its descriptor.
TEST_F(HostTest, TheCLocaleTakesAFolderThatIsNotAsciiAsUtf8) {
  if (platform::PathSeparator() == '\\') GTEST_SKIP() << "the C locale is a POSIX matter";
  AddPrinters({{"QuillA", "Quillora"}});
  const std::string folder = temp_.Join(
      "Dr\xC3\xBC"
      "cker-\xE6\x96\x87");
  fs::create_directories(folder);
  env_.Set("PEXA_TEST_PORT_FOLDERS", "QuillA=" + folder);
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  PortClient port;
  InstallPlugin(port, Request({"/INSTALL", "/FOLDER=C:\\Jobs"}));
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_EQ(TakeMessageTexts(), Lines{});
  EXPECT_TRUE(fs::exists(folder + "/Plugins/Pdf To Image.ini"));
  EXPECT_EQ(StoredText("QuillA", "Pdf To Image"), "C:\\Jobs");
}

// The spooler lists a printer whose name the code page cannot hold with a
// mark, never as its look-alike: it is refused, with its own message, and
// the printer whose name the look-alike is is served once, as itself.
TEST_F(HostTest, APrinterNamedOutsideTheCodePageIsRefusedNotTakenForItsLookAlike) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "names are a code page's matter there";
  const std::string outside =
      "\xc5\x9a"
      "ciana";  // Ściana
  if (testing_support::InCodePage(outside)) GTEST_SKIP() << "this code page holds the name";
  ASSERT_TRUE(host_->InstallPrinterUtf8(outside, "Quillora"));
  AddPrinters({{"Sciana", "Quillora"}});
  RunRoad(true);
  const Lines shown = TakeMessageTexts();
  ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
  EXPECT_EQ(shown[0],
            "Failed: ?ciana - the printer's name has characters that this system's "
            "code page cannot hold");
  EXPECT_TRUE(fs::exists(DescriptorOf("Sciana")));
  size_t served = 0;
  for (const std::string& call : TakePortLog()) served += call.find("Sciana") != std::string::npos;
  EXPECT_EQ(served, 1u) << "Sciana asked for once";
}

TEST_F(HostTest, RemoveWithoutADescriptorKeepsTheValue) {
  AddPrinters({{"QuillA", "Quillora"}});
  ASSERT_TRUE(settings::WriteSettingText("QuillA", "Pdf To Image", "C:\\Jobs"));
  PortClient port;
  RemovePlugin(port, Request({"/REMOVE"}));
  EXPECT_EQ(TakeMessageTexts(), Lines{});
  EXPECT_EQ(StoredText("QuillA", "Pdf To Image"), "C:\\Jobs");
}

// Through the whole program: the component lives to the end of the run and
// is released once, by the application's exit step.
TEST_F(HostTest, TheApplicationReleasesTheComponentOnceAtTheEnd) {
  AddPrinters({{"QuillA", "Quillora"}});
  platform::StopOle();  // the run starts OLE itself
  CPexaPluginTiffGr4App app;
  platform::RunApplication(app, {"PexaPluginPdfToImage.exe", "/INSTALL"});
  const Lines log = TakePortLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "release");
  EXPECT_EQ(std::count(log.begin(), log.end(), "release"), 1);
  EXPECT_TRUE(fs::exists(DescriptorOf("QuillA")));
  ASSERT_TRUE(platform::StartOle());
  std::vector<std::string> names = {"kept"};
  PortClient lister;
  EXPECT_EQ(ListHostPrintersForRoad(lister, names), std::optional<size_t>(0))
      << "no component created: 0 at once";
  EXPECT_EQ(names, Lines{"kept"});
  EXPECT_EQ(TakeMessageTexts(), Lines{});
}

}  // namespace

}  // namespace host

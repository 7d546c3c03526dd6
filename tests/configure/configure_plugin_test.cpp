// SPDX-License-Identifier: AGPL-3.0-or-later
// The configuration dialog in its real toolkit, driven as a person would
// while its modal loop runs: Wine's dialog manager with the null display
// driver, or Qt's offscreen platform.
#include "configure/configure_plugin.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configure/configure_rules.h"
#include "platform/core/code_page.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/shell_items.h"
#include "platform/ui/ui_startup.h"
#include "res/dialog_102.h"
#include "settings/settings_store.h"
#include "support/message_sink.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace configure {

namespace {

// What another reader of the store finds in the printer's plug-in key.
std::string StoredText(const std::string& printer, const std::string& value) {
  return testing_support::StoredUserText(settings::SettingsKeyPath(printer), value);
}
uint32_t StoredNumber(const std::string& printer, const std::string& value) {
  return testing_support::StoredUserNumber(settings::SettingsKeyPath(printer), value);
}

constexpr int kBox = IDC_USE_OTHER_FOLDER;
constexpr int kField = IDC_OTHER_FOLDER;
constexpr int kBrowse = IDC_BROWSE;
constexpr char kCaption[] = DLG102_CAPTION;

// What the dialog showed when it opened.
struct Shown {
  std::string caption;
  bool checked = false;
  std::string field;
  bool field_enabled = false;
  bool browse_enabled = false;
};

class ConfigureTest : public testing::Test {
 protected:
  void SetUp() override {
    // Qt draws nowhere and needs no display here; Windows ignores it.
    env_.Set("QT_QPA_PLATFORM", "offscreen");
  }

  // Runs the /CONFIG road for `printer`; `act` drives the dialog and must
  // close it. Returns what it showed first.
  Shown Configure(const std::string& printer,
                  const std::function<void(platform::ModalDialog&)>& act,
                  bool expect_dialog = true) {
    Shown shown;
    bool ran = false;
    const platform::ModalDialog::ScopedTestStep step([&](platform::ModalDialog& dialog) {
      ran = true;
      shown.caption = dialog.CaptionForTesting();
      shown.checked = dialog.IsCheckedForTesting(kBox);
      shown.field = dialog.TextForTesting(kField);
      shown.field_enabled = dialog.IsEnabledForTesting(kField);
      shown.browse_enabled = dialog.IsEnabledForTesting(kBrowse);
      act(dialog);
    });
    request::PluginRequest request;
    request.configure = true;
    request.printer = printer;
    ConfigurePlugin(request);
    EXPECT_EQ(ran, expect_dialog) << (expect_dialog ? "the dialog never showed" : "it showed");
    return shown;
  }

  testing_support::RegistrySandbox registry_;
  testing_support::ScopedEnvironment env_;
};

TEST_F(ConfigureTest, OpensWithTheStoredSettingsAndTheEnablingRule) {
  struct Case {
    const char* name;
    bool stored;
    bool use_other;
    const char* folder;
  };
  const Case cases[] = {
      {"a printer without settings", false, false, ""},
      {"stored true with a folder", true, true, "/srv/scans"},
      {"stored false with a folder", true, false, "/srv/scans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      ASSERT_TRUE(settings::SavePluginSettings("Office", {c.use_other, c.folder}));
    }
    const Shown shown = Configure(
        "Office", [](platform::ModalDialog& dialog) { dialog.ClickForTesting(platform::kIdOk); });
    EXPECT_EQ(shown.caption, std::string(kCaption) + " - Office");
    EXPECT_EQ(shown.checked, c.use_other);
    EXPECT_EQ(shown.field, c.folder);
    EXPECT_EQ(shown.field_enabled, c.use_other);
    EXPECT_EQ(shown.browse_enabled, c.use_other);
    // OK writes back exactly what it showed.
    const settings::PluginSettings saved = settings::ReadPluginSettings("Office").value();
    EXPECT_EQ(saved.useOtherFolder, c.use_other);
    EXPECT_EQ(saved.otherFolder, c.folder);
    EXPECT_EQ(StoredNumber("Office", settings::kUseOtherFolderValue), c.use_other ? 1u : 0u);
  }
}

TEST_F(ConfigureTest, TheBoxTogglesTheFieldAndKeepsItsText) {
  ASSERT_TRUE(settings::SavePluginSettings("Office", {false, "/srv/kept"}));
  Configure("Office", [](platform::ModalDialog& dialog) {
    dialog.ClickForTesting(kBox);
    EXPECT_TRUE(dialog.IsCheckedForTesting(kBox));
    EXPECT_TRUE(dialog.IsEnabledForTesting(kField));
    EXPECT_TRUE(dialog.IsEnabledForTesting(kBrowse));
    dialog.ClickForTesting(kBox);
    EXPECT_FALSE(dialog.IsEnabledForTesting(kField));
    EXPECT_FALSE(dialog.IsEnabledForTesting(kBrowse));
    EXPECT_EQ(dialog.TextForTesting(kField), "/srv/kept");
    dialog.ClickForTesting(platform::kIdCancel);
  });
}

// OK and Enter save what the controls hold, unchecked; every other way out
// saves nothing.
TEST_F(ConfigureTest, OnlyOkSavesAndItSavesWhatTheControlsHold) {
  using Close = std::function<void(platform::ModalDialog&)>;
  struct Case {
    const char* name;
    Close close;
    bool saves;
  };
  const Case cases[] = {
      {"OK", [](platform::ModalDialog& d) { d.ClickForTesting(platform::kIdOk); }, true},
      {"Enter", [](platform::ModalDialog& d) { d.PressEnterForTesting(); }, true},
      {"Cancel", [](platform::ModalDialog& d) { d.ClickForTesting(platform::kIdCancel); }, false},
      {"Esc", [](platform::ModalDialog& d) { d.PressEscapeForTesting(); }, false},
      {"the close box", [](platform::ModalDialog& d) { d.CloseForTesting(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings::SavePluginSettings("Office", {false, "/srv/before"}));
    Configure("Office", [&c](platform::ModalDialog& dialog) {
      dialog.ClickForTesting(kBox);
      dialog.TypeForTesting(kField, "");  // checked with an empty field: taken as it is
      c.close(dialog);
    });
    const settings::PluginSettings saved = settings::ReadPluginSettings("Office").value();
    EXPECT_EQ(saved.useOtherFolder, c.saves);
    EXPECT_EQ(saved.otherFolder, c.saves ? "" : "/srv/before");
  }
}

// A store that cannot be read shows no dialog, whose defaults OK would
// write over what is stored: one message says so, with the system's
// reason. One that can be read but not written (a folder reads as an empty
// store): OK closes the dialog as always, and one message says that
// nothing was saved. Nothing changes.
TEST_F(ConfigureTest, AStoreThatCannotBeReadOrWrittenSaysSoAndChangesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "the redirected registry cannot be spoiled or held from here";
#else
  namespace fs = std::filesystem;
  const std::string hive = registry_.folder() + "/hkcu.db";
  // Another process that holds the store: "EXCLUSIVE" keeps readers out,
  // "IMMEDIATE" only other writers. Ended by the returned function.
  const auto hold = [&hive](const char* how) -> std::function<void()> {
    int ready[2];
    if (pipe(ready) != 0) return [] {};
    const pid_t holder = fork();
    if (holder == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(hive.c_str(), &db);
      sqlite3_exec(db, (std::string("BEGIN ") + how + ";").c_str(), nullptr, nullptr, nullptr);
      if (write(ready[1], "g", 1) != 1) _exit(3);
      pause();
      _exit(0);
    }
    char go = 0;
    EXPECT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return [holder] {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    };
  };
  struct Case {
    const char* name;
    std::function<std::function<void()>()> spoil;  // returns what ends it
    const char* message;
    const char* field;  // shown where the dialog opens
  };
  const std::string kRead = "The settings could not be read: ";
  const std::string kSaved = "The settings could not be saved: ";
  const Case cases[] = {
      {"the store is a folder",
       [&] {
         fs::remove_all(hive);
         fs::create_directory(hive);
         return std::function<void()>([] {});
       },
       "saved", ""},
      {"the store is no database",
       [&] {
         fs::remove_all(hive);
         EXPECT_TRUE(testing_support::WriteFileBytes(hive, std::string(4096, 'x')));
         return std::function<void()>([] {});
       },
       "read", ""},
      {"another process holds it past the wait", [&] { return hold("EXCLUSIVE"); }, "read", ""},
      {"another process is writing it", [&] { return hold("IMMEDIATE"); }, "saved", "/srv/stored"},
  };
  static_cast<void>(testing_support::TakeShownMessages());  // none of this test's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hive);
    ASSERT_TRUE(settings::SavePluginSettings("Office", {true, "/srv/stored"}));
    const std::function<void()> release = c.spoil();
    const std::string before = fs::is_directory(hive) ? "" : testing_support::ReadFileBytes(hive);
    const bool readable = std::string(c.message) == "saved";
    const Shown shown = Configure(
        "Office",
        [](platform::ModalDialog& dialog) {
          dialog.ClickForTesting(kBox);
          dialog.TypeForTesting(kField, "/srv/new");
          dialog.ClickForTesting(platform::kIdOk);
        },
        readable);
    if (readable) {
      EXPECT_EQ(shown.field, c.field);
    }
    const std::vector<std::string> messages = testing_support::TakeShownMessages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& prefix = readable ? kSaved : kRead;
    const size_t text = messages[0].find('|') + 1;
    EXPECT_EQ(messages[0].compare(text, prefix.size(), prefix), 0) << messages[0];
    EXPECT_GT(messages[0].find('|', text), text + prefix.size()) << "the reason follows";
    release();
    if (fs::is_directory(hive)) {
      EXPECT_TRUE(fs::is_empty(hive));
    } else {
      EXPECT_EQ(testing_support::ReadFileBytes(hive), before);
    }
  }
  fs::remove_all(hive);
#endif
}

// A printer's name that reached us with a character the code page cannot
// hold names the key of every such printer: no dialog, whose OK would
// write there, only the message that the settings cannot be read.
TEST_F(ConfigureTest, APrinterNamedOutsideTheCodePageOpensNoDialogAndWritesNothing) {
  if (!platform::LostInCodePage("Sk?ad")) GTEST_SKIP() << "this system's names lose nothing";
  static_cast<void>(testing_support::TakeShownMessages());
  Configure(
      "Sk?ad", [](platform::ModalDialog& dialog) { dialog.ClickForTesting(platform::kIdOk); },
      false);
  const std::vector<std::string> messages = testing_support::TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("|The settings could not be read: "), std::string::npos)
      << messages[0];
  EXPECT_FALSE(platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser,
                                           "Software\\Corvane\\Quillora\\PdfToImagePlugin\\Sk?ad"))
      << "a key for the look-alike was made";
}

// A folder typed with a character the code page cannot hold is never
// saved as its look-alike (C:\outL for C:\out\u0141): OK saves nothing and
// says so.
TEST_F(ConfigureTest, AFolderTheCodePageCannotHoldIsNotSaved) {
  const std::string typed = "C:\\out\xc5\x81";  // C:\outŁ
  if (testing_support::InCodePage(typed)) GTEST_SKIP() << "this system's text holds it";
  ASSERT_TRUE(settings::SavePluginSettings("Office", {false, "C:\\before"}));
  static_cast<void>(testing_support::TakeShownMessages());
  Configure("Office", [&typed](platform::ModalDialog& dialog) {
    dialog.ClickForTesting(kBox);
    dialog.TypeUtf8ForTesting(kField, typed);
    dialog.ClickForTesting(platform::kIdOk);
  });
  const std::vector<std::string> messages = testing_support::TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("|The settings could not be saved: "), std::string::npos)
      << messages[0];
  const settings::PluginSettings stored = settings::ReadPluginSettings("Office").value();
  EXPECT_FALSE(stored.useOtherFolder);
  EXPECT_EQ(stored.otherFolder, "C:\\before");
}

TEST_F(ConfigureTest, AnEmptyPrinterKeepsTheCaptionAndItsOwnKey) {
  const Shown shown = Configure("", [](platform::ModalDialog& dialog) {
    dialog.ClickForTesting(kBox);
    dialog.TypeForTesting(kField, "/srv/unnamed");
    dialog.ClickForTesting(platform::kIdOk);
  });
  EXPECT_EQ(shown.caption, kCaption);
  EXPECT_EQ(settings::ReadPluginSettings("").value().otherFolder, "/srv/unnamed");
}

// A folder too long for the store's 256-byte read is written, and the next
// opening shows an empty field with the box as stored.
TEST_F(ConfigureTest, AFolderOf256CharactersIsWrittenButNotReadBack) {
  const std::string long_folder(256, 'f');
  Configure("Office", [&long_folder](platform::ModalDialog& dialog) {
    dialog.ClickForTesting(kBox);
    dialog.TypeForTesting(kField, long_folder);
    dialog.ClickForTesting(platform::kIdOk);
  });
  EXPECT_EQ(StoredNumber("Office", settings::kUseOtherFolderValue), 1u);
  const Shown shown = Configure(
      "Office", [](platform::ModalDialog& dialog) { dialog.ClickForTesting(platform::kIdCancel); });
  EXPECT_TRUE(shown.checked);
  EXPECT_EQ(shown.field, "");
}

// "..." through the real browser: a chosen folder replaces the field's text
// (even when the box was cleared, which it leaves alone); cancelling keeps it.
TEST_F(ConfigureTest, TheBrowserReplacesTheFieldOrLeavesIt) {
  testing_support::TempDir chosen_folder;
  struct Case {
    const char* name;
    std::string answer;  // "" cancels
    std::string field;
  };
  const Case cases[] = {
      {"a folder chosen", chosen_folder.path(), chosen_folder.path()},
      {"cancelled", "", "/srv/typed"},
  };
  ASSERT_TRUE(platform::StartOle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::ScopedFolderBrowserStep answer(
        [&c](void* browser) { platform::AnswerFolderBrowserForTesting(browser, c.answer); });
    Configure("Office", [&c](platform::ModalDialog& dialog) {
      dialog.ClickForTesting(kBox);
      dialog.TypeForTesting(kField, "/srv/typed");
      dialog.ClickForTesting(kBrowse);
      const std::string field = dialog.TextForTesting(kField);
      if (c.answer.empty() || platform::PathSeparator() == '/') {
        EXPECT_EQ(field, c.field);
      } else {
        // Wine's browser keeps its first selection (the desktop folder)
        // whatever it is told: a chosen folder all the same.
        EXPECT_NE(field, "/srv/typed");
        EXPECT_TRUE(platform::PathExists(field)) << field;
      }
      EXPECT_TRUE(dialog.IsCheckedForTesting(kBox));
      dialog.ClickForTesting(platform::kIdCancel);
    });
  }
  platform::StopOle();
}

// The stored folder's value as the store holds it: type and bytes.
std::optional<platform::RegistryValue> StoredFolder(const std::string& printer) {
  const auto key = platform::RegistryKey::Open(platform::RegistryRoot::kCurrentUser,
                                               settings::SettingsKeyPath(printer));
  if (!key) return std::nullopt;
  for (auto& value : key->Values()) {
    if (value.name == settings::kOtherFolderValue) return value;
  }
  return std::nullopt;
}

// The stored folder changes only when the user changes the field: bytes
// that are no text in the locale (Latin-1 "Caf\xe9" in a UTF-8 one) come
// back from the toolkit altered, and must not be written back so.
TEST_F(ConfigureTest, OkKeepsTheStoredFolderBytesUnlessTheFieldWasChanged) {
  const std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");  // Windows keeps its ANSI code page
  testing_support::TempDir chosen_folder;
  using Act = std::function<void(platform::ModalDialog&)>;
  struct Case {
    const char* name;
    Act act;                         // before OK
    std::optional<std::string> now;  // the new folder, or none: the bytes stay
    bool use_other;
  };
  const auto browse = [](const std::string& answer) {
    return [answer](platform::ModalDialog& d) {
      const platform::ScopedFolderBrowserStep step(
          [answer](void* browser) { platform::AnswerFolderBrowserForTesting(browser, answer); });
      d.ClickForTesting(kBrowse);
    };
  };
  const Case cases[] = {
      {"nothing touched", [](platform::ModalDialog&) {}, std::nullopt, true},
      {"the box cleared", [](platform::ModalDialog& d) { d.ClickForTesting(kBox); }, std::nullopt,
       false},
      {"the browser cancelled", browse(""), std::nullopt, true},
      {"typed", [](platform::ModalDialog& d) { d.TypeForTesting(kField, "/srv/new"); }, "/srv/new",
       true},
      {"typed, then the browser cancelled",
       [&browse](platform::ModalDialog& d) {
         d.TypeForTesting(kField, "/srv/typed");
         browse("")(d);
       },
       "/srv/typed", true},
  };
  ASSERT_TRUE(platform::StartOle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings::SavePluginSettings("Office", {true, "Caf\xe9"}));
    const auto before = StoredFolder("Office");
    ASSERT_TRUE(before);
    Configure("Office", [&c](platform::ModalDialog& dialog) {
      c.act(dialog);
      dialog.ClickForTesting(platform::kIdOk);
    });
    const auto after = StoredFolder("Office");
    ASSERT_TRUE(after);
    if (c.now) {
      EXPECT_EQ(StoredText("Office", settings::kOtherFolderValue), *c.now);
    } else {
      EXPECT_EQ(after->type, before->type);
      EXPECT_EQ(after->data, before->data);
    }
    EXPECT_EQ(StoredNumber("Office", settings::kUseOtherFolderValue), c.use_other ? 1u : 0u);
  }

  // A folder chosen through "..." is the user's change too.
  ASSERT_TRUE(settings::SavePluginSettings("Office", {true, "Caf\xe9"}));
  Configure("Office", [&](platform::ModalDialog& dialog) {
    browse(chosen_folder.path())(dialog);
    dialog.ClickForTesting(platform::kIdOk);
  });
  const std::string chosen = StoredText("Office", settings::kOtherFolderValue);
  EXPECT_NE(chosen, "Caf\xe9");
  if (platform::PathSeparator() == '/') {
    EXPECT_EQ(chosen, chosen_folder.path());
  }
  platform::StopOle();
  std::setlocale(LC_CTYPE, old_locale.c_str());
}

TEST(ConfigureRules, CaptionAndBrowseResult) {
  EXPECT_EQ(DialogCaption(kCaption, ""), kCaption);
  EXPECT_EQ(DialogCaption(kCaption, "Office"), "PexaPlugin PdfToImage - Office");
  EXPECT_EQ(FieldAfterBrowse("/old", ""), "/old") << "a cancelled browser keeps the text";
  EXPECT_EQ(FieldAfterBrowse("/old", "/new"), "/new");
  EXPECT_EQ(FieldAfterBrowse("", "/new"), "/new");
  EXPECT_FALSE(FieldEditedAfterBrowse(false, "")) << "a cancelled browser changes nothing";
  EXPECT_TRUE(FieldEditedAfterBrowse(false, "/new"));
  EXPECT_TRUE(FieldEditedAfterBrowse(true, "")) << "typing before it still counts";
}

}  // namespace

}  // namespace configure

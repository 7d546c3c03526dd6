// SPDX-License-Identifier: AGPL-3.0-or-later
#include "request/plugin_request.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "support/test_support.h"

namespace request {

namespace {

using Files = std::vector<std::string>;

// Puts a program path in front of the options, as parseCommandLine takes the whole argument list
// with the program first; Parse({"/QUIET"}) hands over two entries. The vector is taken by value,
// so the insertion stays in here.
PluginRequest Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "C:\\Program Files\\Pexa\\PexaPluginPdfToImage.exe");
  return parseCommandLine(args);
}

TEST(ParseCommandLine, ProgramPathAloneGivesTheEmptyConversionRequest) {
  const PluginRequest r = Parse({});
  // The request holds no mode of its own: selectRunMode derives it from the flags, and Convert is
  // what remains when no flag is set.
  EXPECT_EQ(selectRunMode(r), RunMode::Convert);
  EXPECT_FALSE(r.install || r.remove || r.configure || r.quiet);
  EXPECT_EQ(r.printer, "");
  EXPECT_EQ(r.folder, "");
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.name, "Pdf To Image");
  EXPECT_EQ(r.parentWindow, 0u);
}

// Install wins over remove, and remove over configure, whatever their order on the command line;
// with none of them the mode is Convert.
TEST(ParseCommandLine, RunModeFollowsFixedPrecedence) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunMode mode;
  };
  // An option word matches as the start of an argument, so "/CONFIGURE" counts as "/CONFIG".
  // "/DIRINSTALL=" holds INSTALL too, but not right after the slash, and stays a conversion.
  const Case cases[] = {
      {"lower case", {"/install"}, RunMode::Install},
      {"mixed case", {"/Install"}, RunMode::Install},
      {"longer word", {"/INSTALLNOW"}, RunMode::Install},
      {"with a value", {"/INSTALL=yes"}, RunMode::Install},
      {"configure as longer word", {"/CONFIGURE"}, RunMode::Configure},
      {"remove as longer word", {"/REMOVEALL"}, RunMode::Remove},
      {"dash", {"-INSTALL"}, RunMode::Convert},
      {"no slash", {"INSTALL"}, RunMode::Convert},
      {"blank first", {" /INSTALL"}, RunMode::Convert},
      {"config then install", {"/CONFIG", "/INSTALL"}, RunMode::Install},
      {"remove then install", {"/REMOVE", "/INSTALL"}, RunMode::Install},
      {"config and remove", {"/CONFIG", "/REMOVE"}, RunMode::Remove},
      {"config with job", {"/FILES=a.pdf", "/CONFIG", "/FOLDER=C:\\J"}, RunMode::Configure},
      {"dirinstall alone", {"/DIRINSTALL=C:\\Plugins"}, RunMode::Convert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selectRunMode(Parse(c.args)), c.mode);
  }
}

TEST(ParseCommandLine, ValueOptionsKeepOrDropAsEachOptionSays) {
  const PluginRequest r = Parse({
      "/printer=OfficePDF",
      "/FOLDER=C:\\Jobs\\\"My Job\"\\17",
      "/JobId=\"42\"",
      "/DIRINSTALL=\"C:\\Plug ins\"",
      "/lang=de",
      "/NAME=\"Scan\"",
  });
  EXPECT_EQ(r.printer, "OfficePDF");
  // Quote marks go wherever they stand in the value, not just at its ends.
  EXPECT_EQ(r.folder, "C:\\Jobs\\My Job\\17");
  EXPECT_EQ(r.jobId, "42");
  // The install folder is the exception among these options: its quotes are kept.
  EXPECT_EQ(r.installDir, "\"C:\\Plug ins\"");
  EXPECT_EQ(r.language, "DE");
  EXPECT_EQ(r.name, "Scan");
}

// In a Turkish code page "i" upper-cases to a dotted capital, so folding
// option names by the locale would miss "/printer=".
TEST(ParseCommandLine, OptionNamesMatchWhateverTheLocale) {
  testing_support::TempDir locales;
  const std::string make = "localedef -i tr_TR -f ISO-8859-9 \"" +
                           locales.Join("tr_TR.ISO-8859-9") + "\" >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no localedef and tr_TR source here";
  testing_support::ScopedEnvironment env;
  // The C library looks for compiled locales in LOCPATH, so it has to be set before the setlocale
  // call that loads this one.
  env.Set("LOCPATH", locales.path());
  // Copied into a string, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "tr_TR.ISO-8859-9"), nullptr);
  // Checks the premise first: if "i" folded to a plain "I" here, the expectations on option names
  // would pass without proving anything.
  ASSERT_EQ(platform::UpperCaseText("i"), "\xDD") << "the locale's own rule";
  const PluginRequest r = Parse({"/printer=Office", "/files=a.pdf", "/install", "/lang=it"});
  // The locale belongs to the whole process, so later tests would otherwise run under Turkish case
  // rules.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(r.printer, "Office");
  EXPECT_EQ(r.files, Files{"a.pdf"});
  EXPECT_TRUE(r.install);
  // The hex escape ends before "T", which is no hex digit, so two bytes are expected: 0xDD from
  // "i" and "T" from "t".
  EXPECT_EQ(r.language, "\xDDT") << "a value keeps the code page's case rules";
}

TEST(ParseCommandLine, LaterTextOptionWinsAndFlagsStaySet) {
  // The second "/CONFIG" must not switch the flag off again.
  const PluginRequest r = Parse({"/CONFIG", "/PRINTER=A", "/PRINTER=B", "/CONFIG"});
  EXPECT_EQ(r.printer, "B");
  EXPECT_TRUE(r.configure);
}

// An installer's flag: any case, before or after the road's option, and
// it selects no road of its own.
TEST(ParseCommandLine, QuietIsAFlagBesideTheRoad) {
  for (const auto& args : {std::vector<std::string>{"/QUIET", "/INSTALL"},
                           std::vector<std::string>{"/REMOVE", "/quiet"}}) {
    const PluginRequest r = Parse(args);
    EXPECT_TRUE(r.quiet);
    EXPECT_NE(selectRunMode(r), RunMode::Convert);
  }
  EXPECT_EQ(selectRunMode(Parse({"/QUIET"})), RunMode::Convert);
}

TEST(ParseCommandLine, NameFallsBackToDefaultWhenEmpty) {
  // The fallback is decided after the quotes are gone, so a value of one or two quote marks counts
  // as empty. An unknown option leaves the default in place.
  for (const char* arg : {"/NAME=", "/NAME=\"\"", "/NAME=\"", "/SOMETHING"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(Parse({arg}).name, "Pdf To Image");
  }
}

TEST(ParseCommandLine, FilesSplitAtEveryBarKeepingEmptyPieces) {
  struct Case {
    std::vector<std::string> args;
    Files files;
  };
  // N bars give N + 1 pieces, so "/FILES=" yields one empty name, whereas no "/FILES" at all
  // yields an empty list. Quotes are removed from each piece, and a repeated option appends to the
  // list where a text option would replace its value.
  const Case cases[] = {
      {{"/FILES=a.pdf|b.pdf"}, {"a.pdf", "b.pdf"}},
      {{"/FILES="}, {""}},
      {{"/FILES=a.pdf|"}, {"a.pdf", ""}},
      {{"/FILES=|a.pdf"}, {"", "a.pdf"}},
      {{"/FILES=a.pdf||b.pdf"}, {"a.pdf", "", "b.pdf"}},
      {{"/FILES=\"a b.pdf\"|\"c.pdf\""}, {"a b.pdf", "c.pdf"}},
      {{"/FILES=a.pdf", "/PRINTER=P", "/files=b.pdf|c.pdf"}, {"a.pdf", "b.pdf", "c.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Parse(c.args).files, c.files);
  }
}

TEST(ParseCommandLine, ParentWindowReadsHexLikeScanf) {
  struct Case {
    const char* arg;
    uint32_t value;
  };
  // As with scanf's %x, leading blanks and a "0x" are skipped and reading stops at the first
  // character that is no hex digit: "  A0g1" gives 0xA0.
  const Case cases[] = {
      {"/PARENTHWND=1f", 0x1F}, {"/PARENTHWND=0x1f", 0x1F},   {"/PARENTHWND=zz", 0},
      {"/PARENTHWND=", 0},      {"/PARENTHWND=  A0g1", 0xA0}, {"/parenthwnd=FFFFFFFF", 0xFFFFFFFF},
      {"/PARENTHWND=0x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(Parse({c.arg}).parentWindow, c.value);
  }
  // A value without digits leaves the field untouched, so the earlier 0x1F survives; the zeros in
  // the table are simply the field's starting value.
  EXPECT_EQ(Parse({"/PARENTHWND=1f", "/PARENTHWND=zz"}).parentWindow, 0x1Fu);
}

// Shift-JIS lead bytes; their trail bytes may be "|" (0x7C) or "\" (0x5C).
bool ShiftJisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

TEST(ParseCommandLine, BarThatIsATrailByteDoesNotSplit) {
  const platform::ScopedLeadByteTest shift_jis(ShiftJisLeadByte);
  // "\x83\x7C" is katakana "po" in Shift-JIS.
  const PluginRequest r = Parse({"/FILES=\x83\x7C.pdf|b.pdf", "/files=x\x83"});
  // 0x83 is a lead byte, so the 0x7C after it belongs to the character and the first list splits
  // only at the bar after ".pdf". In the last name the lead byte ends the text with no trail byte,
  // and it is kept as it is.
  EXPECT_EQ(r.files, (Files{"\x83\x7C.pdf", "b.pdf", "x\x83"}));
}

}  // namespace

}  // namespace request

// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/gs_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"
#include "support/test_support.h"

namespace convert {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// The tests hand this path and kLibKey to LocateGsLibrary as arguments. The two SOFTWARE roots
// below are never handed over, only written to, so they have to stay equal to the roots that the
// locator searches on its own.
constexpr char kDllKey[] = "Software\\PexaTest\\GsDll";
constexpr char kLibKey[] = "Software\\PexaTest\\GsLib";
constexpr char kAfpl[] = "SOFTWARE\\AFPL Ghostscript";
constexpr char kGpl[] = "SOFTWARE\\GPL Ghostscript";

std::string BesideTest(const char* file) {
  return testing_support::TestBinaryDir() + platform::PathSeparator() + file;
}

// Stores exactly the bytes given, with no terminator added, so a case can leave a value
// unterminated or without any bytes. An ASSERT_ in here leaves only this helper: the failure is
// recorded, but the calling test goes on.
void SetBytes(RegistryRoot root, const std::string& path, const std::string& name, uint32_t type,
              const std::string& bytes) {
  auto key = RegistryKey::Create(root, path);
  ASSERT_TRUE(key) << path;
  ASSERT_TRUE(key->SetValue(name, type, bytes.data(), static_cast<uint32_t>(bytes.size())))
      << path << " " << name;
}

// A string value as the installers write it: the text and its terminator.
void SetText(RegistryRoot root, const std::string& path, const std::string& name,
             const std::string& text) {
  // An empty text still stores one byte, the terminator, which is not the same as a SetBytes call
  // with "". Two of the locator cases depend on that difference.
  SetBytes(root, path, name, platform::kRegSz, text + '\0');
}

// A machine-wide version key; GS_LIB left out when `lib` is nullopt.
void AddVersion(const std::string& root, const std::string& version, const std::string& dll,
                const std::optional<std::string>& lib) {
  // For example "SOFTWARE\GPL Ghostscript" and "9.00" give "SOFTWARE\GPL Ghostscript\9.00", the
  // key that holds both values of that version.
  const std::string path = root + "\\" + version;
  SetText(RegistryRoot::kLocalMachine, path, "GS_DLL", dll);
  if (lib) SetText(RegistryRoot::kLocalMachine, path, "GS_LIB", *lib);
}

// GS_DLL goes under the first per-user key and GS_LIB under the second, never both under one. A
// nullopt writes nothing, so that key is not created here either.
void AddPerUser(const std::optional<std::string>& dll, const std::optional<std::string>& lib) {
  if (dll) SetText(RegistryRoot::kCurrentUser, kDllKey, "GS_DLL", *dll);
  if (lib) SetText(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", *lib);
}

struct CallbackCall {
  int message;
  std::string text;
};
// Global because the callback's signature has no place for a context pointer. The fixture's
// constructor empties it for each test; a test that loops over several libraries has to clear it
// itself.
std::vector<CallbackCall> g_callback_calls;

// Answers as the conversion job's callback does, and keeps what it got.
int PEXA_STDCALL RecordingCallback(int message, char* text, unsigned long count) {
  // Message 1 asks for input, with `count` as the size of the buffer. One character is kept back
  // for the terminator, so the 11 characters of "typed line\n" arrive whole when the buffer has 12
  // or more.
  if (message == 1) {
    const std::string line = "typed line\n";
    const size_t n = count > 0 ? std::min<size_t>(line.size(), count - 1) : 0;
    line.copy(text, n);
    text[n] = '\0';
    g_callback_calls.push_back({1, std::string(text, n)});
    return static_cast<int>(n);
  }
  // The text is copied, by its count and not up to a NUL, so that the record outlives the call.
  // Message 2 answers that it took everything, which is why the libraries log 5 for "hello" and 11
  // for "page 1 done"; other messages answer 0.
  g_callback_calls.push_back({message, text != nullptr ? std::string(text, count) : ""});
  return message == 2 ? static_cast<int>(count) : 0;
}

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines, and an empty
// text gives none. The checks for an empty log rely on the latter.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GsLibraryTest : public ::testing::Test {
 protected:
  // log_ is built from temp_, so temp_ has to stay declared before it. The log variable is set
  // before any test loads a library, so that the "load" line is caught too.
  GsLibraryTest() : log_(temp_.Join("fake_gs.log")) {
    FreshRegistry();
    env_.Set("PEXA_FAKE_GS_LOG", log_);
    g_callback_calls.clear();
  }

  // An empty registry of the test's own, the earlier one gone.
  void FreshRegistry() {
    // The old sandbox goes before the new one is made. With the assignment alone, the new one
    // would be set up while the old one still stood, and the old one's teardown would come last.
    registry_.reset();
    registry_ = std::make_unique<testing_support::RegistrySandbox>();
  }

  // The library's log lines since the last call.
  std::vector<std::string> TakeLog() {
    // The libraries append to the log, so the file is removed once read. Without that, each
    // expected list would have to repeat all lines since the start of the test.
    const std::string text = testing_support::ReadFileBytes(log_);
    static_cast<void>(platform::DeleteOneFile(log_));  // no log before the first line
    return SplitLines(text);
  }

  static std::optional<GsLocation> LocateBoth() {
    return LocateGsLibrary(std::string(kDllKey), std::string(kLibKey));
  }

  // Whether the library at `location` loads with an interface to run.
  static bool Loads(const std::optional<GsLocation>& location) {
    // The loaded library is a temporary that ends with this expression, so a successful check
    // leaves both a load and an unload behind it. A location of nullopt answers false without a
    // load.
    return location && LoadGsLibrary(*location).has_value();
  }

  // Loads `file` (beside the test), with "-Ilib", and forgets its "load".
  std::optional<GsLibrary> LoadOnly(const char* file) {
    // The reason for a failed load is dropped here and only nullopt remains, so callers assert on
    // the result before they use it.
    auto library = LoadGsLibrary(GsLocation{BesideTest(file), "-Ilib"}).ToOptional();
    TakeLog();
    return library;
  }

  // Members go in reverse order, and those of a derived fixture before these. A library still held
  // at the end of a test therefore unloads while the log variable and the folder are still there.
  testing_support::TempDir temp_;
  testing_support::ScopedEnvironment env_;
  std::string log_;
  std::unique_ptr<testing_support::RegistrySandbox> registry_;
};

// Two libraries that load (told apart by their exports) and a path that
// names nothing.
struct Libraries {
  std::string a = BesideTest(PEXA_FAKE_GS_FILE);
  std::string b = BesideTest(PEXA_FAKE_GSAPI_FILE);
  std::string missing = BesideTest("no_such_gs_library.dll");
};

enum class Keys { kBoth, kFirstOnly, kSecondOnly };
// kNone: nothing located; kLocated: a location whose path is not checked.
enum class Dll { kNone, kA, kB, kMissing, kLocated };

// `loads` and `dll` are separate because a location can be found whose library then fails to load.
// `arrange` is a plain function pointer, so its lambdas can capture nothing and get the paths as
// an argument. `lib_arg` may be null only with Dll::kNone, where the test returns before it
// compares it.
struct LocatorCase {
  const char* name;
  void (*arrange)(const Libraries& libs);
  Keys keys;
  bool loads;
  Dll dll;
  const char* lib_arg;  // of the location found
};

// The cases go from the per-user pair, through the order among machine versions, to incomplete
// versions. Competing candidates get different GS_LIB texts, so that the expected "-I" argument
// shows which key was used even where two of them name the same library.
const LocatorCase kLocatorCases[] = {
    {"nothing registered", [](const Libraries&) {}, Keys::kBoth, false, Dll::kNone, nullptr},
    {"per-user pair taken, machine keys never opened",
     [](const Libraries& l) {
       AddPerUser(l.a, "C:\\gs\\lib;C:\\gs\\fonts");
       // This version has no GS_LIB, which would end the search with nothing had it been opened.
       // Finding the per-user pair thus shows that the machine keys were left alone.
       AddVersion(kGpl, "9.99", l.b, std::nullopt);
     },
     Keys::kBoth, true, Dll::kA, "-IC:\\gs\\lib;C:\\gs\\fonts"},
    {"per-user library missing: machine search",
     [](const Libraries& l) {
       // Both values have to come from one place: "-Iuser" with the machine library would mean
       // that the two sources were mixed.
       AddPerUser(l.missing, "user");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, true, Dll::kB, "-Imachine"},
    {"per-user library missing, no version: its path fails to load",
     [](const Libraries& l) { AddPerUser(l.missing, "user"); }, Keys::kBoth, false, Dll::kMissing,
     "-Iuser"},
    {"per-user without GS_LIB: pair taken with -I alone",
     [](const Libraries& l) {
       AddPerUser(l.a, std::nullopt);
       // The unrelated value makes the second key exist, so what is tested is a missing GS_LIB
       // value and not a missing key.
       SetText(RegistryRoot::kCurrentUser, kLibKey, "Other", "x");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, true, Dll::kA, "-I"},
    {"GS_LIB comes from the second key only",
     [](const Libraries& l) {
       SetText(RegistryRoot::kCurrentUser, kDllKey, "GS_DLL", l.a);
       // A GS_LIB under the first key must be ignored; if it were read, the argument would be
       // "-Iwrong key".
       SetText(RegistryRoot::kCurrentUser, kDllKey, "GS_LIB", "wrong key");
     },
     Keys::kBoth, true, Dll::kA, "-I"},
    {"GS_DLL comes from the first key only",
     [](const Libraries& l) {
       SetText(RegistryRoot::kCurrentUser, kLibKey, "GS_DLL", l.a);
       SetText(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", "user");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, true, Dll::kB, "-Imachine"},
    {"per-user GS_LIB stored with no bytes: machine search",
     [](const Libraries& l) {
       AddPerUser(l.a, std::nullopt);
       // Three states of GS_LIB are told apart: no value at all takes the per-user pair with "-I",
       // a value of zero bytes prefers a machine version, and a lone terminator counts as an empty
       // text and takes the pair.
       SetBytes(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", platform::kRegSz, "");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, true, Dll::kB, "-Imachine"},
    {"per-user GS_LIB with no bytes, no version: per-user library loads",
     [](const Libraries& l) {
       AddPerUser(l.a, std::nullopt);
       // The same zero-byte value with no machine version to prefer: the search falls back to the
       // per-user library, and the argument is "-I" alone.
       SetBytes(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", platform::kRegSz, "");
     },
     Keys::kBoth, true, Dll::kA, "-I"},
    {"per-user GS_LIB of a terminator alone is taken",
     [](const Libraries& l) {
       AddPerUser(l.a, "");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, true, Dll::kA, "-I"},
    {"per-user GS_DLL naming a folder is taken, and fails to load",
     [](const Libraries& l) {
       // The folder exists, so the per-user entry is not treated as missing and the machine
       // version is not tried. The mistake shows only when the library is loaded.
       AddPerUser(testing_support::TestBinaryDir(), "user");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kBoth, false, Dll::kLocated, "-Iuser"},
    {"only the first key path given: per-user passed over",
     [](const Libraries& l) {
       AddPerUser(l.a, "user");
       AddVersion(kGpl, "9.00", l.b, "machine");
     },
     Keys::kFirstOnly, true, Dll::kB, "-Imachine"},
    {"only the second key path given: per-user passed over",
     [](const Libraries& l) { AddPerUser(l.a, "user"); }, Keys::kSecondOnly, false, Dll::kNone,
     nullptr},
    {"values as stored: binary without terminator, text to the first NUL, "
     "nothing expanded",
     [](const Libraries& l) {
       SetBytes(RegistryRoot::kCurrentUser, kDllKey, "GS_DLL", platform::kRegBinary, l.a);
       // The length is given because the text holds a NUL: without it the string would stop after
       // the 15 characters up to "lib", and the 4 of "junk" would never be stored. The %GS_ROOT%
       // has to come back as it is, although the value type is the expandable one.
       SetBytes(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", platform::kRegExpandSz,
                std::string("gs%GS_ROOT%\\lib\0junk", 20));
     },
     Keys::kBoth, true, Dll::kA, "-Igs%GS_ROOT%\\lib"},
    {"AFPL 8.54 over GPL 8.54",
     [](const Libraries& l) {
       // Equal versions: the AFPL root is searched first, and a later version has to be higher,
       // not just equal, to replace the one found.
       AddVersion(kAfpl, "8.54", l.a, "afpl");
       AddVersion(kGpl, "8.54", l.b, "gpl");
     },
     Keys::kBoth, true, Dll::kA, "-Iafpl"},
    {"equal names in other case: the first stays",
     [](const Libraries& l) {
       // Compared with regard to case, "bETA" would sort after "Beta" and the GPL library would
       // win. The names count as equal, so the first one found stays.
       AddVersion(kAfpl, "Beta", l.a, "afpl");
       AddVersion(kGpl, "bETA", l.b, "gpl");
     },
     Keys::kBoth, true, Dll::kA, "-Iafpl"},
    {"GPL 8.64 over AFPL 8.54",
     [](const Libraries& l) {
       AddVersion(kAfpl, "8.54", l.a, "afpl");
       AddVersion(kGpl, "8.64", l.b, "gpl");
     },
     Keys::kBoth, true, Dll::kB, "-Igpl"},
    {"AFPL 8.71 over GPL 8.64",
     [](const Libraries& l) {
       AddVersion(kAfpl, "8.71", l.a, "afpl");
       AddVersion(kGpl, "8.64", l.b, "gpl");
     },
     Keys::kBoth, true, Dll::kA, "-Iafpl"},
    {"10.0 over 9.00: the leading number counts as a number",
     [](const Libraries& l) {
       // As plain text "9.00" sorts after "10.0" and would win. The leading digits are compared as
       // numbers, 10 against 9, and so the higher version is taken.
       AddVersion(kGpl, "10.0", l.b, "10");
       AddVersion(kGpl, "9.00", l.a, "9");
     },
     Keys::kBoth, true, Dll::kB, "-I10"},
    {"10.01 over 9.04, across the roots",
     [](const Libraries& l) {
       AddVersion(kAfpl, "9.04", l.a, "9");
       AddVersion(kGpl, "10.01", l.b, "10");
     },
     Keys::kBoth, true, Dll::kB, "-I10"},
    {"9.56.1 over 9.04, and 10.00.0 over both",
     [](const Libraries& l) {
       // 9.04 and 9.56.1 share the leading number 9, so the text after it decides between them;
       // 10.00.0 then wins by its number alone.
       AddVersion(kGpl, "9.04", l.a, "904");
       AddVersion(kGpl, "9.56.1", l.a, "9561");
       AddVersion(kGpl, "10.00.0", l.b, "10");
     },
     Keys::kBoth, true, Dll::kB, "-I10"},
    {"a leftover 9.56.1 without GS_LIB under 10.00.0 is never opened",
     [](const Libraries& l) {
       AddVersion(kGpl, "10.00.0", l.b, "10");
       // Keys are enumerated in name order, so "10.00.0" comes first and is already held when
       // "9.56.1" turns up. A version that cannot win is not opened, so its missing GS_LIB does no
       // harm.
       AddVersion(kGpl, "9.56.1", l.a, std::nullopt);
     },
     Keys::kBoth, true, Dll::kB, "-I10"},
    {"leading zeros: 010 and 10 are one number, the rest decides",
     [](const Libraries& l) {
       // Both names begin with the number 10, whatever the zeros before it, so ".2" against ".1"
       // settles it.
       AddVersion(kGpl, "010.1", l.a, "0101");
       AddVersion(kGpl, "10.2", l.b, "102");
     },
     Keys::kBoth, true, Dll::kB, "-I102"},
    {"8.6 over 8.54, a prefix sorts first",
     [](const Libraries& l) {
       // Only the leading number is compared as a number; the rest goes character by character. So
       // ".6" beats ".54" because '6' is above '5', although 54 is more than 6, and "8.5" comes
       // before "8.54", of which it is the beginning.
       AddVersion(kGpl, "8.54", l.b, "854");
       AddVersion(kGpl, "8.5", l.b, "85");
       AddVersion(kGpl, "8.6", l.a, "86");
     },
     Keys::kBoth, true, Dll::kA, "-I86"},
    {"a letter sorts after every digit",
     [](const Libraries& l) {
       // The AFPL key is found first, and 99.99 comes later but does not replace it: 'b' sorts
       // above '9', so no number is high enough to beat a name that starts with a letter.
       AddVersion(kAfpl, "beta", l.a, "beta");
       AddVersion(kGpl, "99.99", l.b, "99");
     },
     Keys::kBoth, true, Dll::kA, "-Ibeta"},
    {"a candidate without GS_LIB ends the search",
     [](const Libraries& l) {
       // The version 8.00 is the first candidate and is incomplete. The search stops there with
       // nothing, although a complete and higher 9.00 follows.
       AddVersion(kGpl, "8.00", l.b, std::nullopt);
       AddVersion(kGpl, "9.00", l.a, "complete");
     },
     Keys::kBoth, false, Dll::kNone, nullptr},
    {"a candidate without GS_DLL ends the search",
     [](const Libraries& l) {
       // Written with SetText because AddVersion always stores a GS_DLL, and this key must be
       // without one.
       SetText(RegistryRoot::kLocalMachine, std::string(kGpl) + "\\8.00", "GS_LIB", "x");
       AddVersion(kGpl, "9.00", l.a, "complete");
     },
     Keys::kBoth, false, Dll::kNone, nullptr},
    {"an incomplete candidate undoes an earlier version",
     [](const Libraries& l) {
       AddVersion(kAfpl, "8.00", l.a, "complete");
       // 9.00 beats the 8.00 already found and is therefore opened. Its missing GS_LIB then leaves
       // nothing located; the search does not return to the complete 8.00.
       AddVersion(kGpl, "9.00", l.b, std::nullopt);
     },
     Keys::kBoth, false, Dll::kNone, nullptr},
    {"an incomplete version after a higher one is never opened",
     [](const Libraries& l) {
       AddVersion(kAfpl, "9.00", l.a, "afpl");
       AddVersion(kGpl, "8.00", l.b, std::nullopt);
     },
     Keys::kBoth, true, Dll::kA, "-Iafpl"},
    {"a version key with values of other types still counts",
     [](const Libraries& l) {
       const std::string path = std::string(kGpl) + "\\9.00";
       // Neither value is of the usual string type, and the second has no terminator. Only the
       // names and the bytes count, so the version is as good as any other.
       SetBytes(RegistryRoot::kLocalMachine, path, "GS_DLL", platform::kRegExpandSz, l.a + '\0');
       SetBytes(RegistryRoot::kLocalMachine, path, "GS_LIB", platform::kRegBinary, "bin");
     },
     Keys::kBoth, true, Dll::kA, "-Ibin"},
};

// GoogleTest finds this by the argument's namespace and prints the case's name when it fails.
// Without it the struct would be shown as raw bytes.
void PrintTo(const LocatorCase& c, std::ostream* os) { *os << c.name; }

// Each case its own test: a registry of its own, and its own name in the
// results.
class LocatorTest : public GsLibraryTest, public testing::WithParamInterface<LocatorCase> {};

TEST_P(LocatorTest, ChoosesTheLibraryFromTheRegistry) {
  const LocatorCase& c = GetParam();
  const Libraries libs;
  c.arrange(libs);

  const std::optional<std::string> first =
      c.keys != Keys::kSecondOnly ? std::optional<std::string>(kDllKey) : std::nullopt;
  const std::optional<std::string> second =
      c.keys != Keys::kFirstOnly ? std::optional<std::string>(kLibKey) : std::nullopt;
  const std::optional<GsLocation> location = LocateGsLibrary(first, second);
  EXPECT_EQ(c.loads, Loads(location));
  // An ASSERT, because everything below reads the location. The return that follows is for the
  // cases that rightly found none.
  ASSERT_EQ(c.dll != Dll::kNone, location.has_value());
  if (!location) return;
  switch (c.dll) {
    case Dll::kA:
      EXPECT_EQ(libs.a, location->dllPath);
      break;
    case Dll::kB:
      EXPECT_EQ(libs.b, location->dllPath);
      break;
    case Dll::kMissing:
      EXPECT_EQ(libs.missing, location->dllPath);
      break;
    // kNone has already returned above, and kLocated makes no claim about the path; for the latter
    // the argument is still compared below.
    case Dll::kNone:
    case Dll::kLocated:
      break;
  }
  EXPECT_EQ(c.lib_arg, location->libArg);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocatorTest, testing::ValuesIn(kLocatorCases),
                         testing_support::ByCaseName());

// "%pipe%" and the interpreter's other "%" devices in the search path would
// run a command or open a device instead of a folder.
TEST_F(GsLibraryTest, SearchPathEntriesThatNameADeviceAreLeftOut) {
  const Libraries libs;
  const std::string sep(1, platform::SearchPathSeparator());
  // An entry is dropped together with its separator when it begins with '%':
  // "lib;%rom%Resource/;fonts" becomes "lib;fonts", with ';' as the separator. A '%' further in,
  // as in "lib%x", does no harm, and an empty entry between two separators is kept.
  const struct {
    std::string stored;
    std::string arg;
  } cases[] = {
      {"%pipe%id", "-I"},
      {"%pipe%id" + sep + "lib", "-Ilib"},
      {"lib" + sep + "%rom%Resource/" + sep + "fonts", "-Ilib" + sep + "fonts"},
      {"lib" + sep + sep + "fonts", "-Ilib" + sep + sep + "fonts"},
      {"lib%x" + sep + "%os%/etc", "-Ilib%x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    FreshRegistry();
    AddVersion(kGpl, "9.00", libs.a, c.stored);
    // With no per-user paths given, only the machine versions are searched.
    const auto location = LocateGsLibrary(std::nullopt, std::nullopt);
    ASSERT_TRUE(location);
    EXPECT_EQ(c.arg, location->libArg);
  }
}

TEST_F(GsLibraryTest, LooksAtTheFirstHundredVersionsOfARootOnly) {
  const Libraries libs;
  // Enumerated in name order; every one would win over those before it.
  for (int i = 0; i < 150; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "v%03d", i);
    // The zeros in the name keep name order and counting order the same, so v099 is the hundredth
    // key. It alone names a library that exists: reading one key more would yield v100, and
    // stopping one short would yield v098, both with the missing path.
    AddVersion(kGpl, name, i == 99 ? libs.a : libs.missing, name);
  }
  const auto location = LocateGsLibrary(std::nullopt, std::nullopt);
  ASSERT_TRUE(location);
  EXPECT_EQ(libs.a, location->dllPath);
  EXPECT_EQ("-Iv099", location->libArg);
}

// Nothing is used cut short: a value or key name that does not fit its
// buffer counts as not there.
TEST_F(GsLibraryTest, UsesNothingThatDoesNotFitItsBuffer) {
  const Libraries libs;
  // The longest path of this platform (259 characters on Windows), and the
  // longest GS_LIB, which shares a buffer with "-I".
  const std::string dll_max = temp_.path() + platform::PathSeparator() +
                              std::string(platform::kMaxPathChars - temp_.path().size() - 1, 'd');
  // Checks the arithmetic above: folder, one separator and as many 'd's as are left make exactly
  // the longest path, so that one more 'd' is exactly one too many.
  ASSERT_EQ(platform::kMaxPathChars, dll_max.size());
  const std::string lib_max(kMaxGsLibChars, 'L');

  {
    SCOPED_TRACE("per-user GS_DLL of the longest path is read");
    AddPerUser(dll_max, "user");
    const auto location = LocateBoth();
    ASSERT_TRUE(location);
    // No such file exists, but with no version to turn to the per-user path is returned anyway.
    // That makes it visible that all of its characters were read.
    EXPECT_EQ(dll_max, location->dllPath);
    EXPECT_FALSE(Loads(location));
  }
  {
    SCOPED_TRACE("per-user GS_DLL one character longer is not read");
    FreshRegistry();
    AddPerUser(dll_max + "d", "user");
    AddVersion(kGpl, "9.00", libs.b, "machine");
    const auto location = LocateBoth();
    ASSERT_TRUE(location);
    EXPECT_EQ(libs.b, location->dllPath);
    EXPECT_TRUE(Loads(location));

    FreshRegistry();
    AddPerUser(dll_max + "d", "user");
    // A value that is too long counts as absent, so there is no path to fall back on and nothing
    // is located. A path that fits but names no file, as in the block above, would still have been
    // returned.
    EXPECT_FALSE(LocateBoth());
  }
  {
    SCOPED_TRACE("per-user GS_LIB of the longest length is read, one longer not");
    FreshRegistry();
    AddPerUser(libs.a, lib_max);
    auto location = LocateBoth();
    ASSERT_TRUE(location);
    EXPECT_EQ("-I" + lib_max, location->libArg);
    EXPECT_TRUE(Loads(location));

    FreshRegistry();
    AddPerUser(libs.a, lib_max + "L");
    location = LocateBoth();
    ASSERT_TRUE(location);
    EXPECT_EQ(libs.a, location->dllPath);
    // A per-user GS_LIB that is too long is treated as missing: the library is still taken, with
    // "-I" alone and no shortened search path.
    EXPECT_EQ("-I", location->libArg);
    EXPECT_TRUE(Loads(location));
  }
  {
    SCOPED_TRACE("values that fill their buffers without a terminator are not read");
    FreshRegistry();
    // One byte longer than the longest text, so the place of the terminator is taken by a
    // character. Such a value must not be read as if it ended there.
    SetBytes(RegistryRoot::kCurrentUser, kDllKey, "GS_DLL", platform::kRegBinary, dll_max + "d");
    SetBytes(RegistryRoot::kCurrentUser, kLibKey, "GS_LIB", platform::kRegBinary, lib_max + "L");
    EXPECT_FALSE(LocateBoth());
  }
  {
    SCOPED_TRACE("a version whose value does not fit ends the search");
    FreshRegistry();
    AddVersion(kGpl, "9.00", libs.a, lib_max);
    EXPECT_TRUE(Loads(LocateBoth()));

    FreshRegistry();
    AddVersion(kGpl, "9.00", libs.a, lib_max + "L");
    // Stricter than for the per-user pair: there an overlong GS_LIB leaves "-I" alone, while here
    // it makes the version incomplete, which ends the search.
    EXPECT_FALSE(LocateBoth());

    FreshRegistry();
    AddVersion(kGpl, "9.00", dll_max + "d", "lib");
    EXPECT_FALSE(LocateBoth());
  }
  // A key name has at most 255 characters, so only Windows' short paths
  // can be too short for one.
  if (platform::kMaxPathChars - std::strlen("SOFTWARE\\GPL Ghostscript\\") < 255) {
    SCOPED_TRACE("a version name too long for the key path is passed over");
    // "SOFTWARE\GPL Ghostscript\" leaves 234 characters of 259.
    FreshRegistry();
    AddVersion(kGpl, "9.00", libs.a, "short");
    // The root and its backslash take 25 characters, and 25 + 235 is 260, one above 259. The name
    // begins with a letter and would win over 9.00, so "-Ishort" shows that it was skipped, and
    // that skipping it did not end the search.
    AddVersion(kGpl, std::string(235, 'z'), libs.b, "long");
    auto location = LocateBoth();
    ASSERT_TRUE(location);
    EXPECT_EQ("-Ishort", location->libArg);

    FreshRegistry();
    AddVersion(kGpl, "9.00", libs.a, "short");
    // 25 + 234 is exactly 259, so this name fits and wins by its letter.
    AddVersion(kGpl, std::string(234, 'z'), libs.b, "long");
    location = LocateBoth();
    ASSERT_TRUE(location);
    EXPECT_EQ("-Ilong", location->libArg);
  }
}

// A load reads no registry, and each object holds a load of its own: the
// library goes only with the last of them, and a release or a move never
// unloads it twice.
TEST_F(GsLibraryTest, EachObjectHoldsOneLoadAndReleasesItOnce) {
  const GsLocation location{BesideTest(PEXA_FAKE_GS_FILE), "-Ilib"};
  FreshRegistry();
  std::optional<GsLibrary> first = LoadGsLibrary(location).ToOptional();
  ASSERT_TRUE(first);
  std::optional<GsLibrary> second = LoadGsLibrary(location).ToOptional();
  ASSERT_TRUE(second);
  // Two loads, but one "load" line: the system maps a library once and counts its users, so its
  // start-up code runs for the first of them only.
  EXPECT_EQ(std::vector<std::string>{"load"}, TakeLog());
  EXPECT_EQ(location.dllPath, first->dllPath());
  EXPECT_EQ(location.libArg, first->libArg());
  EXPECT_EQ(GsBinding::kGsdll, first->binding());

  ReleaseGsLibrary(*first);
  EXPECT_FALSE(first->loaded());
  EXPECT_FALSE(first->runnable());
  EXPECT_EQ(location.dllPath, first->dllPath()) << "only the module goes";
  char* argv[] = {nullptr};
  // A released object refuses to run and answers the fatal code itself; the empty log below
  // confirms that the library was not entered, although the second load still keeps it in memory.
  EXPECT_EQ(kGsErrorFatal, first->Run(0, argv, RecordingCallback, nullptr).code);
  EXPECT_TRUE(TakeLog().empty()) << "the other load keeps it, and nothing ran";

  GsLibrary moved = std::move(*second);
  // This destroys an object that has been moved from, and the next line one that has been
  // released. Neither holds a load any more, so the library has to stay until `moved` lets go.
  second.reset();
  first.reset();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(moved.runnable());
  ReleaseGsLibrary(moved);
  EXPECT_EQ(std::vector<std::string>{"unload"}, TakeLog());
  ReleaseGsLibrary(moved);
  EXPECT_TRUE(TakeLog().empty());
}

// The gsapi interface wherever it is whole; the old one only for a library
// that has nothing else; a library with neither whole is no interpreter, and
// is not kept loaded.
TEST_F(GsLibraryTest, BindsTheInterfaceTheLibraryHasWhole) {
  struct ExportCase {
    const char* file;
    // nullopt means that the load has to fail because the exports are incomplete.
    std::optional<GsBinding> binding;
  };
  const ExportCase cases[] = {
      {PEXA_FAKE_GS_FILE, GsBinding::kGsdll},
      {PEXA_FAKE_GS_NOEXIT_FILE, std::nullopt},
      {PEXA_FAKE_GS_NOINIT_FILE, std::nullopt},
      {PEXA_FAKE_GSAPI_FILE, GsBinding::kGsapi},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<GsLibrary> library =
        LoadGsLibrary(GsLocation{BesideTest(c.file), "-I"}).ToOptional();
    ASSERT_EQ(c.binding.has_value(), library.has_value());
    if (library) {
      EXPECT_EQ(*c.binding, library->binding());
      EXPECT_TRUE(library->runnable());
      // Released here so that the log below holds the same two lines in each case: a library that
      // is refused was loaded as well, and let go again within LoadGsLibrary.
      library.reset();
    }
    EXPECT_EQ((std::vector<std::string>{"load", "unload"}), TakeLog());
  }
  for (const std::string& path :
       {BesideTest("no_such_gs_library.dll"), testing_support::TestBinaryDir(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(LoadGsLibrary(GsLocation{path, "-I"}));
  }
  if (platform::PathSeparator() != '\\') return;
  // On Windows GS_DLL is loaded as LoadLibraryA loads a name: a bare one is
  // searched for (the program's own folder first), and ".dll" is added to
  // one without it. Only what is plainly no file is refused.
  const std::string bare = PEXA_FAKE_GSAPI_FILE;
  const std::string full = BesideTest(PEXA_FAKE_GSAPI_FILE);
  // The second path is the full one without its last four characters, the ".dll", which the loader
  // has to add again.
  for (const std::string& path : {bare, full.substr(0, full.size() - 4)}) {
    SCOPED_TRACE(path);
    std::optional<GsLibrary> library = LoadGsLibrary(GsLocation{path, "-I"}).ToOptional();
    ASSERT_TRUE(library);
    EXPECT_EQ(GsBinding::kGsapi, library->binding());
    library.reset();
    EXPECT_EQ((std::vector<std::string>{"load", "unload"}), TakeLog());
  }
  EXPECT_FALSE(LoadGsLibrary(GsLocation{"NUL", "-I"})) << "a device";
}

// A library that does not load is named with the loader's own reason, told
// apart where the loader gives one code for several: the log says what to
// fix.
TEST_F(GsLibraryTest, AFailedLoadNamesThePathAndTheLoadersReason) {
  const bool windows = platform::PathSeparator() == '\\';
  const bool wide = sizeof(void*) == 8;
  // The headers of an image of the other width, and nothing else.
  std::string other_width;
  if (windows) {
    // The 2 letters and 0x3A zeros reach offset 0x3C, and the 4 bytes there hold 0x40, the offset
    // at which "PE" follows directly. `wide` then picks the machine type of the width that this
    // program does not have.
    other_width = std::string("MZ") + std::string(0x3A, '\0') + std::string("\x40\0\0\0", 4) +
                  std::string("PE\0\0", 4) + (wide ? std::string("\x4c\x01", 2) : "\x64\x86") +
                  std::string(512, '\0');
  } else {
    // The literal is split after \x7f because 'E' is a hexadecimal digit and would otherwise be
    // read as part of the escape. The byte after "ELF" gives the class, chosen opposite to this
    // program's own.
    other_width = std::string(
                      "\x7f"
                      "ELF") +
                  (wide ? '\x01' : '\x02') + "\x01\x01" + std::string(121, '\0');
  }
  struct Case {
    const char* name;
    std::string bytes;  // written to the library's path; "" for none there
    const char* windows_reason;
    const char* posix_reason;
  };
  const Case cases[] = {
      {"missing.dll", "", "not found", "not found"},
      {"text.dll",
       std::string(8, '\n') + "GS_DLL names this text file, not a library." + std::string(64, ' '),
       "not a library", "invalid ELF header"},
      {"other_width.dll", other_width,
       wide ? "a 32-bit library, which this 64-bit program cannot load"
            : "a 64-bit library, which this 32-bit program cannot load",
       wide ? "wrong ELF class: ELFCLASS32" : "wrong ELF class: ELFCLASS64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_.Join(c.name);
    if (!c.bytes.empty()) {
      ASSERT_TRUE(testing_support::WriteFileBytes(path, c.bytes));
    }
    const auto library = LoadGsLibrary(GsLocation{path, "-I"});
    ASSERT_FALSE(library.has_value());
    const std::string why = library.error().Describe();
    EXPECT_NE(why.find("the Ghostscript library \"" + path + "\" cannot be loaded: "),
              std::string::npos)
        << why;
    // Searched for as a part of the message, since the loader may put the path or other words of
    // its own around the reason.
    EXPECT_NE(why.find(windows ? c.windows_reason : c.posix_reason), std::string::npos) << why;
  }
  if (!windows) return;
  // A real library whose own import names a library that is nowhere.
  std::string image = testing_support::ReadFileBytes(BesideTest(PEXA_FAKE_GSAPI_FILE));
  const std::string dependency = "libwinpthread-1.dll";
  const size_t at = image.find(dependency);
  ASSERT_NE(at, std::string::npos) << "the stand-in imports " << dependency;
  // Both names have 19 characters, so nothing after them in the image moves and its headers and
  // offsets stay valid. Another replacement name must keep that length.
  image.replace(at, dependency.size(), "pexa-missing-01.dll");
  const std::string path = temp_.Join("needs_missing.dll");
  ASSERT_TRUE(testing_support::WriteFileBytes(path, image));
  const auto library = LoadGsLibrary(GsLocation{path, "-I"});
  ASSERT_FALSE(library.has_value());
  EXPECT_NE(library.error().Describe().find("a library that it needs is missing"),
            std::string::npos)
      << library.error().Describe();
}

// The old interface is called as it is: exit only after an init that
// answered 0, a quit passed on unchanged, messages through to the callback.
TEST_F(GsLibraryTest, EachLoadStartsTheLibraryAfresh) {
  std::optional<GsLibrary> library =
      LoadGsLibrary(GsLocation{BesideTest(PEXA_FAKE_GS_FILE), "-Ilib"}).ToOptional();
  ASSERT_TRUE(library);
  EXPECT_EQ(std::vector<std::string>{"load"}, TakeLog());

  char* argv[] = {const_cast<char*>("gswin32.exe"), library->libArg().data(), nullptr};
  GsRunResult run = library->Run(2, argv, RecordingCallback, nullptr);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(0, run.code);
  env_.Set("PEXA_FAKE_GS_RESULT", "-101");
  run = library->Run(2, argv, RecordingCallback, nullptr);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(-101, run.code) << "the old interface is called unchanged";
  // The number after "init" counts the runs within one load: 1, then 2, and 1 again after the
  // reload below, which shows that the library's own state was renewed. "exit 1" stands only after
  // the first run, because the second init answered -101.
  const std::vector<std::string> first_load = {
      "init 1 2",          "arg 0 gswin32.exe", "arg 1 -Ilib", "argv-null 1",
      "callback2 5",       "callback7 0",       "exit 1",      "init 2 2",
      "arg 0 gswin32.exe", "arg 1 -Ilib",       "argv-null 1", "callback2 5",
      "callback7 0"};
  EXPECT_EQ(first_load, TakeLog());
  ASSERT_EQ(4u, g_callback_calls.size());
  EXPECT_EQ(2, g_callback_calls[0].message);
  EXPECT_EQ("hello", g_callback_calls[0].text);
  EXPECT_EQ(7, g_callback_calls[1].message);

  library.reset();
  EXPECT_EQ(std::vector<std::string>{"unload"}, TakeLog());
  library = LoadGsLibrary(GsLocation{BesideTest(PEXA_FAKE_GS_FILE), "-Ilib"}).ToOptional();
  ASSERT_TRUE(library);
  // PEXA_FAKE_GS_RESULT is still -101 from above. argv + 2 is the closing null alone, so this run
  // has no arguments and does not use the pointer that was taken from the library object now gone.
  EXPECT_EQ(-101, library->Run(0, argv + 2, RecordingCallback, nullptr).code);
  const std::vector<std::string> second_load = {"load", "init 1 0", "argv-null 1", "callback2 5",
                                                "callback7 0"};
  EXPECT_EQ(second_load, TakeLog());
}

class GsApiBindingTest : public GsLibraryTest {
 protected:
  void SetUp() override {
    library_ = LoadOnly(PEXA_FAKE_GSAPI_FILE);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can use
    // library_ without a check.
    ASSERT_TRUE(library_);
  }

  GsRunResult Run(GsRunWatch* watch = nullptr) {
    char* argv[] = {const_cast<char*>("gswin32.exe"), const_cast<char*>("-dBATCH"),
                    const_cast<char*>("-f"), nullptr};
    return library_->Run(3, argv, RecordingCallback, watch);
  }

  // What the library logs for one run up to init's result.
  static std::vector<std::string> InitLog() {
    // The numbers are what the handlers answered. "stderr 10" is the length of "error text",
    // reported as written although the callback never sees it. "stdin 11" counts the newline,
    // which the library removes before it logs the line.
    return {"new",           "stdio",    "set_poll",  "init_with_args 3", "arg 0 gswin32.exe",
            "arg 1 -dBATCH", "arg 2 -f", "stdout 11", "stderr 10",        "stdin 11 typed line",
            "poll 0"};
  }

  std::optional<GsLibrary> library_;
};

TEST_F(GsApiBindingTest, RoutesStdioToTheCallbackAndTakesQuitAsSuccess) {
  env_.Set("PEXA_FAKE_GS_RESULT", "-101");
  GsRunResult run = Run();
  // Through this interface -101 becomes a success with code 0, whereas the old interface hands it
  // on as a failure.
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(0, run.code);
  std::vector<std::string> expected = InitLog();
  expected.push_back("exit");
  expected.push_back("delete");
  EXPECT_EQ(expected, TakeLog());
  // One call each for the page message (2), the request for input (1) and the poll (6).
  ASSERT_EQ(3u, g_callback_calls.size());
  EXPECT_EQ(2, g_callback_calls[0].message);
  EXPECT_EQ("page 1 done", g_callback_calls[0].text);
  EXPECT_EQ(1, g_callback_calls[1].message) << "standard error never reaches it";
  EXPECT_EQ(6, g_callback_calls[2].message);

  env_.Set("PEXA_FAKE_GS_RESULT", "0");
  env_.Set("PEXA_FAKE_GS_EXIT_RESULT", "-7");
  run = Run();
  // Init now succeeds, so the code of exit is the one that counts. The library refuses a new
  // instance while another is live, so the same log a second time also shows that the first run
  // deleted its own.
  EXPECT_FALSE(run.ok) << "a new instance for each run";
  EXPECT_EQ(-7, run.code);
  EXPECT_EQ(expected, TakeLog());
}

TEST_F(GsApiBindingTest, EndsAndDeletesTheInstanceWhateverInitAnswered) {
  env_.Set("PEXA_FAKE_GS_RESULT", "-100");
  env_.Set("PEXA_FAKE_GS_EXIT_RESULT", "-7");
  const GsRunResult run = Run();
  EXPECT_FALSE(run.ok);
  // Both calls fail with different codes, so that it can be seen which one is reported: the
  // earlier one. Exit and delete are still called after the failed init.
  EXPECT_EQ(-100, run.code) << "init's code, not exit's";
  std::vector<std::string> expected = InitLog();
  expected.push_back("exit");
  expected.push_back("delete");
  EXPECT_EQ(expected, TakeLog());
  EXPECT_TRUE(library_->runnable());
  library_.reset();
  EXPECT_EQ(std::vector<std::string>{"unload"}, TakeLog());
}

// A watch that says "past" from its `from`-th question on.
class CountingWatch final : public GsRunWatch {
 public:
  explicit CountingWatch(int from) : from_(from) {}
  // With `from` 2 the first question is answered false and the second and later ones true. With 1
  // the first question is already past the bounds.
  bool Passed() override { return ++asked_ >= from_; }

 private:
  int from_;
  int asked_ = 0;
};

// A poll past the bounds answers -1, and the library ends its run in order.
TEST_F(GsApiBindingTest, APollPastTheBoundsAnswersMinusOne) {
  CountingWatch watch(2);  // the page message passes, the poll does not
  const GsRunResult run = Run(&watch);
  EXPECT_FALSE(run.ok);
  // `stopped` is only for a run that left the interpreter midway. Here the library saw the -1,
  // returned -100 by itself and could be closed in the usual way, so it also stays runnable.
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(-100, run.code);
  std::vector<std::string> expected = InitLog();
  expected.back() = "poll -1";
  expected.push_back("exit");
  expected.push_back("delete");
  EXPECT_EQ(expected, TakeLog());
  EXPECT_EQ(2u, g_callback_calls.size()) << "the poll past the bounds never reaches the callback";
  EXPECT_TRUE(library_->runnable());
}

// A standard output message past the bounds leaves the interpreter at once,
// through either interface: nothing after it runs, the instance is never
// called again, and only unloading the library is left.
TEST_F(GsLibraryTest, AStdoutMessagePastTheBoundsLeavesTheInterpreter) {
  struct StopCase {
    const char* file;
    std::vector<std::string> log;  // up to the message
  };
  // Neither list has a line with the message's result, because control never returns to the
  // library after it hands the message over. For gsapi, "exit" and "delete" are missing for the
  // same reason.
  const StopCase cases[] = {
      {PEXA_FAKE_GS_FILE,
       {"init 1 3", "arg 0 gswin32.exe", "arg 1 -dBATCH", "arg 2 -f", "argv-null 1"}},
      {PEXA_FAKE_GSAPI_FILE,
       {"new", "stdio", "set_poll", "init_with_args 3", "arg 0 gswin32.exe", "arg 1 -dBATCH",
        "arg 2 -f"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.file);
    // The fixture clears this once for each test, not for each library in this loop.
    g_callback_calls.clear();
    auto library = LoadOnly(c.file);
    ASSERT_TRUE(library);
    char* argv[] = {const_cast<char*>("gswin32.exe"), const_cast<char*>("-dBATCH"),
                    const_cast<char*>("-f"), nullptr};
    CountingWatch watch(1);
    const GsRunResult run = library->Run(3, argv, RecordingCallback, &watch);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(c.log, TakeLog());
    EXPECT_TRUE(g_callback_calls.empty());
    EXPECT_FALSE(library->runnable());
    // Even without a watch the answer is fatal: the object remembers that its run was abandoned,
    // and only a fresh load can run again.
    EXPECT_EQ(kGsErrorFatal, library->Run(3, argv, RecordingCallback, nullptr).code);
    EXPECT_TRUE(TakeLog().empty()) << "the abandoned instance is never called";
    library.reset();
    EXPECT_EQ(std::vector<std::string>{"unload"}, TakeLog());
  }
}

// A minimal one-page PDF with a black square.
std::string TinyPdf() {
  const std::string content = "0 0 36 36 re f\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 4; ++i) {
    // Taken before the object is appended, since the table below needs the byte at which each one
    // starts. The first is at 9, right after the 9 characters of "%PDF-1.4\n".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Five entries for four objects: number 0 is the head of the free list, which the format
  // demands.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // An entry has to be exactly 20 bytes, as readers find it by multiplication: 10 digits, a
    // space, 5 digits, a space, the letter, a space and the newline. The first object gives
    // "0000000009 00000 n " and its newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The system's Ghostscript offers only the newer API: two conversions, each
// in a load of its own, as the job makes them.
TEST_F(GsLibraryTest, ConvertsThroughTheSystemGhostscript) {
#if defined(PEXA_SYSTEM_LIBGS)
  const std::string libgs = PEXA_SYSTEM_LIBGS;
#else
  const std::string libgs;
#endif
  if (libgs.empty() || !platform::PathExists(libgs)) {
    GTEST_SKIP() << "no system Ghostscript library here";
  }
  const std::string input = temp_.Join("in.pdf");
  ASSERT_TRUE(testing_support::WriteFileBytes(input, TinyPdf()));

  for (const char* base : {"first", "second"}) {
    SCOPED_TRACE(base);
    std::optional<GsLibrary> library = LoadGsLibrary(GsLocation{libgs, "-I"}).ToOptional();
    ASSERT_TRUE(library);
    EXPECT_EQ(GsBinding::kGsapi, library->binding());
    const std::string output = temp_.Join(std::string(base) + ".tif");
    // This and input_arg are named variables because argv points into them, so they have to live
    // until Run returns.
    std::string output_arg = "-sOutputFile=" + output;
    std::string input_arg = input;
    char* argv[] = {const_cast<char*>("gswin32.exe"),
                    library->libArg().data(),
                    const_cast<char*>("-dSAFER"),
                    const_cast<char*>("-dBATCH"),
                    const_cast<char*>("-dNOPAUSE"),
                    const_cast<char*>("-sDEVICE=tiffg4"),
                    const_cast<char*>("-r300"),
                    &output_arg[0],
                    const_cast<char*>("-f"),
                    &input_arg[0],
                    nullptr};
    // 10 counts the arguments without the closing null; it has to change with the list above.
    const GsRunResult run = library->Run(10, argv, RecordingCallback, nullptr);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(0, run.code);
    library.reset();

    const std::string tiff = testing_support::ReadFileBytes(output);
    ASSERT_GE(tiff.size(), 4u);
    // Either byte order of a TIFF is accepted. The lengths are given because both signatures
    // contain a NUL, at which the comparison text would otherwise end.
    EXPECT_TRUE(tiff.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                tiff.compare(0, 4, std::string("MM\0*", 4)) == 0);
    // Only where the process's mappings can be read: the library has gone.
    const std::string maps = testing_support::ReadFileBytes("/proc/self/maps");
    // Looks for the bare file name, since the mapped path may differ from the one given, through a
    // linked folder for instance. Where there is no such file to read, the text is empty and the
    // check passes.
    EXPECT_EQ(std::string::npos, maps.find(libgs.substr(libgs.rfind('/') + 1)));
  }
}

}  // namespace

}  // namespace convert

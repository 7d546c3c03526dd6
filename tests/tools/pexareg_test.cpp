// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/pexareg.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "support/test_support.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using namespace std::string_literals;

// The same key in two spellings: this one for the tool's command line, with its root, and kPath
// for RegistryKey, which takes the root separately.
constexpr char kKey[] = "HKCU\\Software\\PexaTest\\Tool";
constexpr char kPath[] = "Software\\PexaTest\\Tool";

// What one run of the tool left behind. The status starts at -1, which matches neither of the
// results checked here, 0 and 1.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process with string streams in place of the console. Each test has
// a new sandbox_, so it starts from an empty store and can compare the hive files directly.
class PexaRegTest : public ::testing::Test {
 protected:
  // Questions, if any, are answered from `answers`.
  Outcome Reg(const std::vector<std::string>& args, const std::string& answers = "") {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(answers);
    Outcome run;
    // With the default empty `answers`, a question meets end of input at once instead of waiting.
    run.status = RunPexaReg(args, out, err, in);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Both hive files, byte for byte: "changes nothing" means exactly that.
  std::string StoreSnapshot() const {
    std::string snapshot;
    for (const char* hive : {"hkcu.db", "hklm.db"}) {
      const auto file = std::filesystem::path(sandbox_.folder()) / hive;
      snapshot += std::string(hive) + ":";
      snapshot +=
          std::filesystem::exists(file) ? testing_support::ReadFileBytes(file.string()) : "<none>";
    }
    return snapshot;
  }

  // Reads a value through RegistryKey, past the tool, so that a test does not check the tool with
  // itself. A missing key and a missing value both give nullopt, and "" finds the default value.
  static std::optional<platform::RegistryValue> Stored(const std::string& name,
                                                       const std::string& path = kPath) {
    auto key = RegistryKey::Open(RegistryRoot::kCurrentUser, path);
    if (!key) return std::nullopt;
    // The loop ends at the first index without a value. Names are compared exactly, so the case in
    // which a name was stored matters here.
    for (uint32_t i = 0; auto value = key->EnumValue(i); ++i) {
      if (value->name == name) return value;
    }
    return std::nullopt;
  }

  testing_support::RegistrySandbox sandbox_;
};

// The conversion to uint8_t makes '\xff' 255 even where char is signed, as stored data is compared
// byte by byte.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Checks each type from both sides: the bytes that add stores, then the text that query prints for
// them. An error shared by writing and printing would otherwise cancel out.
TEST_F(PexaRegTest, EveryTypeRoundTripsThroughAddAndQuery) {
  struct Case {
    const char* name;
    std::vector<std::string> type_and_data;  // the /t and /d part of the command
    uint32_t type;
    std::string stored;
    const char* shown;
  };
  // Text is stored with its terminating null and numbers with the lowest byte first: 42 is 2a 00
  // 00 00. The s suffix keeps nulls inside a literal, which would otherwise end it. A row's name
  // is also the name of its value.
  const Case cases[] = {
      {"text",
       {"/t", "REG_SZ", "/d", "C:\\Scans\\Out dir"},
       platform::kRegSz,
       "C:\\Scans\\Out dir\0"s,
       "REG_SZ    C:\\Scans\\Out dir"},
      {"text is the default type",
       {"/d", "plain"},
       platform::kRegSz,
       "plain\0"s,
       "REG_SZ    plain"},
      {"empty text", {"/t", "reg_sz"}, platform::kRegSz, "\0"s, "REG_SZ    "},
      {"expandable text stays unexpanded",
       {"/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\pexa"},
       platform::kRegExpandSz,
       "%TEMP%\\pexa\0"s,
       "REG_EXPAND_SZ    %TEMP%\\pexa"},
      {"decimal dword",
       {"/t", "REG_DWORD", "/d", "42"},
       platform::kRegDword,
       "\x2a\0\0\0"s,
       "REG_DWORD    0x2a"},
      {"hex dword",
       {"/t", "REG_DWORD", "/d", "0xDEADbeef"},
       platform::kRegDword,
       "\xef\xbe\xad\xde",
       "REG_DWORD    0xdeadbeef"},
      {"largest dword",
       {"/t", "REG_DWORD", "/d", "4294967295"},
       platform::kRegDword,
       "\xff\xff\xff\xff",
       "REG_DWORD    0xffffffff"},
      {"dword without data",
       {"/t", "REG_DWORD"},
       platform::kRegDword,
       "\0\0\0\0"s,
       "REG_DWORD    0x0"},
      {"qword",
       {"/t", "REG_QWORD", "/d", "0x1234567890"},
       platform::kRegQword,
       "\x90\x78\x56\x34\x12\0\0\0"s,
       "REG_QWORD    0x1234567890"},
      {"largest qword",
       {"/t", "REG_QWORD", "/d", "18446744073709551615"},
       platform::kRegQword,
       std::string(8, '\xff'),
       "REG_QWORD    0xffffffffffffffff"},
      {"binary",
       {"/t", "REG_BINARY", "/d", "00017fFF"},
       platform::kRegBinary,
       "\x00\x01\x7f\xff"s,
       "REG_BINARY    00017FFF"},
      {"empty binary", {"/t", "REG_BINARY"}, platform::kRegBinary, "", "REG_BINARY    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> add = {"add", kKey, "/v", c.name};
    // Rows may leave out /t or /d, so the defaults are tested too: no type means REG_SZ, and a
    // dword without data is 0.
    add.insert(add.end(), c.type_and_data.begin(), c.type_and_data.end());
    add.push_back("/f");
    const Outcome added = Reg(add);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err, "");

    const auto stored = Stored(c.name);
    // Stops the test here on a missing value, since the next lines read through the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, c.type);
    EXPECT_EQ(stored->data, Bytes(c.stored));

    const Outcome queried = Reg({"query", kKey, "/v", c.name});
    EXPECT_EQ(queried.status, 0) << queried.err;
    // The whole output is compared, with the root in its long form although the command used HKCU.
    EXPECT_EQ(queried.out, "\nHKEY_CURRENT_USER\\Software\\PexaTest\\Tool\n    "s + c.name +
                               "    " + c.shown + "\n\n");
  }
}

TEST_F(PexaRegTest, QueryPrintsLikeRegExe) {
  ASSERT_EQ(Reg({"add", kKey, "/ve", "/d", "default text", "/f"}).status, 0);
  ASSERT_EQ(Reg({"add", kKey, "/v", "number", "/t", "REG_DWORD", "/d", "16", "/f"}).status, 0);
  // The root is written in lower case here and in its long form below; both must reach the same
  // hive as HKCU.
  ASSERT_EQ(Reg({"add", "hkcu\\Software\\PexaTest\\Tool\\Sub", "/v", "bytes", "/t", "REG_BINARY",
                 "/d", "0102", "/f"})
                .status,
            0);
  // A key without values, so that the listing of a bare key is covered as well.
  ASSERT_EQ(Reg({"add", "HKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Empty"}).status, 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // Without /s the subkeys are only named after the values; with /s each key gets a block of its
  // own. Empty precedes Sub although it was made later. BYTES finds "bytes", so names match
  // without regard to case, and keys lacking that value are left out.
  const Case cases[] = {
      {"one key",
       {"query", "HKCU\\Software\\PexaTest\\Tool\\"},
       "\nHKEY_CURRENT_USER\\Software\\PexaTest\\Tool\n"
       "    (Default)    REG_SZ    default text\n"
       "    number    REG_DWORD    0x10\n"
       "\n"
       "HKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Empty\n"
       "HKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Sub\n"},
      {"default value",
       {"query", kKey, "/ve"},
       "\nHKEY_CURRENT_USER\\Software\\PexaTest\\Tool\n"
       "    (Default)    REG_SZ    default text\n\n"},
      {"every key below",
       {"query", kKey, "/s"},
       "\nHKEY_CURRENT_USER\\Software\\PexaTest\\Tool\n"
       "    (Default)    REG_SZ    default text\n"
       "    number    REG_DWORD    0x10\n"
       "\n"
       "HKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Empty\n"
       "\n"
       "HKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Sub\n"
       "    bytes    REG_BINARY    0102\n"
       "\n"},
      {"one value name in every key below",
       {"query", kKey, "/v", "BYTES", "/s"},
       "\nHKEY_CURRENT_USER\\Software\\PexaTest\\Tool\\Sub\n"
       "    bytes    REG_BINARY    0102\n"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Reg(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

// "\\L1\\L2..." with `count` levels.
std::string Levels(int count) {
  // Levels(2) gives "\L1\L2", and a count of 0 gives an empty string. The leading separator lets
  // the result follow a root or a longer path directly.
  std::string path;
  for (int i = 1; i <= count; ++i) path += "\\L" + std::to_string(i);
  return path;
}

// 512 levels, Windows' deepest key, are made, queried and deleted whole.
TEST_F(PexaRegTest, TheDeepestKeyWindowsAllowsWorksAllTheWay) {
  // Software and PexaTest are two levels, so 510 more make exactly 512.
  const std::string deepest = "HKCU\\Software\\PexaTest" + Levels(510);
  ASSERT_EQ(Reg({"add", deepest, "/v", "leaf", "/d", "here", "/f"}).status, 0);
  const Outcome query = Reg({"query", "HKCU\\Software\\PexaTest", "/s"});
  EXPECT_EQ(query.status, 0);
  // Only the end of the deepest path is searched for, together with its value, as the full listing
  // is very long.
  EXPECT_NE(query.out.find("L510\n    leaf    REG_SZ    here"), std::string::npos);
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\PexaTest", "/f"}).status, 0);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\PexaTest"}).status, 1);
}

// Another program may write the store with SQL alone: `sql` runs on the
// user's hive, made first with the key HKCU\Software\PexaTest.
void WriteBehindTheStore(const std::string& folder, const std::string& sql) {
  // Creates the hive file and its tables, without which the SQL would have nothing to write to.
  // ASSERT in a helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(RegistryKey::Create(RegistryRoot::kCurrentUser, "Software\\PexaTest"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/hkcu.db").c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copied before sqlite3_free releases the text. The pointer stays null when the SQL succeeds.
  const std::string why = message != nullptr ? message : "";
  sqlite3_free(message);
  // Closed before the result is checked, because a failing ASSERT returns and would leave the
  // connection open.
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << why;
}

// Keys deeper than any path can name, or a name that leads back to the
// hive's root: query /s stops at 512 levels with one line and status 1
// (no exhausted stack, no endless walk), and delete takes the tree, never
// the hive.
TEST_F(PexaRegTest, AStoreDeeperThanItsLimitsOrLoopingIsWalkedSafely) {
  // 100000 levels below Software\PexaTest, "D\D\...", the last with a value.
  WriteBehindTheStore(sandbox_.folder(),
                      "BEGIN;"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                      "  WHERE i < 100000)"
                      " INSERT INTO reg_keys(id, parent, name, name_folded)"
                      " SELECT 1000000 + i, CASE i WHEN 1 THEN (SELECT id FROM reg_keys"
                      "  WHERE name_folded = 'PEXATEST') ELSE 1000000 + i - 1 END, 'D', 'D'"
                      " FROM n;"
                      "INSERT INTO reg_values VALUES(1100000, 'deep', 'DEEP', 1, x'6800');"
                      // Software\PexaTest\Loop, stored as the hive's root itself.
                      "INSERT INTO reg_keys(id, parent, name, name_folded)"
                      " SELECT 0, id, 'Loop', 'LOOP' FROM reg_keys WHERE name_folded = 'PEXATEST';"
                      "COMMIT;");
  // The message names the key given on the command line, not the depth at which the walk stopped.
  const std::string too_deep =
      "ERROR: The keys below HKEY_CURRENT_USER\\Software\\PexaTest"
      " go deeper than 512 levels.\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  // The first two rows cover both forms of the recursive walk, with and without a value name. The
  // third expects the same sentence with \Loop after the key: the text is cut before " go" and
  // completed again.
  const Case cases[] = {
      {"every key", {"query", "HKCU\\Software\\PexaTest", "/s"}, too_deep},
      {"one value", {"query", "HKCU\\Software\\PexaTest", "/v", "deep", "/s"}, too_deep},
      {"a loop",
       {"query", "HKCU\\Software\\PexaTest\\Loop", "/s"},
       too_deep.substr(0, too_deep.find(" go")) + "\\Loop go deeper than 512 levels.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Reg(c.args);
    EXPECT_EQ(run.status, 1);
    // Nothing is printed, not even the levels within the limit, so a caller cannot take a partial
    // listing for a whole one.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // What a path can name still reads, one level at a time.
  const Outcome one = Reg({"query", "HKCU\\Software\\PexaTest"});
  EXPECT_EQ(one.status, 0);
  // The line break right after D shows that only the direct subkey is listed, not the levels below
  // it.
  EXPECT_NE(one.out.find("PexaTest\\D\n"), std::string::npos) << one.out;

  // Loop carries the id of the hive's root, so deleting it would take everything. The command must
  // fail, and the neighbouring D must still open.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\PexaTest\\Loop", "/f"}).status, 1);
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\D"));
  // The same loop now lies inside the tree being deleted. The deletion must finish, yet leave the
  // parent key Software in place.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\PexaTest", "/f"}).status, 0);
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest"));
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software"));
  // Counts rows with SQL, because rows cut off from the root could no longer be seen through
  // RegistryKey.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((sandbox_.folder() + "/hkcu.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* left = nullptr;
  // The inserted keys have the ids 1000001 to 1100000, and the one value belongs to the last of
  // them. The sum is 0 only when both tables were cleared.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM reg_keys WHERE id > 1000000)"
                               " + (SELECT count(*) FROM reg_values)",
                               -1, &left, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(left), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(left, 0), 0) << "the deep keys and their value stay";
  // The statement goes before the connection: sqlite3_close refuses while a statement is still
  // open.
  sqlite3_finalize(left);
  sqlite3_close(db);
}

TEST_F(PexaRegTest, ABadCommandSaysWhyInOneLineAndChangesNothing) {
  // Both hives get content first, so that damage to either one would show in the snapshots.
  ASSERT_EQ(Reg({"add", kKey, "/v", "keep", "/d", "original", "/f"}).status, 0);
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\PexaTest\\Machine", "/v", "keep", "/f"}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The numeric and length rows sit just past a limit: 4294967296 is one more than a dword holds,
  // 18446744073709551616 one more than a qword, and 513 levels one more than the deepest key. Most
  // rows carry /f, so that an unwanted change would not be held back by a question.
  const Case cases[] = {
      {"nothing at all", {}},
      {"unknown verb", {"copy", kKey, "/f"}},
      {"no key", {"add"}},
      {"a switch instead of a key", {"delete", "/f"}},
      {"unknown root", {"add", "HKCR\\Software\\PexaTest\\Tool", "/v", "x", "/f"}},
      {"root without its separator", {"add", "HKCUSoftware", "/v", "x", "/f"}},
      {"unknown type", {"add", kKey, "/v", "keep", "/t", "REG_WORD", "/d", "1", "/f"}},
      {"type not supported", {"add", kKey, "/v", "keep", "/t", "REG_MULTI_SZ", "/d", "a", "/f"}},
      {"dword not a number", {"add", kKey, "/v", "keep", "/t", "REG_DWORD", "/d", "12a", "/f"}},
      {"dword negative", {"add", kKey, "/v", "keep", "/t", "REG_DWORD", "/d", "-1", "/f"}},
      {"dword too big", {"add", kKey, "/v", "keep", "/t", "REG_DWORD", "/d", "4294967296", "/f"}},
      {"dword hex too big",
       {"add", kKey, "/v", "keep", "/t", "REG_DWORD", "/d", "0x100000000", "/f"}},
      {"dword empty data", {"add", kKey, "/v", "keep", "/t", "REG_DWORD", "/d", "", "/f"}},
      {"bare 0x", {"add", kKey, "/v", "keep", "/t", "REG_QWORD", "/d", "0x", "/f"}},
      {"qword too big",
       {"add", kKey, "/v", "keep", "/t", "REG_QWORD", "/d", "18446744073709551616", "/f"}},
      {"odd hex digits", {"add", kKey, "/v", "keep", "/t", "REG_BINARY", "/d", "123", "/f"}},
      {"not hex digits", {"add", kKey, "/v", "keep", "/t", "REG_BINARY", "/d", "0g", "/f"}},
      {"/v and /ve", {"add", kKey, "/v", "keep", "/ve", "/d", "x", "/f"}},
      {"/v without a name", {"add", kKey, "/v"}},
      {"/d twice", {"add", kKey, "/v", "keep", "/d", "a", "/d", "b", "/f"}},
      {"/t without a value", {"add", kKey, "/t", "REG_SZ", "/f"}},
      {"unknown switch", {"add", kKey, "/v", "keep", "/x", "/f"}},
      {"switch of another verb", {"query", kKey, "/f"}},
      {"query a missing key", {"query", "HKCU\\Software\\PexaTest\\Missing"}},
      {"query a missing value", {"query", kKey, "/v", "missing"}},
      {"delete a missing key", {"delete", "HKCU\\Software\\PexaTest\\Missing", "/f"}},
      {"delete a missing value", {"delete", kKey, "/v", "missing", "/f"}},
      {"delete /va with /v", {"delete", kKey, "/va", "/v", "keep", "/f"}},
      {"delete a hive", {"delete", "HKCU", "/f"}},
      {"path starting with a separator", {"add", "HKCU\\\\Software\\PexaTest", "/f"}},
      // Windows' limits, checked before the key is made.
      {"value name of 16,384 characters",
       {"add", "HKCU\\Software\\PexaTest\\New", "/v", std::string(16384, 'v'), "/d", "x", "/f"}},
      {"key name of 256 characters",
       {"add", "HKCU\\Software\\PexaTest\\" + std::string(256, 'k'), "/f"}},
      {"key 513 levels deep", {"add", "HKCU" + Levels(513), "/f"}},
      {"a line break in an argument", {"add", kKey, "/v", "keep", "/x\nERROR: forged", "/f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each row, so a change is reported under the command that made it.
    const std::string before = StoreSnapshot();
    const Outcome run = Reg(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // rfind from position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(run.err.rfind("ERROR:", 0), 0u) << run.err;
    // The first line break must be the last character, which makes the message one line. The row
    // with a line break in its argument depends on this: echoed raw, it would start a second line
    // that looks like an error.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(StoreSnapshot(), before);
  }
  // Many rows aim at this value with /f, so its text shows that none of them got as far as
  // writing.
  EXPECT_EQ(Stored("keep")->data, Bytes("original\0"s));
}

// A store that cannot be used says why, in the words reg.exe would use for
// the registry's own causes and in the system's words for a file's.
TEST_F(PexaRegTest, AFailingStoreNamesItsCause) {
  const std::string kNotFound =
      "ERROR: The system was unable to find the specified registry key or value.\n";
  const std::string kDenied = "ERROR: Access is denied.\n";
  const std::string kCorrupt = "ERROR: The configuration registry database is corrupt.\n";
  // Builds the expected text from the errno value through platform::Error, so it follows the
  // system's own wording instead of a fixed string.
  auto system_text = [](int code) {
    return "ERROR: " + platform::Error::FromErrno(code).Describe() + ".\n";
  };
  const std::vector<std::string> query = {"query", kKey};
  const std::vector<std::string> query_value = {"query", kKey, "/v", "v"};
  const std::vector<std::string> add = {"add", kKey, "/v", "v", "/d", "new", "/f"};
  const std::vector<std::string> add_key = {"add", kKey, "/f"};
  const std::vector<std::string> remove = {"delete", kKey, "/f"};
  const std::vector<std::string> remove_value = {"delete", kKey, "/v", "v", "/f"};
  // One command for each way into the store, for causes that must stop reading and writing alike.
  const std::vector<std::vector<std::string>> every = {query,   query_value, add,
                                                       add_key, remove,      remove_value};
  // A store with the test's key and value in it, for the cases that spoil
  // or lock one.
  auto filled = [&](const std::string& folder) {
    // Redirects the store only while it is filled: the earlier folder is back when the lambda
    // returns, before the test sets its own.
    testing_support::ScopedEnvironment here;
    here.Set("PEXA_REGISTRY_DIR", folder);
    EXPECT_EQ(Reg(add).status, 0);
    EXPECT_EQ(Reg({"add", "HKCU\\Software\\PexaTest\\Other", "/f"}).status, 0);
  };
  auto write = [](const std::string& file, const std::string& bytes) {
    // ASSERT in a lambda leaves only the lambda, so the commands of the case still run after a
    // failure here.
    ASSERT_TRUE(testing_support::WriteFileBytes(file, bytes));
  };
  struct Case {
    const char* name;
    // Makes the store in `folder`; PEXA_REGISTRY_DIR is `folder` + `below`.
    std::function<void(const std::string& folder)> make;
    // Usually empty. The case whose folder is a file uses "/file", so the registry folder becomes
    // a path that cannot hold a hive.
    std::string below;
    std::vector<std::vector<std::string>> commands;
    std::string expected;
    bool refused_to_root;  // root is let through: the case needs another user
  };
  // Grouped by cause: nothing there, unreadable content, a wrong kind of file, and missing rights.
  // A store that does not exist yet counts as a missing key, not as a failure of its own.
  const Case cases[] = {
      {"the key is missing",
       filled,
       "",
       {{"query", "HKCU\\Software\\PexaTest\\Missing"},
        {"delete", "HKCU\\Software\\PexaTest\\Missing", "/f"},
        {"query", kKey, "/v", "missing"},
        {"delete", kKey, "/v", "missing", "/f"}},
       kNotFound,
       false},
      {"no store yet", [](const std::string&) {}, "", {query, remove}, kNotFound, false},
      {"the store is bytes of no meaning",
       [&](const std::string& folder) { write(folder + "/hkcu.db", std::string(3000, '\x5A')); },
       "", every, kCorrupt, false},
      {"the store has SQLite's header over junk",
       [&](const std::string& folder) {
         // The header is 16 bytes long and ends in a null, which the s suffix keeps. The file thus
         // passes for SQLite by its first bytes and fails only on what follows.
         write(folder + "/hkcu.db", "SQLite format 3\0"s + std::string(1000, '\x7F'));
       },
       "", every, kCorrupt, false},
      {"the store is a folder",
       [](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directory(folder + "/hkcu.db"));
       },
       "", every, system_text(EISDIR), false},
      {"the store's folder is a file",
       [&](const std::string& folder) { write(folder + "/file", "x"); }, "/file", every,
       system_text(ENOTDIR), false},
      {"the store's folder grants no rights",
       [&](const std::string& folder) {
         filled(folder);
         // Without search permission on the folder, the hive inside cannot even be opened.
         ASSERT_EQ(chmod(folder.c_str(), 0), 0);
       },
       "", every, kDenied, true},
      {"the store may only be read",
       [&](const std::string& folder) {
         filled(folder);
         ASSERT_EQ(chmod((folder + "/hkcu.db").c_str(), 0444), 0);
         // The folder is made read-only too, as SQLite creates its journal next to the database
         // when it writes.
         ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
       },
       "",
       // An existing key is only opened, which reading allows.
       {add, {"add", "HKCU\\Software\\PexaTest\\New", "/f"}, remove, remove_value},
       kDenied,
       true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Root passes permission checks, so these commands would succeed. The row is skipped before
    // its folder is made.
    if (c.refused_to_root && geteuid() == 0) continue;
    // A folder for each row, numbered by its index, so that no case meets the store of another.
    const std::string folder = sandbox_.folder() + "/case" + std::to_string(i);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    c.make(folder);
    testing_support::ScopedEnvironment store;
    // Lasts for one pass of the loop, after which the variable names the sandbox's own folder
    // again.
    store.Set("PEXA_REGISTRY_DIR", folder + c.below);
    const std::string hive = folder + "/hkcu.db";
    // A missing hive, a folder in its place and a hive out of reach all give the same placeholder.
    // The error_code form keeps the folder without rights from throwing.
    auto bytes = [&] {
      std::error_code ec;
      return std::filesystem::is_regular_file(hive, ec) ? testing_support::ReadFileBytes(hive)
                                                        : std::string("<not a file>");
    };
    // Taken after `make`, so the comparison covers the commands alone and not the preparation.
    const std::string before = bytes();
    for (const auto& args : c.commands) {
      // Labels a failure with the verb and, when there is one, the argument after the key, as
      // several commands share a verb.
      SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : ""));
      const Outcome run = Reg(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.expected);
    }
    // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print both files' binary content
    // on failure.
    EXPECT_TRUE(bytes() == before) << "a failing store is left as it was";
    // The temporary folder must stay removable.
    chmod(folder.c_str(), 0700);
  }
}

TEST_F(PexaRegTest, DeleteRemovesAValueEveryValueOrTheWholeKey) {
  const std::string sub = std::string(kPath) + "\\Sub";
  // Called before each part to put back what the part before it deleted. With /f, values that are
  // still there are overwritten without a question.
  auto fill = [&]() {
    for (const char* name : {"one", "two"}) {
      ASSERT_EQ(Reg({"add", kKey, "/v", name, "/d", name, "/f"}).status, 0);
    }
    ASSERT_EQ(Reg({"add", kKey, "/ve", "/d", "default", "/f"}).status, 0);
    ASSERT_EQ(Reg({"add", std::string(kKey) + "\\Sub", "/v", "inner", "/f"}).status, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\PexaTest\\Sibling"}).status, 0);
  };

  fill();
  // "ONE" deletes the value stored as "one", so names match without regard to case here too.
  EXPECT_EQ(Reg({"delete", kKey, "/v", "ONE", "/f"}).status, 0);
  EXPECT_FALSE(Stored("one"));
  EXPECT_TRUE(Stored("two"));
  // /ve removes the unnamed value only; "two" shows that it is not taken for /va.
  EXPECT_EQ(Reg({"delete", kKey, "/ve", "/f"}).status, 0);
  EXPECT_FALSE(Stored(""));
  EXPECT_TRUE(Stored("two"));

  fill();
  // /va clears the named values and the default one but stays within the key: the value in Sub
  // must survive.
  EXPECT_EQ(Reg({"delete", kKey, "/va", "/f"}).status, 0);
  EXPECT_FALSE(Stored("one"));
  EXPECT_FALSE(Stored("two"));
  EXPECT_FALSE(Stored(""));
  EXPECT_TRUE(Stored("inner", sub));

  fill();
  // Without a value switch the key goes with its subkeys, while Sibling, under the same parent,
  // must remain.
  EXPECT_EQ(Reg({"delete", kKey, "/f"}).status, 0);
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, kPath));
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, sub));
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kCurrentUser, "Software\\PexaTest\\Sibling"));
}

// Without /f there is a question; no answer at all is No.
TEST_F(PexaRegTest, WithoutForceItAsksAndEndOfInputMeansNo) {
  ASSERT_EQ(Reg({"add", kKey, "/v", "v", "/d", "first", "/f"}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string answers;
    std::string question;
    bool changed;
  };
  // The rows share one store, so the declined commands come first and the accepted one last.
  // "maybe" is neither yes nor no: it does not count as consent, and the following N decides.
  const Case cases[] = {
      {"overwrite, no input",
       {"add", kKey, "/v", "v", "/d", "second"},
       "",
       "Value v exists, overwrite (Yes/No)? ",
       false},
      {"overwrite, no",
       {"add", kKey, "/v", "v", "/d", "second"},
       "no\n",
       "Value v exists, overwrite (Yes/No)? ",
       false},
      {"delete value, no input",
       {"delete", kKey, "/v", "v"},
       "",
       "Delete the registry value v (Yes/No)? ",
       false},
      {"delete key, no input",
       {"delete", kKey},
       "",
       "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\PexaTest\\Tool "
       "(Yes/No)? ",
       false},
      {"delete key, a stray answer then no",
       {"delete", kKey},
       "maybe\nN\n",
       "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\PexaTest\\Tool "
       "(Yes/No)? ",
       false},
      {"overwrite, yes",
       {"add", kKey, "/v", "v", "/d", "second"},
       "Yes\n",
       "Value v exists, overwrite (Yes/No)? ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = StoreSnapshot();
    const Outcome run = Reg(c.args, c.answers);
    // A declined question is not an error, so the status is 0 either way and only the store tells
    // the outcomes apart.
    EXPECT_EQ(run.status, 0) << run.err;
    // Compares just the beginning, because other text may follow the question.
    EXPECT_EQ(run.out.rfind(c.question, 0), 0u) << run.out;
    // Compares the hive files' bytes, so a refusal must not write anything at all, not even the
    // same value again.
    EXPECT_EQ(StoreSnapshot() != before, c.changed);
  }
  EXPECT_EQ(Stored("v")->data, Bytes("second\0"s));
  // The short lower-case form is accepted as well. This deletes the key, so it comes after the
  // last check that reads it.
  EXPECT_EQ(Reg({"delete", kKey}, "y\n").status, 0);
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kCurrentUser, kPath));
}

TEST_F(PexaRegTest, HelpDescribesTheCommandsAndTheQuestions) {
  const Outcome run = Reg({"/?"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("pexareg add KEY"), std::string::npos);
  // Looks for one phrase only, so the help may be reworded as long as it still says what happens
  // when no answer comes.
  EXPECT_NE(run.out.find("end of input"), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the registry as one SQLite database per hive.
//
// Every key is a row of reg_keys (the hive's root is the implicit key 0) and
// every value a row of reg_values holding its type and raw bytes. Names keep
// the case they were first written with; lookups go through an ASCII
// upper-case fold, the way the Windows registry compares names, which also
// gives enumeration its order. Writers always take the database lock up front
// (BEGIN IMMEDIATE) and wait for it, so that two processes saving at once
// queue up instead of failing.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/environment.h"
#include "platform/core/registry.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/sqlite_support.h"

namespace platform {
namespace {

constexpr int64_t kRootKeyId = 0;
// Long enough for any writer to finish a handful of statements; a store busy
// for longer than this is stuck, and the write fails.
constexpr int kBusyTimeoutMs = 15000;

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  name_folded TEXT NOT NULL,"
    "  UNIQUE(parent, name_folded));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  key_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  name_folded TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key_id, name_folded)) WITHOUT ROWID;";

// What a RegistryKey's handle points at. AUTOINCREMENT keeps a deleted key's
// id from being handed to a new key, so a handle that outlives its key finds
// nothing rather than a stranger.
struct StoreKey {
  std::shared_ptr<sqlite3> db;
  int64_t id = kRootKeyId;
  bool writable = false;
};

// PEXA_REGISTRY_DIR is read at every call: tests point it somewhere new for
// each test, and a long-lived process must follow.
std::optional<std::string> HiveFile(RegistryRoot root) {
  // One width, one store.
  if (root == RegistryRoot::kLocalMachineOtherWidth) return std::nullopt;
  const bool user = root == RegistryRoot::kCurrentUser;
  const char* file = user ? "hkcu.db" : "hklm.db";
  if (auto dir = GetEnvironmentValue("PEXA_REGISTRY_DIR"); dir && !dir->empty()) {
    return *dir + "/" + file;
  }
  if (!user) return std::string("/var/lib/pexa/registry/hklm.db");
  std::string config;
  // XDG says a relative XDG_CONFIG_HOME is to be ignored.
  if (auto xdg = GetEnvironmentValue("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    config = *xdg;
  } else if (auto home = GetEnvironmentValue("HOME"); home && !home->empty()) {
    config = *home + "/.config";
  } else {
    return std::nullopt;
  }
  return config + "/pexa/registry/" + file;
}

// Why SQLite answered `code` on `db` (which may be null), in the terms
// callers test for: a file call's own errno, a refusal as EACCES, a file
// that is not a store as Corrupt; otherwise SQLite's own words.
Error CauseOf(sqlite3* db, int code) {
  switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Error::FromErrno(EACCES);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Error::Corrupt(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      if (db != nullptr && sqlite3_system_errno(db) != 0) {
        return Error::FromErrno(sqlite3_system_errno(db));
      }
      break;
    default:
      break;
  }
  return Error::FromText(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

// A read-only connection never creates the file; a writable one may.
sqlite3* OpenDatabase(const std::string& file, bool writable, bool create, Error* error = nullptr) {
  int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (writable && create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  // open_v2 may hand back a connection even when it fails; it must be closed.
  if (const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr); code != SQLITE_OK) {
    ReportError(error, CauseOf(db, code));
    CloseDatabase(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// Readers give up on a busy store once this process has waited this long
// in all: a store held by another process costs a run one bounded wait,
// not one per value read.
constexpr int kReaderWaitBudgetMs = 5000;
constexpr int kReaderWaitStepMs = 10;

int ReaderBusyHandler(void*, int) {
  static std::atomic<int> waited_ms{0};
  if (waited_ms.load() >= kReaderWaitBudgetMs) return 0;
  sqlite3_sleep(kReaderWaitStepMs);
  waited_ms += kReaderWaitStepMs;
  return 1;
}

bool IsBusyCode(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The first read of a connection: SQLITE_ROW or SQLITE_DONE for a readable
// store, an error code otherwise. Even an empty path needs readable tables,
// or a junk file would pass.
int Probe(sqlite3* db) {
  Statement probe(db, "SELECT 1 FROM reg_keys LIMIT 1");
  return probe.ok() ? probe.Step() : sqlite3_errcode(db);
}

std::shared_ptr<sqlite3> ReaderConnection(sqlite3* db) {
  sqlite3_busy_handler(db, ReaderBusyHandler, nullptr);
  return std::shared_ptr<sqlite3>(db, CloseDatabase);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  return std::filesystem::copy_file(from, to, ec);
}

// A writer killed in the middle of its commit leaves a hot journal, which
// only a connection that may write the database can roll back. A reader
// that may not reads the last committed state from a private copy of the
// database and its journal, rolled back there.
std::shared_ptr<sqlite3> SnapshotReader(const std::string& file) {
  char pattern[] = "/tmp/pexa-registry-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return nullptr;
  const std::string folder = pattern;
  auto remove_folder = [folder] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  };
  const std::string copy = folder + "/hive.db";
  sqlite3* db = nullptr;
  if (!CopyFile(file, copy) || !CopyFile(file + "-journal", copy + "-journal") ||
      (db = OpenDatabase(copy, /*writable=*/true, /*create=*/false)) == nullptr) {
    remove_folder();
    return nullptr;
  }
  std::shared_ptr<sqlite3> reader(db, [remove_folder](sqlite3* opened) {
    CloseDatabase(opened);
    remove_folder();
  });
  sqlite3_busy_handler(db, ReaderBusyHandler, nullptr);
  const int probed = Probe(db);
  if (probed != SQLITE_ROW && probed != SQLITE_DONE) return nullptr;
  return reader;
}

// A connection for reading `file`, and whether it may be kept for later
// reads. It may write when this process may write the file and its folder,
// so that it rolls back a hot journal; otherwise it is read-only, or a
// snapshot (SnapshotReader) that stands for one read only.
std::pair<std::shared_ptr<sqlite3>, bool> OpenReader(const std::string& file, Error* error) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const bool writable =
      access(file.c_str(), W_OK) == 0 && access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
  sqlite3* opened = OpenDatabase(file, writable, /*create=*/false, error);
  if (opened == nullptr) return {nullptr, false};
  std::shared_ptr<sqlite3> db = ReaderConnection(opened);
  if (!writable && Probe(db.get()) == SQLITE_READONLY_ROLLBACK) {
    return {SnapshotReader(file), false};
  }
  return {db, true};
}

// Opening a connection costs more than the few lookups made through it, and
// one conversion opens keys a dozen times. So reading connections are kept
// and shared, one per hive file, for as long as the file at that path is the
// same file; a hive replaced on disk gets a connection of its own. A kept
// connection still sees every write: each read starts a fresh transaction.
// `error` says why there is none.
std::shared_ptr<sqlite3> SharedReader(const std::string& file, Error* error) {
  struct Reader {
    std::string file;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<sqlite3> db;
  };
  static std::mutex mutex;
  static Reader readers[2];  // one per hive is all a run uses
  static size_t next = 0;

  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    ReportError(error, Error::LastOsError());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  for (const Reader& reader : readers) {
    if (reader.db && reader.file == file && reader.device == info.st_dev &&
        reader.inode == info.st_ino) {
      return reader.db;
    }
  }
  auto [db, keep] = OpenReader(file, error);
  if (!db || !keep) return db;
  Reader* slot = &readers[next];
  for (Reader& reader : readers) {
    if (reader.file == file) slot = &reader;
  }
  if (slot == &readers[next]) next = (next + 1) % std::size(readers);
  *slot = Reader{file, info.st_dev, info.st_ino, db};
  return db;
}

// The id of `name` under `parent`. nullopt when there is none (`*code`
// SQLITE_DONE) or the database cannot be read (`*code` the error: missing
// tables, not a database at all, busy).
std::optional<int64_t> FindChild(sqlite3* db, int64_t parent, const std::string& name, int* code) {
  Statement find(db, "SELECT id FROM reg_keys WHERE parent = ?1 AND name_folded = ?2");
  if (!find.Bind(1, parent) || !find.Bind(2, AsciiUpperCase(name))) {
    *code = sqlite3_errcode(db);
    return std::nullopt;
  }
  *code = find.Step();
  if (*code != SQLITE_ROW) return std::nullopt;
  return find.Int64(0);
}

std::optional<int64_t> FindKey(sqlite3* db, const std::vector<std::string>& parts, int* code) {
  // A walk fails on a store it cannot read by itself; only the root, which
  // needs no walk, is probed.
  if (parts.empty()) {
    *code = Probe(db);
    if (*code != SQLITE_ROW && *code != SQLITE_DONE) return std::nullopt;
  }
  int64_t id = kRootKeyId;
  for (const auto& part : parts) {
    const auto child = FindChild(db, id, part, code);
    if (!child) return std::nullopt;
    id = *child;
  }
  return id;
}

// What a failed lookup means to the caller: busy; simply not there (no
// row, or a store without its tables yet); or a store that cannot be read,
// and why.
Error LookupError(sqlite3* db, int code) {
  if (IsBusyCode(code)) return Error::FromErrno(EBUSY);
  if (code == SQLITE_OK || code == SQLITE_DONE || (code & 0xFF) == SQLITE_ERROR) {
    return Error::FromErrno(ENOENT);
  }
  return CauseOf(db, code);
}

// The key the handle names still exists (another handle may have deleted it).
bool KeyExists(sqlite3* db, int64_t id) {
  if (id == kRootKeyId) return true;
  Statement find(db, "SELECT 1 FROM reg_keys WHERE id = ?1");
  return find.Bind(1, id) && find.Step() == SQLITE_ROW;
}

const StoreKey* AsStoreKey(void* handle) { return static_cast<const StoreKey*>(handle); }

// The store's own words for what went wrong on `db`.
Error StoreError(sqlite3* db) { return CauseOf(db, sqlite3_extended_errcode(db)); }

// Reports `failure` and gives the failed answer.

}  // namespace

Expected<RegistryKey> RegistryKey::Open(RegistryRoot root, const std::string& path) {
  const auto parts = SplitRegistryKeyPath(path);
  const auto file = HiveFile(root);
  if (!parts || !file) return Error::FromErrno(ENOENT);
  Error cause = Error::FromErrno(ENOENT);
  std::shared_ptr<sqlite3> db = SharedReader(*file, &cause);
  if (!db) return cause;
  int code = SQLITE_OK;
  const auto id = FindKey(db.get(), *parts, &code);
  if (!id) return LookupError(db.get(), code);
  return RegistryKey(new StoreKey{std::move(db), *id, false});
}

std::optional<RegistryKey> RegistryKey::OpenSubkey(const std::string& name) const {
  const StoreKey* key = AsStoreKey(handle_.get());
  const auto parts = SplitRegistryKeyPath(name);
  if (key == nullptr || !parts) return std::nullopt;
  int64_t id = key->id;
  int code = SQLITE_OK;
  for (const auto& part : *parts) {
    const auto child = FindChild(key->db.get(), id, part, &code);
    if (!child) return std::nullopt;
    id = *child;
  }
  return RegistryKey(new StoreKey{key->db, id, key->writable});
}

Expected<RegistryKey> RegistryKey::Create(RegistryRoot root, const std::string& path) {
  const auto parts = SplitRegistryKeyPath(path);
  const auto file = HiveFile(root);
  if (!parts) return Error::FromErrno(EINVAL);
  if (root == RegistryRoot::kLocalMachineOtherWidth) return Error::FromErrno(EACCES);
  if (!file) return Error::FromText("no folder for the user's registry (HOME is unset)");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*file).parent_path(), ec);
  Error cause;
  Connection db(OpenDatabase(*file, /*writable=*/true, /*create=*/true, &cause));
  if (db.get() == nullptr) return cause;

  WriteTransaction transaction(db.get());
  // A file that is not a database fails here and is left as it was.
  if (!transaction.ok() || !Exec(db.get(), kSchema)) return StoreError(db.get());
  int64_t id = kRootKeyId;
  for (const auto& part : *parts) {
    int code = SQLITE_OK;
    if (const auto child = FindChild(db.get(), id, part, &code)) {
      id = *child;
      continue;
    }
    Statement insert(db.get(),
                     "INSERT INTO reg_keys(parent, name, name_folded) VALUES(?1, ?2, ?3)");
    if (!insert.Bind(1, id) || !insert.Bind(2, part) || !insert.Bind(3, AsciiUpperCase(part)) ||
        !insert.Run()) {
      return StoreError(db.get());
    }
    id = sqlite3_last_insert_rowid(db.get());
  }
  if (!transaction.Commit()) return StoreError(db.get());
  return RegistryKey(new StoreKey{std::shared_ptr<sqlite3>(db.release(), CloseDatabase), id, true});
}

Expected<void> RegistryKey::DeleteTree(RegistryRoot root, const std::string& path) {
  const auto parts = SplitRegistryKeyPath(path);
  const auto file = HiveFile(root);
  // A hive's root cannot be deleted, on Windows either.
  if (!parts || parts->empty()) return Error::FromErrno(EINVAL);
  if (!file) return Error::FromErrno(ENOENT);
  Error cause;
  Connection db(OpenDatabase(*file, /*writable=*/true, /*create=*/false, &cause));
  if (db.get() == nullptr) return cause;
  WriteTransaction transaction(db.get());
  if (!transaction.ok()) return StoreError(db.get());
  int code = SQLITE_OK;
  const auto id = FindKey(db.get(), *parts, &code);
  if (!id) return LookupError(db.get(), code);
  // A row that another program wrote with the root's id (0) is a name that
  // leads back to the root: the walk never takes it, or a delete would take
  // the whole hive. SQLite walks without recursion, so no depth costs stack;
  // UNION rather than UNION ALL ends the walk should parents loop.
  if (*id == kRootKeyId) return Error::FromErrno(EINVAL);
  static constexpr char kTree[] =
      "WITH RECURSIVE tree(id) AS ("
      "  SELECT ?1 UNION"
      "  SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id WHERE k.id <> 0) ";
  Statement values(db.get(),
                   (std::string(kTree) + "DELETE FROM reg_values WHERE key_id IN tree").c_str());
  if (!values.Bind(1, *id) || !values.Run()) return StoreError(db.get());
  Statement keys(db.get(), (std::string(kTree) + "DELETE FROM reg_keys WHERE id IN tree").c_str());
  if (!keys.Bind(1, *id) || !keys.Run()) return StoreError(db.get());
  if (!transaction.Commit()) return StoreError(db.get());
  return {};
}

Expected<RegistryValueInfo> RegistryKey::QueryValue(const std::string& name, void* buffer,
                                                    uint32_t capacity) const {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return Error::FromErrno(EBADF);
  Statement query(key->db.get(),
                  "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
  if (!query.Bind(1, key->id) || !query.Bind(2, AsciiUpperCase(name))) {
    return LookupError(key->db.get(), sqlite3_errcode(key->db.get()));
  }
  const int code = query.Step();
  if (code != SQLITE_ROW) return LookupError(key->db.get(), code);
  const auto data = query.Blob(1);
  if (data.size() > capacity || (buffer == nullptr && !data.empty())) {
    return Error::FromErrno(EOVERFLOW);
  }
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return RegistryValueInfo{static_cast<uint32_t>(query.Int64(0)),
                           static_cast<uint32_t>(data.size())};
}

std::optional<RegistryValueInfo> RegistryKey::QueryValueInfo(const std::string& name) const {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return std::nullopt;
  Statement query(key->db.get(),
                  "SELECT type, length(data) FROM reg_values "
                  "WHERE key_id = ?1 AND name_folded = ?2");
  if (!query.Bind(1, key->id) || !query.Bind(2, AsciiUpperCase(name))) return std::nullopt;
  if (query.Step() != SQLITE_ROW) return std::nullopt;
  return RegistryValueInfo{static_cast<uint32_t>(query.Int64(0)),
                           static_cast<uint32_t>(query.Int64(1))};
}

Expected<void> RegistryKey::SetValue(const std::string& name, uint32_t type, const void* data,
                                     uint32_t size) {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr || !key->writable) return Error::FromErrno(EBADF);
  if (name.size() > kMaxRegistryValueNameChars || (data == nullptr && size != 0)) {
    return Error::FromErrno(EINVAL);
  }
  sqlite3* db = key->db.get();
  WriteTransaction transaction(db);
  if (!transaction.ok()) return StoreError(db);
  // The key was deleted through another handle.
  if (!KeyExists(db, key->id)) return Error::FromErrno(ENOENT);
  // An existing value keeps the name it was first written with, as on Windows.
  Statement upsert(db,
                   "INSERT INTO reg_values(key_id, name, name_folded, type, data) "
                   "VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key_id, name_folded) DO UPDATE "
                   "SET type = excluded.type, data = excluded.data");
  if (!upsert.Bind(1, key->id) || !upsert.Bind(2, name) || !upsert.Bind(3, AsciiUpperCase(name)) ||
      !upsert.Bind(4, static_cast<int64_t>(type)) || !upsert.BindBlob(5, data, size) ||
      !upsert.Run() || !transaction.Commit()) {
    return StoreError(db);
  }
  return {};
}

Expected<void> RegistryKey::DeleteValue(const std::string& name) {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr || !key->writable) return Error::FromErrno(EBADF);
  sqlite3* db = key->db.get();
  WriteTransaction transaction(db);
  if (!transaction.ok()) return StoreError(db);
  Statement erase(db, "DELETE FROM reg_values WHERE key_id = ?1 AND name_folded = ?2");
  if (!erase.Bind(1, key->id) || !erase.Bind(2, AsciiUpperCase(name)) || !erase.Run()) {
    return StoreError(db);
  }
  if (sqlite3_changes(db) == 0) return Error::FromErrno(ENOENT);
  if (!transaction.Commit()) return StoreError(db);
  return {};
}

std::optional<std::string> RegistryKey::EnumSubkey(uint32_t index, uint32_t max_chars) const {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return std::nullopt;
  Statement list(key->db.get(),
                 "SELECT name FROM reg_keys WHERE parent = ?1 "
                 "ORDER BY name_folded LIMIT 1 OFFSET ?2");
  if (!list.Bind(1, key->id) || !list.Bind(2, static_cast<int64_t>(index))) return std::nullopt;
  if (list.Step() != SQLITE_ROW) return std::nullopt;
  std::string name = list.Text(0);
  if (name.size() > max_chars) return std::nullopt;
  return name;
}

std::optional<RegistryValue> RegistryKey::EnumValue(uint32_t index) const {
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return std::nullopt;
  Statement list(key->db.get(),
                 "SELECT name, type, data FROM reg_values WHERE key_id = ?1 "
                 "ORDER BY name_folded LIMIT 1 OFFSET ?2");
  if (!list.Bind(1, key->id) || !list.Bind(2, static_cast<int64_t>(index))) return std::nullopt;
  if (list.Step() != SQLITE_ROW) return std::nullopt;
  RegistryValue value;
  value.name = list.Text(0);
  value.type = static_cast<uint32_t>(list.Int64(1));
  value.data = list.Blob(2);
  return value;
}

std::vector<std::string> RegistryKey::SubkeyNames() const {
  std::vector<std::string> names;
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return names;
  Statement list(key->db.get(), "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name_folded");
  if (!list.Bind(1, key->id)) return names;
  while (list.Step() == SQLITE_ROW) names.push_back(list.Text(0));
  return names;
}

std::vector<RegistryValue> RegistryKey::Values() const {
  std::vector<RegistryValue> values;
  const StoreKey* key = AsStoreKey(handle_.get());
  if (key == nullptr) return values;
  Statement list(key->db.get(),
                 "SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY name_folded");
  if (!list.Bind(1, key->id)) return values;
  while (list.Step() == SQLITE_ROW) {
    values.push_back(
        RegistryValue{list.Text(0), static_cast<uint32_t>(list.Int64(1)), list.Blob(2)});
  }
  return values;
}

bool RegistryKey::Traits::Close(void* handle) {
  delete static_cast<StoreKey*>(handle);
  return true;
}

}  // namespace platform

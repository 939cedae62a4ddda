#include <sqlite3.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/store/SettingsStore.h"

namespace engine {
namespace fs = std::filesystem;

namespace {
// Stored in the `type` column; the numbers are on disk, so never renumber them.
enum StoredType : int { kStoredInt = 0, kStoredFloat = 1, kStoredString = 2 };

constexpr int kBusyTimeoutMs = 2000;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    return sqlite3_stricmp(a.c_str(), b) == 0;
}

// Rows written by an older or foreign build may not decode; those are skipped, not fatal.
std::optional<SettingsStore::Value> DecodeValue(sqlite3_stmt* row, int type_column,
                                                int value_column) {
    const int storage = sqlite3_column_type(row, value_column);
    switch (sqlite3_column_int(row, type_column)) {
        case kStoredInt: {
            if (storage != SQLITE_INTEGER) return std::nullopt;
            const sqlite3_int64 v = sqlite3_column_int64(row, value_column);
            if (v < INT_MIN || v > INT_MAX) return std::nullopt;
            return static_cast<int>(v);
        }
        case kStoredFloat: {
            // SQLite turns a bound NaN into NULL.
            if (storage == SQLITE_NULL) return std::numeric_limits<float>::quiet_NaN();
            if (storage != SQLITE_FLOAT) return std::nullopt;
            const double v = sqlite3_column_double(row, value_column);
            if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return std::nullopt;
            return static_cast<float>(v);
        }
        case kStoredString:
            if (storage != SQLITE_TEXT) return std::nullopt;
            return ColumnText(row, value_column);
        default:
            return std::nullopt;
    }
}

struct OpenFailure {
    std::string reason;
    int code = SQLITE_ERROR;
    // The file is no database, a corrupt one, or not this store's: only then is it moved aside.
    // Any other failure (busy, a full disk, an I/O error, a table made by another process
    // meanwhile) says nothing against the file, so it must stay where it is.
    bool damaged = false;
};

OpenFailure Failure(sqlite3* db, int rc, const std::string& step) {
    const int primary = rc & 0xff;
    std::string reason = step + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return {std::move(reason), rc, primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT};
}

// What the store's own checks found wrong with the file's content.
OpenFailure Damaged(std::string reason) {
    return {std::move(reason), SQLITE_CORRUPT, true};
}

bool IsBusy(const OpenFailure& failure) {
    const int primary = failure.code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::optional<OpenFailure> Prepare(sqlite3* db, const char* sql, Statement& out) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    out.reset(raw);
    if (rc != SQLITE_OK) return Failure(db, rc, std::string("prepare \"") + sql + "\"");
    return std::nullopt;
}

// Runs a statement that returns no rows the caller needs.
std::optional<OpenFailure> Exec(sqlite3* db, const char* sql) {
    Statement statement;
    if (auto failure = Prepare(db, sql, statement)) return failure;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return Failure(db, rc, sql);
    return std::nullopt;
}

std::optional<OpenFailure> CheckIntegrity(sqlite3* db) {
    Statement statement;
    if (auto failure = Prepare(db, "PRAGMA quick_check", statement)) return failure;
    std::vector<std::string> messages;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        messages.push_back(ColumnText(statement.get(), 0));
    }
    if (rc != SQLITE_DONE) return Failure(db, rc, "integrity check");
    if (messages.size() == 1 && messages[0] == "ok") return std::nullopt;
    return Damaged("integrity check: " + (messages.empty() ? "no result" : messages[0]));
}

struct Column {
    std::string name;
    std::string type;
    int pk;
};

std::optional<OpenFailure> ReadLayout(sqlite3* db, std::vector<Column>& columns) {
    Statement info;
    if (auto failure = Prepare(db, "PRAGMA table_info(settings)", info)) return failure;
    columns.clear();
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        columns.push_back({ColumnText(info.get(), 1), ColumnText(info.get(), 2),
                           sqlite3_column_int(info.get(), 5)});
    }
    if (rc != SQLITE_DONE) return Failure(db, rc, "read table layout");
    return std::nullopt;
}

// Under the write lock, and nothing to do when another process starting at the same moment
// made the table first.
std::optional<OpenFailure> CreateTable(sqlite3* db) {
    std::optional<OpenFailure> failure = Exec(db, "BEGIN IMMEDIATE");
    if (failure) return failure;
    failure = Exec(db,
                   "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, "
                   "type INTEGER NOT NULL, value)");
    if (!failure) failure = Exec(db, "COMMIT");
    if (failure && sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return failure;
}

// Accepts only the table this store creates, so a foreign `settings` table is never rewritten.
std::optional<OpenFailure> CheckOrCreateTable(sqlite3* db) {
    std::vector<Column> columns;
    if (auto failure = ReadLayout(db, columns)) return failure;
    if (columns.empty()) {
        if (auto failure = CreateTable(db)) return failure;
        if (auto failure = ReadLayout(db, columns)) return failure;
    }
    const bool expected = columns.size() == 3 && columns[0].name == "key" &&
                          EqualsIgnoringCase(columns[0].type, "TEXT") && columns[0].pk == 1 &&
                          columns[1].name == "type" &&
                          EqualsIgnoringCase(columns[1].type, "INTEGER") && columns[1].pk == 0 &&
                          columns[2].name == "value" && columns[2].pk == 0;
    if (!expected) return Damaged("the settings table has an unexpected layout");
    return std::nullopt;
}

// Switching to WAL takes the write lock from within a read, where SQLite answers "busy" at once
// rather than wait (waiting there could deadlock). Another process's start holds that lock only
// briefly, so the switch is tried again for about as long as the busy timeout.
std::optional<OpenFailure> UseWal(sqlite3* db) {
    constexpr int kRetryMs = 5;
    for (int waited = 0;; waited += kRetryMs) {
        std::optional<OpenFailure> failure = Exec(db, "PRAGMA journal_mode=WAL");
        if (!failure || !IsBusy(*failure) || waited >= kBusyTimeoutMs) return failure;
        sqlite3_sleep(kRetryMs);
    }
}

// SQLite takes a one-byte file for an empty database (a work-around for one file system) and
// would write a new store over it. No database is that short, so it is no settings store.
std::optional<OpenFailure> CheckNotOneByte(const fs::path& file) {
    std::error_code ec;
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 1 && !ec) {
        return Damaged("not a database: the file holds 1 byte");
    }
    return std::nullopt;
}

std::string PathText(const fs::path& path) {
    return path.string();
}

}  // namespace

class SqliteSettingsStore final : public SettingsStore {
  public:
    using Values = std::map<std::string, Value>;

    // Opens and validates `file`, or says why it could not be used.
    static std::unique_ptr<SqliteSettingsStore> Open(const fs::path& file, OpenFailure& failure);

    bool SetInt(const std::string& key, int value) override { return Write(key, value); }
    bool SetFloat(const std::string& key, float value) override { return Write(key, value); }
    bool SetString(const std::string& key, const std::string& value) override {
        return Write(key, value);
    }
    std::optional<Value> Get(const std::string& key) const override;
    bool DeleteKey(const std::string& key) override;
    bool DeleteAll() override;

  private:
    explicit SqliteSettingsStore(fs::path file) : file_(std::move(file)) {}

    std::optional<OpenFailure> Load(Values& values, int& skipped);
    bool Write(const std::string& key, Value value);
    // Steps a write statement and clears it for reuse; a failure is logged, not thrown.
    bool Commit(sqlite3_stmt* statement, const char* action, const std::string& key);

    fs::path file_;
    // Declared before the statements so that they are finalized before the database closes.
    Db db_;
    Statement upsert_;
    Statement delete_key_;
    Statement delete_all_;
    mutable std::mutex mutex_;
    Values values_;
};

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::Open(const fs::path& file,
                                                               OpenFailure& failure) {
    if (auto problem = CheckNotOneByte(file)) {
        failure = std::move(*problem);
        return nullptr;
    }
    std::unique_ptr<SqliteSettingsStore> store(new SqliteSettingsStore(file));
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    store->db_.reset(raw);
    if (rc != SQLITE_OK) {
        failure = Failure(raw, rc, "open");
        return nullptr;
    }
    sqlite3* db = raw;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Closing normally checkpoints and deletes the WAL, which for a file about to be moved aside
    // would throw away its latest commits. Only a store that passes every check closes that way.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // Validate before anything writes, so a file that gets moved aside is exactly as it was found.
    Values values;
    int skipped = 0;
    std::optional<OpenFailure> problem = CheckIntegrity(db);
    if (!problem) problem = CheckOrCreateTable(db);
    if (!problem) problem = UseWal(db);
    // NORMAL in WAL mode keeps every commit through a crash of the process, though not
    // necessarily through a power cut, and saves an fsync per write.
    if (!problem) problem = Exec(db, "PRAGMA synchronous=NORMAL");
    if (!problem) {
        problem = Prepare(db,
                          "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (key) DO UPDATE SET type = excluded.type, "
                          "value = excluded.value",
                          store->upsert_);
    }
    if (!problem) problem = Prepare(db, "DELETE FROM settings WHERE key = ?1", store->delete_key_);
    if (!problem) problem = Prepare(db, "DELETE FROM settings", store->delete_all_);
    if (!problem) problem = store->Load(values, skipped);
    if (problem) {
        failure = std::move(*problem);
        return nullptr;
    }
    if (skipped > 0) {
        Log::Warning("settings: ignored " + std::to_string(skipped) + " unreadable entries in " +
                     PathText(file));
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    store->values_ = std::move(values);
    return store;
}

namespace {
// Every readable entry of the settings table; entries that do not decode are counted.
std::optional<OpenFailure> ReadValues(sqlite3* db,
                                      std::map<std::string, SettingsStore::Value>& values,
                                      int& skipped) {
    Statement select;
    if (auto failure = Prepare(db, "SELECT key, type, value FROM settings", select)) {
        return failure;
    }
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        if (std::optional<SettingsStore::Value> value = DecodeValue(select.get(), 1, 2)) {
            values.emplace(ColumnText(select.get(), 0), std::move(*value));
        } else {
            ++skipped;
        }
    }
    if (rc != SQLITE_DONE) return Failure(db, rc, "read settings");
    return std::nullopt;
}

// The stored settings of a file this run cannot write, read without changing it: first as a
// reader that still sees the commits of a write-ahead log, then, where even that needs room or
// a file it cannot have, as a file that does not change. Nothing when neither can read it.
std::optional<std::map<std::string, SettingsStore::Value>> ReadOnly(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    // A URI names the file; the characters a URI gives a meaning are escaped.
    std::string uri = "file:";
    for (const char c : file.string()) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto u = static_cast<unsigned char>(c);
            uri += {'%', kHex[u >> 4], kHex[u & 15]};
        } else {
            uri += c;
        }
    }
    for (const char* mode : {"?mode=ro", "?immutable=1"}) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2((uri + mode).c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK) continue;
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        std::map<std::string, SettingsStore::Value> values;
        int skipped = 0;
        if (!ReadValues(raw, values, skipped)) return values;
    }
    return std::nullopt;
}
}  // namespace

std::optional<OpenFailure> SqliteSettingsStore::Load(Values& values, int& skipped) {
    return ReadValues(db_.get(), values, skipped);
}

std::optional<SettingsStore::Value> SqliteSettingsStore::Get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool SqliteSettingsStore::Write(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = upsert_.get();
    // SQLITE_STATIC is safe: the statement is stepped and its bindings cleared before returning.
    sqlite3_bind_text64(statement, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (const int* i = std::get_if<int>(&value)) {
        sqlite3_bind_int(statement, 2, kStoredInt);
        sqlite3_bind_int(statement, 3, *i);
    } else if (const float* f = std::get_if<float>(&value)) {
        sqlite3_bind_int(statement, 2, kStoredFloat);
        // Every float is exact as a double, so the value reads back bit for bit.
        sqlite3_bind_double(statement, 3, static_cast<double>(*f));
    } else {
        const std::string& s = std::get<std::string>(value);
        sqlite3_bind_int(statement, 2, kStoredString);
        sqlite3_bind_text64(statement, 3, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    const bool saved = Commit(statement, "save", key);
    // Kept even if the write failed, so the running game sees what it set.
    values_[key] = std::move(value);
    return saved;
}

bool SqliteSettingsStore::DeleteKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    sqlite3_bind_text64(delete_key_.get(), 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    const bool saved = Commit(delete_key_.get(), "delete", key);
    values_.erase(key);
    return saved;
}

bool SqliteSettingsStore::DeleteAll() {
    std::lock_guard lock(mutex_);
    const bool saved = Commit(delete_all_.get(), "delete all settings", "");
    values_.clear();
    return saved;
}

bool SqliteSettingsStore::Commit(sqlite3_stmt* statement, const char* action,
                                 const std::string& key) {
    // Each statement runs in autocommit mode, so it is its own transaction, durable on return.
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        std::string message = std::string("settings: could not ") + action;
        if (!key.empty()) message += " '" + key + "'";
        message += " in " + PathText(file_) + ": " + sqlite3_errmsg(db_.get());
        Log::Error(message);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE;
}

namespace {
// The settings of a run whose file cannot be used: they hold for the run, and every write
// answers that it was not saved. Locked, since the store it stands in for is.
class UnsavedSettingsStore final : public SettingsStore {
  public:
    UnsavedSettingsStore() = default;
    // Starting from what the file holds, read-only.
    explicit UnsavedSettingsStore(std::map<std::string, Value> values)
        : values_(std::move(values)) {}

    bool SetInt(const std::string& key, int value) override { return Keep(key, value); }
    bool SetFloat(const std::string& key, float value) override { return Keep(key, value); }
    bool SetString(const std::string& key, const std::string& value) override {
        return Keep(key, value);
    }
    std::optional<Value> Get(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    bool DeleteKey(const std::string& key) override {
        std::lock_guard lock(mutex_);
        values_.erase(key);
        return false;
    }
    bool DeleteAll() override {
        std::lock_guard lock(mutex_);
        values_.clear();
        return false;
    }

  private:
    bool Keep(const std::string& key, Value value) {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        return false;
    }

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

// Renames the file and its journal companions aside, keeping SQLite's naming so the copy can still
// be opened for inspection. Returns the new name, or nothing if the file could not be moved.
std::optional<fs::path> MoveAside(const fs::path& file) {
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    const fs::path base = file.string() + ".corrupt-" + stamp;
    fs::path target = base;
    std::error_code ec;
    // Never overwrite an earlier moved-aside copy.
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) {
        target = base.string() + "-" + std::to_string(n);
    }
    fs::rename(file, target, ec);
    if (ec) return std::nullopt;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path companion = file.string() + suffix;
        if (!fs::exists(fs::symlink_status(companion, ec))) continue;
        fs::rename(companion, target.string() + suffix, ec);
        // A stale journal left beside the fresh file would be replayed into it; drop it instead.
        if (ec) fs::remove(companion, ec);
    }
    return target;
}
}  // namespace

std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const fs::path& file) {
    std::error_code ec;
    // Failure here shows up as an open failure below, with a better message.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);

    OpenFailure failure;
    if (auto store = SqliteSettingsStore::Open(file, failure)) return store;

    const std::string name = PathText(file);
    if (!failure.damaged) {
        // The file is sound but cannot be written (a full disk, a read-only place): what it holds
        // still shows, the wallet and the sign-in among it.
        if (auto stored = ReadOnly(file)) {
            Log::Error("settings: cannot write " + name + " (" + failure.reason +
                       "); its settings are read as they are, and nothing is saved this run");
            return std::make_unique<UnsavedSettingsStore>(std::move(*stored));
        }
        Log::Error("settings: cannot use " + name + " (" + failure.reason +
                   "); it is left as it is, and settings will not be saved this run");
        return std::make_unique<UnsavedSettingsStore>();
    }
    const std::optional<fs::path> moved = MoveAside(file);
    if (!moved) {
        Log::Error("settings: " + name + " is unreadable (" + failure.reason +
                   ") and could not be moved aside; settings will not be saved this run");
        return std::make_unique<UnsavedSettingsStore>();
    }
    Log::Warning("settings: " + name + " was unreadable (" + failure.reason + "); moved it to " +
                 PathText(*moved) + " and started with default settings");

    if (auto store = SqliteSettingsStore::Open(file, failure)) return store;
    Log::Error("settings: cannot create " + name + " (" + failure.reason +
               "); settings will not be saved this run");
    return std::make_unique<UnsavedSettingsStore>();
}

}  // namespace engine

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <regex>

#include "StoreTestSupport.h"
#include "engine/store/SettingsStore.h"

namespace {
namespace fs = std::filesystem;
using engine::LogLevel;
using engine::OpenSqliteSettingsStore;
using engine::SettingsStore;
using store_test::LogCapture;
using store_test::ReadBytes;
using store_test::TempDir;
using store_test::WriteBytes;

const std::vector<std::string> kNoLines;

// Files the store has moved aside in `dir`.
std::vector<fs::path> CorruptCopies(const fs::path& dir) {
    static const std::regex pattern(R"(settings\.db\.corrupt-\d+)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (std::regex_match(entry.path().filename().string(), pattern)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Runs SQL on a database file directly, bypassing the store.
void ExecSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in: " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// First column of the first row of a query, as text.
std::string QueryText(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result = "<error>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

std::string Garbage(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes += "not a database " + std::to_string(i);
    bytes.resize(size);
    return bytes;
}

// The value written for entry `i` of the durability run: all three types, some multi-page.
SettingsStore::Value DurableValue(int i) {
    switch (i % 3) {
        case 0:
            return i * 7919;
        case 1:
            return static_cast<float>(i) + 0.25f;
        default:
            return "value " + std::to_string(i) + std::string(static_cast<size_t>(i * 13), 'v');
    }
}
std::string DurableKey(int i) {
    return "key/" + std::to_string(i);
}
std::string ExtraValue(int i) {
    return std::string(2000, static_cast<char>('a' + i % 26));
}

TEST(SqliteSettingsStoreTest, CommittedWritesSurviveSigkill) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    constexpr int kCount = 300;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        auto store = OpenSqliteSettingsStore(file);
        for (int i = 0; i < kCount; ++i) {
            const SettingsStore::Value value = DurableValue(i);
            if (const int* v = std::get_if<int>(&value)) store->SetInt(DurableKey(i), *v);
            if (const float* v = std::get_if<float>(&value)) store->SetFloat(DurableKey(i), *v);
            if (const auto* v = std::get_if<std::string>(&value)) {
                store->SetString(DurableKey(i), *v);
            }
        }
        store->SetString(DurableKey(0), "overwritten");
        store->DeleteKey(DurableKey(1));
        const char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        // Keep writing, so that the kill lands inside a transaction rather than in a quiet spell.
        for (int i = 0;; ++i)
            store->SetString("extra/" + std::to_string(i), ExtraValue(i));
    }

    close(ready[1]);
    char done = 0;
    ssize_t got;
    do {
        got = read(ready[0], &done, 1);
    } while (got < 0 && errno == EINTR);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child stopped before finishing its writes";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    LogCapture log;
    auto store = OpenSqliteSettingsStore(file);
    EXPECT_EQ(store->GetString(DurableKey(0)), "overwritten");
    EXPECT_FALSE(store->HasKey(DurableKey(1)));
    for (int i = 2; i < kCount; ++i)
        EXPECT_EQ(store->Get(DurableKey(i)), DurableValue(i)) << i;
    // Writes commit in order, so the extras that made it are a prefix, each one whole.
    int extras = 0;
    while (store->HasKey("extra/" + std::to_string(extras))) {
        EXPECT_EQ(store->GetString("extra/" + std::to_string(extras)), ExtraValue(extras));
        ++extras;
    }
    EXPECT_FALSE(store->HasKey("extra/" + std::to_string(extras + 1)));
    EXPECT_EQ(QueryText(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
    EXPECT_EQ(log.At(LogLevel::Error), kNoLines);
    EXPECT_TRUE(CorruptCopies(dir.path()).empty());
}

// Runs in a child: the file size limit stands in for a full disk. Returns 0 or a failure code.
int WriteUntilTheDiskIsFull(const fs::path& file) {
    signal(SIGXFSZ, SIG_IGN);
    LogCapture log;
    auto store = OpenSqliteSettingsStore(file);
    store->SetString("kept", "on disk");
    if (!log.At(LogLevel::Error).empty()) return 10;

    rlimit normal{};
    if (getrlimit(RLIMIT_FSIZE, &normal) != 0) return 11;
    rlimit tight = normal;
    tight.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) return 11;
    const std::string big(1 << 20, 'b');
    store->SetString("big", big);
    if (log.At(LogLevel::Error).empty()) return 12;
    if (store->GetString("big") != big) return 13;

    if (setrlimit(RLIMIT_FSIZE, &normal) != 0) return 11;
    store->SetInt("after", 5);
    if (log.At(LogLevel::Error).size() != 1) return 14;
    store.reset();
    return 0;
}

TEST(SqliteSettingsStoreTest, FailedWriteIsLoggedAndKeptInMemory) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(WriteUntilTheDiskIsFull(file));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    // 12: no error logged; 13: the cache lost the value; 14: the store did not recover.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    LogCapture log;
    auto store = OpenSqliteSettingsStore(file);
    EXPECT_EQ(store->GetString("kept"), "on disk");
    EXPECT_FALSE(store->HasKey("big"));
    EXPECT_EQ(store->GetInt("after"), 5);
    EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
    EXPECT_TRUE(CorruptCopies(dir.path()).empty());
}

// A closed store large enough to span many pages.
void WriteManyValues(const fs::path& file) {
    auto store = OpenSqliteSettingsStore(file);
    for (int i = 0; i < 200; ++i)
        store->SetString("k" + std::to_string(i), std::string(100, 'x'));
}

struct DamageCase {
    const char* name;
    std::function<void(const fs::path& file)> damage;
};

TEST(SqliteSettingsStoreTest, UnreadableFileIsMovedAsideAndReplaced) {
    const DamageCase cases[] = {
        {"garbage", [](const fs::path& file) { WriteBytes(file, Garbage(8192)); }},
        {"garbage with WAL companions",
         [](const fs::path& file) {
             WriteBytes(file, Garbage(8192));
             WriteBytes(file.string() + "-wal", Garbage(5000));
             WriteBytes(file.string() + "-shm", Garbage(32768));
         }},
        {"foreign settings table",
         [](const fs::path& file) {
             ExecSql(file,
                     "CREATE TABLE settings (name TEXT, data BLOB);"
                     "INSERT INTO settings VALUES ('volume', x'00ff');");
         }},
        {"settings without a primary key",
         [](const fs::path& file) {
             ExecSql(file, "CREATE TABLE settings (key TEXT, type INTEGER, value);");
         }},
        {"damaged pages",
         [](const fs::path& file) {
             WriteManyValues(file);
             // Keep the header page, so the file still looks like a database.
             std::string bytes = ReadBytes(file);
             ASSERT_GT(bytes.size(), 8192u);
             bytes.replace(4096, bytes.size() - 4096, Garbage(bytes.size() - 4096));
             WriteBytes(file, bytes);
         }},
        // Reading every row still works here; only the integrity check sees the broken key index.
        {"damaged key index",
         [](const fs::path& file) {
             WriteManyValues(file);
             const int page = std::stoi(
                 QueryText(file, "SELECT rootpage FROM sqlite_master WHERE type = 'index'"));
             const int page_size = std::stoi(QueryText(file, "PRAGMA page_size"));
             std::string bytes = ReadBytes(file);
             bytes.replace(static_cast<size_t>((page - 1) * page_size),
                           static_cast<size_t>(page_size), Garbage(static_cast<size_t>(page_size)));
             WriteBytes(file, bytes);
         }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        c.damage(file);
        // The -shm index is rebuilt from the WAL and holds nothing of its own, so it is not kept.
        std::map<std::string, std::string> original;
        for (const char* suffix : {"", "-wal"}) {
            if (fs::exists(file.string() + suffix))
                original[suffix] = ReadBytes(file.string() + suffix);
        }

        LogCapture log;
        const std::time_t before = std::time(nullptr);
        auto store = OpenSqliteSettingsStore(file);
        const std::time_t after = std::time(nullptr);

        const std::vector<fs::path> copies = CorruptCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        const fs::path& moved = copies[0];
        const std::string name = moved.filename().string();
        const long long stamp = std::stoll(name.substr(name.rfind('-') + 1));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        for (const auto& [suffix, bytes] : original) {
            const std::string kept = ReadBytes(moved.string() + suffix);
            EXPECT_TRUE(kept == bytes) << "moved file" << suffix << " has " << kept.size()
                                       << " bytes, " << bytes.size() << " expected";
        }
        const std::vector<std::string> warnings = log.At(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(moved.string()), std::string::npos) << warnings[0];
        EXPECT_EQ(log.At(LogLevel::Error), kNoLines);

        EXPECT_FALSE(store->HasKey("volume"));
        EXPECT_FALSE(store->HasKey("k0"));
        store->SetString("volume", "fresh");
        store.reset();

        LogCapture reopen_log;
        store = OpenSqliteSettingsStore(file);
        EXPECT_EQ(store->GetString("volume"), "fresh");
        EXPECT_EQ(reopen_log.At(LogLevel::Warning), kNoLines);
        EXPECT_EQ(CorruptCopies(dir.path()).size(), 1u);
    }
}

struct ReadableCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::function<void(const fs::path& file, const SettingsStore& store)> check;
    size_t warnings;
};

TEST(SqliteSettingsStoreTest, ReadableFileIsNeverMovedAside) {
    const auto write_kept = [](const fs::path& file) {
        OpenSqliteSettingsStore(file)->SetInt("kept", 7);
    };
    const auto expect_kept = [](const fs::path&, const SettingsStore& store) {
        EXPECT_EQ(store.GetInt("kept"), 7);
    };
    const ReadableCase cases[] = {
        {"empty file", [](const fs::path& file) { WriteBytes(file, ""); },
         [](const fs::path&, const SettingsStore&) {}, 0},
        {"store with values", write_kept, expect_kept, 0},
        {"store with a garbage WAL",
         [&](const fs::path& file) {
             write_kept(file);
             WriteBytes(file.string() + "-wal", Garbage(5000));
         },
         expect_kept, 0},
        {"database with other tables",
         [](const fs::path& file) {
             ExecSql(file,
                     "CREATE TABLE scores (name TEXT, points INTEGER);"
                     "INSERT INTO scores VALUES ('tiger', 3);");
         },
         [](const fs::path& file, const SettingsStore&) {
             EXPECT_EQ(QueryText(file, "SELECT points FROM scores WHERE name = 'tiger'"), "3");
         },
         0},
        // Rows as an earlier build wrote them; ones that do not decode are skipped, not fatal.
        {"rows in the stored format",
         [](const fs::path& file) {
             ExecSql(file,
                     "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                     "value);"
                     "INSERT INTO settings VALUES ('int', 0, -12), ('float', 1, 0.5), "
                     "('string', 2, 'text'), ('int as text', 0, 'x'), ('unknown type', 9, 1), "
                     "('too big', 0, 9999999999);");
         },
         [](const fs::path&, const SettingsStore& store) {
             EXPECT_EQ(store.Get("int"), SettingsStore::Value(-12));
             EXPECT_EQ(store.Get("float"), SettingsStore::Value(0.5f));
             EXPECT_EQ(store.Get("string"), SettingsStore::Value(std::string("text")));
             for (const char* key : {"int as text", "unknown type", "too big"}) {
                 EXPECT_FALSE(store.HasKey(key)) << key;
             }
         },
         1},
    };
    for (const ReadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        c.make(file);

        for (int round = 0; round < 2; ++round) {
            LogCapture log;
            auto store = OpenSqliteSettingsStore(file);
            EXPECT_EQ(log.At(LogLevel::Warning).size(), c.warnings) << "round " << round;
            EXPECT_EQ(log.At(LogLevel::Error), kNoLines);
            c.check(file, *store);
            if (round == 0) {
                store->SetInt("added", 1);
            } else {
                EXPECT_EQ(store->GetInt("added"), 1);
            }
        }
        EXPECT_TRUE(CorruptCopies(dir.path()).empty());
    }
}

TEST(SqliteSettingsStoreTest, UnusableLocationFallsBackToMemory) {
    TempDir dir;
    // A file where a directory should be: cannot be created, and running as root cannot help.
    const fs::path blocker = dir.path() / "not-a-directory";
    WriteBytes(blocker, "someone else's file");

    LogCapture log;
    auto store = OpenSqliteSettingsStore(blocker / "dormakel" / "settings.db");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(log.At(LogLevel::Error).size(), 1u);
    EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
    store->SetInt("volume", 3);
    EXPECT_EQ(store->GetInt("volume"), 3);
    EXPECT_EQ(ReadBytes(blocker), "someone else's file");
}

}  // namespace

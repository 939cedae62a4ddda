/*
 * Tests a settings store kept in an SQLite file by breaking what it depends on: the process is
 * killed, the disk fills, the file is damaged, the device fails or other processes start at once.
 * A typical test prepares the file in a fresh temporary directory, opens the store while capturing
 * its log, then closes and reopens it to see what really reached the disk. Damage is written
 * straight into the file or through a plain SQLite connection, while device faults come from a
 * FaultVfs that must exist before the store opens and outlive it. Tests that kill a process or
 * limit its file size fork first and open the store only in the child, so no SQLite connection
 * crosses a fork.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <regex>

#include "FaultVfs.h"
#include "StoreTestSupport.h"
#include "engine/store/SettingsStore.h"

namespace {
namespace fs = std::filesystem;
using engine::LogLevel;
using engine::OpenSqliteSettingsStore;
using engine::SettingsStore;
using store_test::FaultVfs;
using store_test::LogCapture;
using store_test::ReadBytes;
using store_test::TempDir;
using store_test::WriteBytes;

const std::vector<std::string> kNoLines;

// Files the store has moved aside in `dir`.
std::vector<fs::path> CorruptCopies(const fs::path& dir) {
    // The whole name has to match, so a moved companion such as settings.db.corrupt-1234-wal is
    // not counted and the result is one entry per moved database.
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
    // A failed ASSERT returns from this helper only; the calling test goes on, marked as failed.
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
    // This stays the answer when the open, the prepare or the first step fails, or when there is
    // no row, so a comparison with the expected text fails visibly.
    std::string result = "<error>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // The text belongs to the statement and was copied into the string above, so the statement
        // can go now. It has to go before the close, which SQLite refuses while a statement is
        // still open.
        sqlite3_finalize(statement);
    }
    // SQLite can hand out a handle even when the open fails, so the close stands outside the
    // success branch; closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

// Gives the same bytes for the same size. The running number keeps the repeats from being
// identical, and the last repeat is cut to reach the exact size.
std::string Garbage(size_t size) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes += "not a database " + std::to_string(i);
    bytes.resize(size);
    return bytes;
}

// The value written for entry `i` of the durability run: all three types, some multi-page.
SettingsStore::Value DurableValue(int i) {
    // For example, 3 gives the int 23757, 4 gives the float 4.25 and 5 gives "value 5" followed by
    // 65 letters. At 299 the string is 3896 bytes long. Adding a quarter to numbers this small is
    // exact in a float, so the test can compare for equality.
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
    // The letter changes with each entry and repeats after 26, so a value stored under a
    // neighbouring key would be noticed.
    return std::string(2000, static_cast<char>('a' + i % 26));
}

// The child tells the parent through a pipe that its fixed set of writes has returned, then writes
// on until it is killed. All that was written before the message must be in the file; of the later
// writes, any number may be.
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
            // The variant holds one type at a time, so exactly one of the three branches writes.
            if (const int* v = std::get_if<int>(&value)) store->SetInt(DurableKey(i), *v);
            if (const float* v = std::get_if<float>(&value)) store->SetFloat(DurableKey(i), *v);
            if (const auto* v = std::get_if<std::string>(&value)) {
                store->SetString(DurableKey(i), *v);
            }
        }
        // These two change entries already written, so an update that also changes the type and a
        // removal have to survive too. The parent checks them apart and starts its loop at 2.
        store->SetString(DurableKey(0), "overwritten");
        store->DeleteKey(DurableKey(1));
        const char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        // Keep writing, so that the kill lands inside a transaction rather than in a quiet spell.
        for (int i = 0;; ++i)
            store->SetString("extra/" + std::to_string(i), ExtraValue(i));
    }

    // With the parent's copy of the write end closed, the read below returns 0 if the child dies
    // early; otherwise it would block for ever.
    close(ready[1]);
    char done = 0;
    ssize_t got;
    do {
        got = read(ready[0], &done, 1);
    } while (got < 0 && errno == EINTR);
    close(ready[0]);
    // The child is killed and reaped before `got` is checked, because a failed ASSERT returns from
    // the test and would leave the child in its endless loop.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child stopped before finishing its writes";
    // Rules out a child that ended by itself, in which case the kill would have tested nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Created before the store, so that messages logged while opening are captured as well.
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
    // The loop stopped at the first missing entry; this looks one past it. With extras 0 to 4
    // present, 5 is the gap and 6 must be missing too, or a later write would have outlived an
    // earlier one.
    EXPECT_FALSE(store->HasKey("extra/" + std::to_string(extras + 1)));
    EXPECT_EQ(QueryText(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
    EXPECT_EQ(log.At(LogLevel::Error), kNoLines);
    EXPECT_TRUE(CorruptCopies(dir.path()).empty());
}

// Runs in a child: the file size limit stands in for a full disk. Returns 0 or a failure code.
int WriteUntilTheDiskIsFull(const fs::path& file) {
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that SQLite can report.
    signal(SIGXFSZ, SIG_IGN);
    LogCapture log;
    auto store = OpenSqliteSettingsStore(file);
    if (!store->SetString("kept", "on disk")) return 15;
    // The log must be clean here, or the check for an error after the big write would prove
    // nothing. Code 10 means the start or the first write logged an error.
    if (!log.At(LogLevel::Error).empty()) return 10;

    rlimit normal{};
    // Code 11 means that a limit could not be read or set, so the test itself could not run as
    // planned.
    if (getrlimit(RLIMIT_FSIZE, &normal) != 0) return 11;
    rlimit tight = normal;
    // Only the soft limit is lowered; a process may raise that again up to the hard limit, which
    // the recovery step below relies on. The value written next is 1 MiB, sixteen times this
    // limit.
    tight.rlim_cur = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) return 11;
    const std::string big(1 << 20, 'b');
    if (store->SetString("big", big)) return 16;
    if (log.At(LogLevel::Error).empty()) return 12;
    // The failed write still has to be readable for the rest of the run.
    if (store->GetString("big") != big) return 13;

    if (setrlimit(RLIMIT_FSIZE, &normal) != 0) return 11;
    if (!store->SetInt("after", 5)) return 14;
    // The one error is from the big write; the write after the limit was lifted must not add
    // another.
    if (log.At(LogLevel::Error).size() != 1) return 14;
    store.reset();
    return 0;
}

TEST(SqliteSettingsStoreTest, FailedWriteIsLoggedAndKeptInMemory) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Leaving through _exit keeps the child from running destructors for its copies of the
    // parent's objects, such as `dir`, and from going on with the remaining tests.
    if (child == 0) _exit(WriteUntilTheDiskIsFull(file));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    // 12: no error logged; 13: the cache lost the value; 14: the store did not recover;
    // 15, 16: a write answered wrongly whether it was saved.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    LogCapture log;
    auto store = OpenSqliteSettingsStore(file);
    EXPECT_EQ(store->GetString("kept"), "on disk");
    // The big value lived only in the child's memory; the later successful write of "after" must
    // not have carried it into the file.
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

// `damage` gets a path in an empty directory and has to create the file itself.
struct DamageCase {
    const char* name;
    std::function<void(const fs::path& file)> damage;
};

// Each case must end with the old bytes intact under a new name, one warning that tells where they
// went, and a working empty store in their place.
TEST(SqliteSettingsStoreTest, UnreadableFileIsMovedAsideAndReplaced) {
    const DamageCase cases[] = {
        {"garbage", [](const fs::path& file) { WriteBytes(file, Garbage(8192)); }},
        // SQLite itself reads a one-byte file as an empty database.
        {"one byte", [](const fs::path& file) { WriteBytes(file, "x"); }},
        {"two bytes", [](const fs::path& file) { WriteBytes(file, "xy"); }},
        {"garbage with WAL companions",
         [](const fs::path& file) {
             WriteBytes(file, Garbage(8192));
             WriteBytes(file.string() + "-wal", Garbage(5000));
             WriteBytes(file.string() + "-shm", Garbage(32768));
         }},
        {"foreign settings table",
         [](const fs::path& file) {
             // A valid database whose table has the right name but other columns, so it opens
             // without an SQLite error and only its layout gives it away.
             ExecSql(file,
                     "CREATE TABLE settings (name TEXT, data BLOB);"
                     "INSERT INTO settings VALUES ('volume', x'00ff');");
         }},
        {"settings without a primary key",
         [](const fs::path& file) {
             // The column names are the ones the store uses; what is missing is the key
             // constraint.
             ExecSql(file, "CREATE TABLE settings (key TEXT, type INTEGER, value);");
         }},
        {"damaged pages",
         [](const fs::path& file) {
             // The store is closed when this returns. SQLite copies the WAL into the database when
             // the last connection closes, so the bytes read next hold all the rows.
             WriteManyValues(file);
             // Keep the header page, so the file still looks like a database.
             std::string bytes = ReadBytes(file);
             // Also keeps the subtraction in the next step from wrapping round. On failure it
             // leaves this lambda only, not the test.
             ASSERT_GT(bytes.size(), 8192u);
             bytes.replace(4096, bytes.size() - 4096, Garbage(bytes.size() - 4096));
             WriteBytes(file, bytes);
         }},
        // Reading every row still works here; only the integrity check sees the broken key index.
        {"damaged key index",
         [](const fs::path& file) {
             WriteManyValues(file);
             // The table made by the store has a text primary key, for which SQLite keeps a
             // separate index; its root page is the one to damage.
             const int page = std::stoi(
                 QueryText(file, "SELECT rootpage FROM sqlite_master WHERE type = 'index'"));
             const int page_size = std::stoi(QueryText(file, "PRAGMA page_size"));
             std::string bytes = ReadBytes(file);
             // SQLite counts pages from 1, so with 4096-byte pages, page 3 starts at byte 8192.
             // The replacement has the same length, which leaves the other pages where they were.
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
            // A companion that was not there beforehand is not expected beside the moved file
            // either.
            if (fs::exists(file.string() + suffix))
                original[suffix] = ReadBytes(file.string() + suffix);
        }

        LogCapture log;
        // The two clock readings enclose the start, so the number in the new name must lie between
        // them, both ends included.
        const std::time_t before = std::time(nullptr);
        auto store = OpenSqliteSettingsStore(file);
        const std::time_t after = std::time(nullptr);

        const std::vector<fs::path> copies = CorruptCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        const fs::path& moved = copies[0];
        const std::string name = moved.filename().string();
        // Takes the digits after the last dash: settings.db.corrupt-1234 gives 1234. The pattern
        // in CorruptCopies has already made sure that they are digits.
        const long long stamp = std::stoll(name.substr(name.rfind('-') + 1));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        for (const auto& [suffix, bytes] : original) {
            // The suffix comes after the number, as in settings.db.corrupt-1234-wal, so that
            // SQLite would still find the WAL belonging to the moved database.
            const std::string kept = ReadBytes(moved.string() + suffix);
            // Compared as a plain bool so that a failure reports the sizes instead of printing
            // binary contents.
            EXPECT_TRUE(kept == bytes) << "moved file" << suffix << " has " << kept.size()
                                       << " bytes, " << bytes.size() << " expected";
        }
        const std::vector<std::string> warnings = log.At(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(moved.string()), std::string::npos) << warnings[0];
        EXPECT_EQ(log.At(LogLevel::Error), kNoLines);

        // These keys come from the foreign table and from WriteManyValues; neither may turn up in
        // the replacement.
        EXPECT_FALSE(store->HasKey("volume"));
        EXPECT_FALSE(store->HasKey("k0"));
        store->SetString("volume", "fresh");
        store.reset();

        LogCapture reopen_log;
        store = OpenSqliteSettingsStore(file);
        EXPECT_EQ(store->GetString("volume"), "fresh");
        EXPECT_EQ(reopen_log.At(LogLevel::Warning), kNoLines);
        // Still the single copy from the first start: the replacement was accepted as it is.
        EXPECT_EQ(CorruptCopies(dir.path()).size(), 1u);
    }
}

// `check` runs after each of the two opens, and `warnings` is the number expected from each open,
// not the total.
struct ReadableCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::function<void(const fs::path& file, const SettingsStore& store)> check;
    size_t warnings;
};

TEST(SqliteSettingsStoreTest, ReadableFileIsNeverMovedAside) {
    const auto write_kept = [](const fs::path& file) {
        // The temporary store is destroyed at the end of this statement, so the file is closed
        // before the case goes on.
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
             // The value is already in the database file by now. SQLite ignores a WAL whose header
             // is not valid, so the garbage must neither hide the value nor condemn the file.
             write_kept(file);
             WriteBytes(file.string() + "-wal", Garbage(5000));
         },
         expect_kept, 0},
        {"database with other tables",
         [](const fs::path& file) {
             // The store has to add its own table beside this one and leave the rows here alone,
             // which the check reads back directly.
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
             // The type column says how to decode a value: 0 for int, 1 for float, 2 for string.
             // The last three rows each break this in their own way: text under an int type, a
             // type of 9, and 9999999999, which is above the int maximum of 2147483647.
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
             // The three bad rows together give one warning, and they give it again in the second
             // round, so skipping them must not remove them from the file.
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

        // The first round opens the file as prepared and adds a value; the second opens what the
        // store itself left behind and must find that value.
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

// Writes `kept` = 7 through the store and closes it, as a run of the game leaves its file.
void WriteClosedStore(const fs::path& file) {
    OpenSqliteSettingsStore(file)->SetInt("kept", 7);
}

// A start is expected to find 7 only when `has_kept` and `readable` are both true. The lock test
// below uses the same struct but does not look at `readable`.
struct StartFaultCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    FaultVfs::Fault fault;
    bool has_kept;         // whether `make` wrote kept = 7
    bool readable = true;  // whether the fault still lets the file be read
};

// Failures that say nothing about the file: it stays as it is for the next start.
TEST(SqliteSettingsStoreTest, StartThatFailsForAnotherReasonKeepsTheFile) {
    const StartFaultCase cases[] = {
        {"full disk, store closed cleanly (no room for the WAL index)", WriteClosedStore,
         FaultVfs::Fault::DiskFull, true},
        {"full disk, store of a build without WAL",
         [](const fs::path& file) {
             // Made by plain SQLite, so the file is not in WAL mode yet and the store has to write
             // to switch it, which the full disk prevents.
             ExecSql(file,
                     "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                     "value); INSERT INTO settings VALUES ('kept', 0, 7);");
         },
         FaultVfs::Fault::DiskFull, true},
        {"full disk, database without the settings table",
         [](const fs::path& file) {
             // The missing table cannot be created on a full disk, yet the database is sound and
             // must not be treated as damaged.
             ExecSql(file, "CREATE TABLE scores (name TEXT); INSERT INTO scores VALUES ('tiger');");
         },
         FaultVfs::Fault::DiskFull, false},
        {"read error", WriteClosedStore, FaultVfs::Fault::ReadError, true, false},
        {"WAL file cannot be opened", WriteClosedStore, FaultVfs::Fault::WalUnopenable, true},
    };
    for (const StartFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        c.make(file);
        // Taken after `make` has closed the file and before the fault starts, to be compared byte
        // for byte later.
        const std::string original = ReadBytes(file);
        {
            LogCapture log;
            // Must come before the store, whose files are opened through the default layer. Being
            // declared first, it is also destroyed last, so the store still closes through it.
            FaultVfs vfs(c.fault);
            auto store = OpenSqliteSettingsStore(file);
            EXPECT_GT(vfs.failures(), 0) << "the fault was never reached";
            const std::vector<std::string> errors = log.At(LogLevel::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
            EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
            // The run starts from what the file holds where it can be read, goes on in memory,
            // and says that nothing is saved.
            EXPECT_EQ(store->GetInt("kept", -1), c.has_kept && c.readable ? 7 : -1);
            // The answer is false because nothing reaches the file, although the value can be read
            // back for the rest of the run.
            EXPECT_FALSE(store->SetInt("during", 1));
            EXPECT_EQ(store->GetInt("during"), 1);
        }
        EXPECT_TRUE(CorruptCopies(dir.path()).empty());
        EXPECT_TRUE(ReadBytes(file) == original) << "the file was changed";

        LogCapture log;
        auto store = OpenSqliteSettingsStore(file);
        EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
        EXPECT_EQ(log.At(LogLevel::Error), kNoLines);
        if (c.has_kept) {
            EXPECT_EQ(store->GetInt("kept"), 7);
        }
        // The value set during the faulty run must not have been saved when that store closed.
        EXPECT_FALSE(store->HasKey("during"));
        EXPECT_TRUE(CorruptCopies(dir.path()).empty());
    }
}

// A lock refused once must be waited out without a message, and the store must then save as usual
// instead of falling back to memory.
TEST(SqliteSettingsStoreTest, StartWaitsOutAWriteLockHeldElsewhere) {
    const StartFaultCase cases[] = {
        // Switching to WAL asks for the lock inside a read, where SQLite does not wait itself.
        {"store of a build without WAL",
         [](const fs::path& file) {
             ExecSql(file,
                     "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                     "value); INSERT INTO settings VALUES ('kept', 0, 7);");
         },
         FaultVfs::Fault::WriteLockBusyOnce, true},
        {"first start", [](const fs::path&) {}, FaultVfs::Fault::WriteLockBusyOnce, false},
    };
    for (const StartFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        c.make(file);
        {
            LogCapture log;
            FaultVfs vfs(c.fault);
            auto store = OpenSqliteSettingsStore(file);
            // One refusal shows both that the start asked for the lock and that a later request
            // went through, as this fault refuses only the first.
            EXPECT_EQ(vfs.failures(), 1) << "the lock was never refused";
            EXPECT_EQ(log.At(LogLevel::Error), kNoLines);
            EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
            EXPECT_TRUE(store->SetInt("added", 1));
        }
        auto store = OpenSqliteSettingsStore(file);
        EXPECT_EQ(store->GetInt("added"), 1);
        if (c.has_kept) {
            EXPECT_EQ(store->GetInt("kept"), 7);
        }
        EXPECT_EQ(QueryText(file, "PRAGMA journal_mode"), "wal");
        EXPECT_TRUE(CorruptCopies(dir.path()).empty());
    }
}

// `write` is called twice on the same store, first with the disk full and then with room again, so
// it must be repeatable.
struct WriteCase {
    const char* name;
    std::function<bool(SettingsStore& store)> write;
    std::function<void(const SettingsStore& store)> check;  // after a reopen
};

// Each kind of write must answer false when it fails and true once it succeeds, and the reopened
// file must agree with the second answer.
TEST(SqliteSettingsStoreTest, EveryWriteAnswersWhetherItWasSaved) {
    const WriteCase cases[] = {
        {"int", [](SettingsStore& s) { return s.SetInt("int", 3); },
         [](const SettingsStore& s) { EXPECT_EQ(s.GetInt("int"), 3); }},
        {"float", [](SettingsStore& s) { return s.SetFloat("float", 0.5f); },
         [](const SettingsStore& s) { EXPECT_EQ(s.GetFloat("float"), 0.5f); }},
        {"string", [](SettingsStore& s) { return s.SetString("string", "text"); },
         [](const SettingsStore& s) { EXPECT_EQ(s.GetString("string"), "text"); }},
        {"delete", [](SettingsStore& s) { return s.DeleteKey("kept"); },
         [](const SettingsStore& s) { EXPECT_FALSE(s.HasKey("kept")); }},
        {"clear", [](SettingsStore& s) { return s.DeleteAll(); },
         [](const SettingsStore& s) { EXPECT_FALSE(s.HasKey("kept")); }},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        WriteClosedStore(file);
        {
            // The layer is in place from the start but fails nothing yet, so the store opens
            // normally and the fault set later hits the write alone.
            FaultVfs vfs(FaultVfs::Fault::None);
            LogCapture log;
            auto store = OpenSqliteSettingsStore(file);
            ASSERT_EQ(log.At(LogLevel::Error), kNoLines);
            vfs.Set(FaultVfs::Fault::DiskFull);
            EXPECT_FALSE(c.write(*store)) << "a write that failed answered that it was saved";
            EXPECT_EQ(log.At(LogLevel::Error).size(), 1u);
            vfs.Set(FaultVfs::Fault::None);
            // The repeat matters most for the two deletions. If the failed attempt removed the key
            // from memory only and the repeat then skipped the file, it would answer true while
            // "kept" came back in the check below.
            EXPECT_TRUE(c.write(*store));
        }
        LogCapture log;
        auto store = OpenSqliteSettingsStore(file);
        c.check(*store);
        EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
    }
}

// Reads everything from `fd` into `out`, up to `limit` bytes; false on a read error.
bool ReadAll(int fd, std::string& out, size_t limit) {
    char buffer[512];
    while (out.size() < limit) {
        // Never asks for more than is still missing: with a limit of 100 and nothing read yet, it
        // requests 100 bytes and not 512.
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The end of the stream is not an error, so the result can be true with fewer than `limit`
        // bytes; the caller sees that from the size.
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Child processes of one test: ended (killed if need be) and reaped when it goes.
class Children {
  public:
    // Reached with children left when a failed ASSERT leaves the test early. A killed child still
    // has to be waited for, or it would remain as a zombie.
    ~Children() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void Add(pid_t pid) { pids_.push_back(pid); }
    // Waits for one child; false if it did not exit normally with status 0.
    ::testing::AssertionResult Reap(pid_t pid) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, 0);
        // Forgotten before the result is judged: once reaped, the pid may be given to another
        // process, which the destructor must not kill.
        std::erase(pids_, pid);
        if (got != pid) return ::testing::AssertionFailure() << "waitpid failed";
        if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the child crashed";
        if (WEXITSTATUS(status) != 0) {
            return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::vector<pid_t> pids_;
};

std::string RaceKey(int process, int write) {
    return "p" + std::to_string(process) + "/" + std::to_string(write);
}

// A child of the race below: waits for the start, opens the store, writes, and answers one
// byte per write, 1 when the store said it was saved. Exits 20 when the start logged anything.
[[noreturn]] void RaceChild(const fs::path& file, int process, int writes, int start_fd,
                            int answer_fd) {
    // No byte is ever sent. The read returns 0 when the last write end of the pipe is closed, and
    // that is the start signal.
    char unused;
    while (read(start_fd, &unused, 1) < 0 && errno == EINTR) {
    }
    int code = 0;
    {
        LogCapture log;
        auto store = OpenSqliteSettingsStore(file);
        // Looks at the messages from opening only; what the writes log later does not change the
        // exit code.
        if (!log.At(LogLevel::Warning).empty() || !log.At(LogLevel::Error).empty()) code = 20;
        for (int i = 0; i < writes; ++i) {
            const char saved = store->SetString(RaceKey(process, i), file.string()) ? 1 : 0;
            // Answers go out in write order, so the position of a byte is the number of its write.
            // Code 21 means that the answer could not be sent.
            if (write(answer_fd, &saved, 1) != 1) _exit(21);
        }
    }
    // The block above has closed the store by now; _exit runs no destructors, so it could not be
    // left to this call.
    _exit(code);
}

// Eight processes create the same store at the same moment. A write may be refused, but one
// answered as saved must be in the file afterwards.
TEST(SqliteSettingsStoreTest, FirstStartsAtOnceKeepEveryAcknowledgedWrite) {
    constexpr int kProcesses = 8;
    constexpr int kWrites = 100;
    // The window for a clash is small; each round is another start on an empty folder.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        Children children;
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<std::pair<pid_t, int>> racers;  // pid, read end of its answers
        for (int p = 0; p < kProcesses; ++p) {
            int answers[2];
            ASSERT_EQ(pipe(answers), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Each child inherits the write end of the start pipe and has to close it, since
                // one copy left open would keep every racer waiting.
                close(start[1]);
                close(answers[0]);
                RaceChild(file, p, kWrites, start[0], answers[1]);
            }
            children.Add(pid);
            // Closed before the next fork, so that later children do not inherit it. The end of
            // this answer stream then depends on its own child alone.
            close(answers[1]);
            racers.emplace_back(pid, answers[0]);
        }
        // Closing the write end wakes every child at once.
        close(start[0]);
        close(start[1]);

        std::vector<std::string> saved(kProcesses);
        for (int p = 0; p < kProcesses; ++p) {
            const auto [pid, fd] = racers[static_cast<size_t>(p)];
            // Reading the children in turn holds none of them up, as a hundred one-byte answers
            // fit into a pipe's buffer. If a child dies early, the stream ends and its missing
            // answers simply do not count.
            EXPECT_TRUE(ReadAll(fd, saved[static_cast<size_t>(p)], kWrites));
            close(fd);
            EXPECT_TRUE(children.Reap(pid)) << "process " << p;
        }

        EXPECT_TRUE(CorruptCopies(dir.path()).empty()) << "a starting process moved the store";
        LogCapture log;
        auto store = OpenSqliteSettingsStore(file);
        EXPECT_EQ(log.At(LogLevel::Warning), kNoLines);
        int acknowledged = 0;
        int lost = 0;
        for (int p = 0; p < kProcesses; ++p) {
            const std::string& answers = saved[static_cast<size_t>(p)];
            for (size_t i = 0; i < answers.size(); ++i) {
                // A write answered with 0 was never promised, so its absence is not a loss.
                if (answers[i] != 1) continue;
                ++acknowledged;
                if (store->GetString(RaceKey(p, static_cast<int>(i))) != file.string()) ++lost;
            }
        }
        EXPECT_EQ(lost, 0) << "of " << acknowledged << " acknowledged writes";
    }
}

// A store that cannot have a file still has to be returned and to work for the run, with one error
// logged and each write answered as not saved.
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
    EXPECT_FALSE(store->SetInt("volume", 3)) << "nothing can be saved";
    EXPECT_EQ(store->GetInt("volume"), 3);
    // The file in the way belongs to someone else and must not have been replaced by a directory
    // or a database.
    EXPECT_EQ(ReadBytes(blocker), "someone else's file");
}

}  // namespace

#include "server/store/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/core/Log.h"
#include "server/store/SqlStore.h"

namespace server {
namespace {

using sql::Param;
using sql::Rows;
using sql::Statement;
using sql::TxKind;

// Long enough to ride out another process's write transaction and a checkpoint.
constexpr int kBusyTimeoutMs = 5000;
// Readers run side by side in WAL mode, on pooled connections.
constexpr size_t kMaxConnections = 16;
// Writes queued behind one another that share a commit. Bounds how long the last of them
// waits for the first.
constexpr size_t kMaxBatch = 64;
constexpr int kMaxLead = 4;

// WAL pages after which the checkpoint thread copies the log back into the database (SQLite's
// own default for its automatic checkpoint), and the least time between two of its runs.
constexpr int kCheckpointPages = 1000;
constexpr auto kCheckpointPause = std::chrono::milliseconds(50);
// A log only starts over from its beginning when a write begins with all of it copied, which a
// checkpoint beside a busy writer never achieves. Past this size (256 MB on disk at most) the
// writer copies the little that is left itself, once per kCheckpointPages more; all writes wait
// for its fsyncs (5 to 15 ms), so this comes seldom: every half minute or so at full load (a
// quarter of the size put it in every 10 s of keyed moves, and in their answers' p99).
constexpr int kRestartPages = 64 * kCheckpointPages;

const Statement kBeginRead{"", "BEGIN"};
const Statement kBeginWrite{"", "BEGIN IMMEDIATE"};
const Statement kCommit{"", "COMMIT"};
const Statement kRollback{"", "ROLLBACK"};
const Statement kSavepoint{"", "SAVEPOINT one_write"};
const Statement kRelease{"", "RELEASE one_write"};
const Statement kRollbackTo{"", "ROLLBACK TO one_write"};

[[noreturn]] void Fail(sqlite3* db, int rc, const char* what) {
    std::string text =
        std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        throw sql::UniqueViolation(text);
    }
    throw StoreError(text);
}

class SqliteConnection final : public sql::Connection {
  public:
    explicit SqliteConnection(const std::string& path) {
        const int rc = sqlite3_open_v2(
            path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            const std::string text = std::string("cannot open the database: ") +
                                     (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw StoreError(text);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            Pragma("PRAGMA journal_mode=WAL", "wal");
            Pragma("PRAGMA synchronous=NORMAL", nullptr);
            Pragma("PRAGMA foreign_keys=ON", nullptr);
        } catch (...) {
            Close();
            throw;
        }
    }
    ~SqliteConnection() override { Close(); }

    void Begin(TxKind kind) override { Step(kind == TxKind::Write ? kBeginWrite : kBeginRead, {}); }
    void Commit() override { Step(kCommit, {}); }
    void Rollback() noexcept override {
        if (db_ == nullptr || sqlite3_get_autocommit(db_) != 0) return;
        try {
            Step(kRollback, {});
        } catch (...) {
            broken_ = true;
        }
    }
    Rows Query(const Statement& statement, std::initializer_list<Param> params) override {
        sqlite3_stmt* s = Bind(statement, params);
        Rows rows(sqlite3_column_count(s));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(s);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_NULL) {
                    rows.Add(std::nullopt);
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                    rows.Add(std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, c))));
                }
            }
        }
        Finish(s, rc, statement);
        return rows;
    }
    int64_t Exec(const Statement& statement, std::initializer_list<Param> params) override {
        return Step(statement, params);
    }
    void LockUntilCommit(int64_t) override {}
    void ExecScript(const char* sqlite_text, const char*) override {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sqlite_text, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const std::string text = std::string("schema: ") + (error != nullptr ? error : "");
            sqlite3_free(error);
            throw StoreError(text);
        }
    }
    bool Broken() const override { return broken_; }

    // Calls `hook` after each commit with the number of pages in the write-ahead log, instead
    // of checkpointing on the committing thread.
    void OnWalCommit(int (*hook)(void*, sqlite3*, const char*, int), void* context) {
        sqlite3_wal_hook(db_, hook, context);
    }
    // Copies what no reader still needs from the log into the database, waiting for nobody.
    void CheckpointPassive() {
        const int rc =
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail(db_, rc, "checkpoint");
    }

  private:
    void Close() {
        for (auto& [statement, prepared] : prepared_)
            sqlite3_finalize(prepared);
        prepared_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // Checks a pragma's answer where it matters: WAL is refused on some file systems.
    void Pragma(const char* text, const char* expected) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db_, text, -1, &s, nullptr);
        if (rc != SQLITE_OK) Fail(db_, rc, text);
        rc = sqlite3_step(s);
        std::string answer;
        if (rc == SQLITE_ROW) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            answer = value != nullptr ? value : "";
            rc = sqlite3_step(s);
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) Fail(db_, rc, text);
        if (expected != nullptr && sqlite3_stricmp(answer.c_str(), expected) != 0) {
            throw StoreError(std::string(text) + ": the database answered \"" + answer + "\"");
        }
    }

    sqlite3_stmt* Prepared(const Statement& statement) {
        auto found = prepared_.find(&statement);
        if (found != prepared_.end()) return found->second;
        sqlite3_stmt* s = nullptr;
        const int rc =
            sqlite3_prepare_v3(db_, statement.sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(s);
            Fail(db_, rc, statement.sql);
        }
        prepared_.emplace(&statement, s);
        return s;
    }

    sqlite3_stmt* Bind(const Statement& statement, std::initializer_list<Param> params) {
        sqlite3_stmt* s = Prepared(statement);
        if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(s)) {
            throw StoreError(std::string("wrong parameter count for: ") + statement.sql);
        }
        int index = 1;
        for (const Param& param : params) {
            int rc = SQLITE_OK;
            if (const auto* number = std::get_if<int64_t>(&param)) {
                rc = sqlite3_bind_int64(s, index, *number);
            } else if (const auto* text = std::get_if<std::string_view>(&param)) {
                // The text outlives the statement's use: it is reset before this call returns.
                rc = sqlite3_bind_text64(s, index, text->data(), text->size(), SQLITE_STATIC,
                                         SQLITE_UTF8);
            } else {
                rc = sqlite3_bind_null(s, index);
            }
            if (rc != SQLITE_OK) {
                sqlite3_clear_bindings(s);
                Fail(db_, rc, statement.sql);
            }
            ++index;
        }
        return s;
    }

    void Finish(sqlite3_stmt* s, int rc, const Statement& statement) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE) Fail(db_, rc, statement.sql);
    }

    int64_t Step(const Statement& statement, std::initializer_list<Param> params) {
        sqlite3_stmt* s = Bind(statement, params);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        Finish(s, rc, statement);
        return sqlite3_changes64(db_);
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<const Statement*, sqlite3_stmt*> prepared_;
    bool broken_ = false;
};

// Checkpoints on a thread of their own. SQLite's automatic checkpoint runs inside the commit
// that crosses its threshold, and its two fsyncs (the log, then the database) took 5 to 28 ms on
// this machine, tens of times a second under load, while every queued write waited for them
// (bench/RelayLoadBench.cpp). A passive checkpoint beside the writer takes no lock that the
// writer needs; commits only ever append to the log.
class Checkpointer {
  public:
    explicit Checkpointer(std::string path) : path_(std::move(path)) {
        thread_ = std::thread(&Checkpointer::Run, this);
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // The writer's hook after each commit. Blocks the writer only to finish a log that the
    // thread has nearly copied.
    static int AfterCommit(void* self, sqlite3* db, const char* name, int pages) {
        auto* c = static_cast<Checkpointer*>(self);
        if (pages < kCheckpointPages) {
            c->writer_tried_at_ = 0;  // the log has started over
            return SQLITE_OK;
        }
        if (pages >= kRestartPages && pages >= c->writer_tried_at_ + kCheckpointPages) {
            c->writer_tried_at_ = pages;
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        }
        {
            std::lock_guard lock(c->mutex_);
            c->due_ = true;
        }
        c->wake_.notify_one();
        return SQLITE_OK;
    }

  private:
    void Run() {
        std::unique_ptr<SqliteConnection> connection;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return due_ || stopping_; });
            if (stopping_) return;
            due_ = false;
            lock.unlock();
            try {
                if (!connection) connection = std::make_unique<SqliteConnection>(path_);
                connection->CheckpointPassive();
            } catch (const std::exception& e) {
                // The next commit past the threshold asks again; meanwhile the log only grows.
                engine::Log::Warning(std::string("database checkpoint failed: ") + e.what());
                connection.reset();
            }
            std::this_thread::sleep_for(kCheckpointPause);
            lock.lock();
        }
    }

    const std::string path_;
    std::mutex mutex_;  // guards due_ and stopping_
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    int writer_tried_at_ = 0;  // the writer's only: log size at its last checkpoint
    std::thread thread_;
};

// SQLite takes one writer at a time. Writers of this process queue here, and whoever finds
// no write running takes the queue's head, up to kMaxBatch writes, and runs them back to back
// in one transaction, each inside a savepoint of its own when there are several. A commit, and
// handing SQLite's write lock from one request thread to the next, cost more than a small write;
// the queue also serves writers in the order they came (bench/StoreBench.cpp,
// bench/RelayLoadBench.cpp). Every caller returns only after its own write has committed.
class SqliteDatabase final : public sql::Database {
  public:
    explicit SqliteDatabase(std::string path)
        : path_(std::move(path)),
          pool_([this] { return std::make_unique<SqliteConnection>(path_); }, kMaxConnections) {
        // Opening once here reports a bad path now rather than on the first request.
        pool_.Give(pool_.Take());
    }

    // Writes go through Write; a write lease taken here directly would wait in BEGIN
    // IMMEDIATE for SQLite's own lock.
    std::unique_ptr<sql::Lease> Acquire(TxKind) override {
        return std::make_unique<sql::Lease>(pool_, pool_.Take(), std::unique_lock<std::mutex>());
    }

    void Write(const std::function<void(sql::Connection&)>& body) override {
        // Shared with the thread that runs it, which wakes it after letting go of the lock.
        const auto job = std::make_shared<Job>();
        job->body = &body;
        std::unique_lock lock(mutex_);
        queue_.push_back(job);
        // Woken when its write is done, or when it is first in line for the next batch.
        while (writing_ && !job->done)
            job->wake.wait(lock);
        if (!job->done) {
            // A thread that is running already takes the next batch rather than wake another
            // for it: under CPU contention each hand-over waits for the scheduler, and every
            // write in the queue waits with it. Its own return is held back by at most
            // kMaxLead batches.
            writing_ = true;
            int led = 0;
            std::vector<std::shared_ptr<Job>> batch;
            while (!job->done || (led < kMaxLead && !queue_.empty())) {
                const auto count = static_cast<std::ptrdiff_t>(std::min(queue_.size(), kMaxBatch));
                batch.assign(queue_.begin(), queue_.begin() + count);
                queue_.erase(queue_.begin(), queue_.begin() + count);
                lock.unlock();
                RunBatch(batch);
                lock.lock();
                ++led;
                for (const auto& done : batch)
                    done->done = true;
                // Woken with the lock free: a thread woken while it is held sleeps once more
                // on the lock, one more wait for the scheduler under load. writing_ stays set
                // meanwhile, so no other thread starts a batch.
                lock.unlock();
                for (const auto& done : batch) {
                    if (done != job) done->wake.notify_one();
                }
                batch.clear();
                lock.lock();
            }
            writing_ = false;
            const std::shared_ptr<Job> next = queue_.empty() ? nullptr : queue_.front();
            lock.unlock();
            if (next) next->wake.notify_one();
        }
        if (job->error) std::rethrow_exception(job->error);
    }

  private:
    struct Job {
        const std::function<void(sql::Connection&)>* body = nullptr;
        std::exception_ptr error;
        bool done = false;
        std::condition_variable wake;
    };

    void RunBatch(const std::vector<std::shared_ptr<Job>>& batch) {
        sql::Connection* c = nullptr;
        try {
            if (!connection_ || connection_->Broken()) {
                connection_.reset();
                connection_ = std::make_unique<SqliteConnection>(path_);
                connection_->OnWalCommit(&Checkpointer::AfterCommit, &checkpointer_);
            }
            c = connection_.get();
            c->Begin(TxKind::Write);
        } catch (...) {
            FailAll(batch, std::current_exception());
            return;
        }
        // A write alone in its batch needs no savepoint: its failure rolls back the whole.
        if (batch.size() == 1) {
            try {
                (*batch.front()->body)(*c);
            } catch (...) {
                batch.front()->error = std::current_exception();
                c->Rollback();
                return;
            }
        } else {
            for (const auto& job : batch) {
                try {
                    c->Exec(kSavepoint, {});
                } catch (...) {
                    c->Rollback();
                    FailAll(batch, std::current_exception());
                    return;
                }
                try {
                    (*job->body)(*c);
                    c->Exec(kRelease, {});
                } catch (...) {
                    job->error = std::current_exception();
                    try {
                        c->Exec(kRollbackTo, {});
                        c->Exec(kRelease, {});
                    } catch (...) {
                        c->Rollback();
                        FailAll(batch, std::current_exception());
                        return;
                    }
                }
            }
        }
        try {
            c->Commit();
        } catch (...) {
            c->Rollback();
            FailAll(batch, std::current_exception());
        }
    }

    // Nothing of the batch is kept; a job that failed by itself keeps its own reason.
    static void FailAll(const std::vector<std::shared_ptr<Job>>& batch,
                        const std::exception_ptr& error) {
        for (const auto& job : batch) {
            if (!job->error) job->error = error;
        }
    }

    const std::string path_;
    sql::Pool pool_;

    std::mutex mutex_;  // guards the queue, writing_ and the jobs' done flags and errors
    std::deque<std::shared_ptr<Job>> queue_;
    bool writing_ = false;
    // Declared before the writer's connection, so that it stops after that connection closes.
    Checkpointer checkpointer_{path_};
    std::unique_ptr<SqliteConnection> connection_;  // used by the batch running, one at a time
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) {
    if (path.empty()) throw StoreError("the SQLite database needs a file path");
    if (path == ":memory:" || path.rfind("file:", 0) == 0) {
        // Every pooled connection would open a database of its own.
        throw StoreError("the SQLite database must be a plain file path");
    }
    return std::make_unique<SqlStore>(std::make_unique<SqliteDatabase>(path));
}

}  // namespace server

#pragma once

// The small surface both database drivers offer the store: parameterised statements inside
// one transaction on one connection, and a pool that hands connections out.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/store/Store.h"

namespace server::sql {

// One statement with `?` placeholders. The text is a constant of the program; values only ever
// travel as parameters. Drivers cache the prepared form per connection by the object's address,
// so statements are defined once with static storage.
struct Statement {
    const char* name;  // the PostgreSQL prepared-statement name, unique in the program
    const char* sql;   // common text
    const char* postgres_sql = nullptr;  // when PostgreSQL needs other text
};

using Param = std::variant<std::monostate, int64_t, std::string_view>;

// Thrown when a statement breaks a unique index; the caller may turn it into an answer.
struct UniqueViolation : StoreError {
    using StoreError::StoreError;
};

// Result rows, every cell as text (NULL as nothing).
class Rows {
  public:
    explicit Rows(int columns = 0) : columns_(columns) {}

    size_t size() const {
        return columns_ == 0 ? 0 : cells_.size() / static_cast<size_t>(columns_);
    }
    bool empty() const { return size() == 0; }
    bool Null(size_t row, int column) const { return !Cell(row, column).has_value(); }
    std::string Text(size_t row, int column) const { return Cell(row, column).value_or(""); }
    // Throws StoreError when the cell is not a whole number.
    int64_t Int(size_t row, int column) const;

    void Add(std::optional<std::string> cell) { cells_.push_back(std::move(cell)); }

  private:
    const std::optional<std::string>& Cell(size_t row, int column) const;

    int columns_;
    std::vector<std::optional<std::string>> cells_;
};

enum class TxKind {
    Read,     // a consistent snapshot, no writes
    ReadOne,  // one statement, no writes: consistent by itself, needs no transaction block
    Write,    // writes; on SQLite the database's write lock is taken at the start
};

class Connection {
  public:
    virtual ~Connection() = default;

    virtual void Begin(TxKind kind) = 0;
    virtual void Commit() = 0;
    // Never throws; a connection that cannot roll back reports itself Broken().
    virtual void Rollback() noexcept = 0;
    virtual Rows Query(const Statement& statement, std::initializer_list<Param> params) = 0;
    // Returns the number of rows changed.
    virtual int64_t Exec(const Statement& statement, std::initializer_list<Param> params) = 0;
    // Holds `key` until the transaction ends, against every other connection to the database.
    // SQLite's write transactions are exclusive already, so there it does nothing.
    virtual void LockUntilCommit(int64_t key) = 0;
    // Runs constant schema text (several statements, no parameters).
    virtual void ExecScript(const char* sqlite_text, const char* postgres_text) = 0;
    virtual bool Broken() const = 0;
};

// Connections opened on demand up to a bound; a caller waits when all are in use, and waiting
// callers are served first come, first served. (With one condition variable for all, a woken
// waiter often found its connection taken by a newcomer and waited again, for as long as the
// load lasted.)
class Pool {
  public:
    using Opener = std::function<std::unique_ptr<Connection>()>;
    Pool(Opener open, size_t max_open) : open_(std::move(open)), max_open_(max_open) {}

    std::unique_ptr<Connection> Take();
    // A broken connection is closed instead of kept.
    void Give(std::unique_ptr<Connection> connection);

  private:
    struct Waiter {
        std::condition_variable wake;
        std::unique_ptr<Connection> given;
        bool may_open = false;  // a free place under the bound, for a connection of its own
    };
    // Under the lock: a place freed by a closed connection goes to the oldest waiter.
    void PassOnSlot();

    Opener open_;
    const size_t max_open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::deque<Waiter*> waiters_;  // each lives on its caller's stack while it waits
    size_t open_count_ = 0;
};

// A connection lent for one transaction, given back when the lease ends.
class Lease {
  public:
    Lease(Pool& pool, std::unique_ptr<Connection> connection, std::unique_lock<std::mutex> write)
        : pool_(pool), connection_(std::move(connection)), write_(std::move(write)) {}
    ~Lease() { pool_.Give(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Connection& operator*() const { return *connection_; }

  private:
    Pool& pool_;
    std::unique_ptr<Connection> connection_;
    // Held (SQLite only) until the connection is back in the pool.
    std::unique_lock<std::mutex> write_;
};

class Database {
  public:
    virtual ~Database() = default;
    virtual std::unique_ptr<Lease> Acquire(TxKind kind) = 0;
    // Runs `body` in a write transaction that has committed when this returns; rolled back
    // when `body` throws, and the exception goes on to the caller. Here: a transaction of its
    // own on a leased connection.
    virtual void Write(const std::function<void(Connection&)>& body);
};

}  // namespace server::sql

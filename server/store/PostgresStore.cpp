/*
 * Implements the SQL connection interface on libpqxx and puts it behind a pool. A lease from
 * Acquire lends one connection, on which the caller runs Begin, then its statements, then Commit
 * or Rollback. Begin, Commit and the statements run inside Guard, which turns libpqxx exceptions
 * into StoreError or UniqueViolation. It also marks the connection broken when the link is lost or
 * a commit's outcome is unknown, and the pool then closes that connection instead of lending it
 * again.
 */
#include "server/store/PostgresStore.h"

#include <pqxx/pqxx>

#include <type_traits>
#include <unordered_set>
#include <utility>

#include "server/store/SqlStore.h"

namespace server {
namespace {

using sql::Param;
using sql::Rows;
using sql::Statement;
using sql::TxKind;

// A commit holds its connection until the server has flushed the log, and commits waiting
// together share one flush: with 16 connections a move's three transactions could not keep up
// with 6000 moves a second once a flush took 3 ms (bench/RelayLoadBench.cpp). The server's
// max_connections must allow this many per service instance.
constexpr size_t kMaxConnections = 48;

// Only the first line of a server message: the lines after it (DETAIL) may quote stored
// values such as an e-mail address or a token hash.
std::string FirstLine(const char* text) {
    std::string line(text);
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

// `?` placeholders become `$1`, `$2`, ...; quoted literals are left alone.
std::string Numbered(const char* sql) {
    std::string out;
    int next = 1;
    bool quoted = false;
    for (const char* p = sql; *p != '\0'; ++p) {
        // A doubled quote inside a literal flips the flag twice and so leaves it as it was. For
        // example, "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
        if (*p == '\'') quoted = !quoted;
        if (*p == '?' && !quoted) {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += *p;
        }
    }
    return out;
}

class PostgresConnection final : public sql::Connection {
  public:
    explicit PostgresConnection(const std::string& url) {
        try {
            connection_ = std::make_unique<pqxx::connection>(url);
        } catch (const std::exception& e) {
            throw StoreError("cannot connect to the PostgreSQL server: " + FirstLine(e.what()));
        }
    }
    ~PostgresConnection() override {
        // The transaction refers to the connection, so it must end before the explicit disconnect;
        // the members' own destruction order would come too late for that.
        tx_.reset();
        if (connection_) connection_->disconnect();
    }

    void Begin(TxKind kind) override {
        Guard("begin", [&] {
            if (kind == TxKind::Write) {
                tx_ = std::make_unique<pqxx::work>(*connection_);
            } else if (kind == TxKind::ReadOne) {
                // No BEGIN and COMMIT: two round trips fewer, on every request's credentials.
                tx_ = std::make_unique<pqxx::nontransaction>(*connection_);
            } else {
                // Repeatable read gives the statements of one read transaction the same snapshot,
                // where the default level would take a new one for each statement.
                tx_ = std::make_unique<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(
                    *connection_);
            }
        });
    }
    void Commit() override {
        Guard("commit", [&] {
            // If this throws, tx_ stays set and the caller is expected to call Rollback, as
            // Database::Write does.
            tx_->commit();
            tx_.reset();
        });
    }
    void Rollback() noexcept override {
        try {
            // tx_ is null after a successful commit, so a rollback then does nothing. A failed
            // abort leaves the session in an unknown state, hence the broken mark.
            if (tx_) tx_->abort();
        } catch (...) {
            broken_ = true;
        }
        tx_.reset();
    }
    Rows Query(const Statement& statement, std::initializer_list<Param> params) override {
        return Guard(statement.name, [&] {
            const pqxx::result result = Run(statement, params);
            const int columns = result.columns();
            Rows rows(columns);
            // Cells go in row by row, left to right, which is the order Rows::Cell relies on to
            // find them.
            for (const auto& row : result) {
                for (int c = 0; c < columns; ++c) {
                    const pqxx::field field = row[c];
                    if (field.is_null()) {
                        rows.Add(std::nullopt);
                    } else {
                        rows.Add(std::string(field.c_str(), field.size()));
                    }
                }
            }
            return rows;
        });
    }
    int64_t Exec(const Statement& statement, std::initializer_list<Param> params) override {
        return Guard(statement.name,
                     [&] { return static_cast<int64_t>(Run(statement, params).affected_rows()); });
    }
    void LockUntilCommit(int64_t key) override {
        // The server frees this lock itself at commit or rollback, so there is no unlock call. It
        // needs a real transaction block: under ReadOne it would be gone as soon as this statement
        // ended.
        Guard("lock", [&] { tx_->exec_params("SELECT pg_advisory_xact_lock($1)", key); });
    }
    void ExecScript(const char*, const char* postgres_text) override {
        // Sent as plain text because a prepared statement can hold just one command, while a
        // schema step may contain several.
        Guard("schema", [&] { tx_->exec(postgres_text); });
    }
    bool Broken() const override { return broken_; }

  private:
    // Runs the body and puts `what` in front of the error text. The specific handlers must stay
    // ahead of std::exception, which would otherwise catch them first and lose both the
    // UniqueViolation type and the broken mark. An in-doubt error means the link failed during
    // commit, so the change may or may not have been stored. A StoreError raised by the body
    // passes through unchanged, since it already has its message.
    template <class Body>
    auto Guard(const char* what, Body&& body) -> std::invoke_result_t<Body&> {
        if (broken_) throw StoreError("the database connection was lost");
        try {
            return body();
        } catch (const pqxx::unique_violation& e) {
            throw sql::UniqueViolation(std::string(what) + ": " + FirstLine(e.what()));
        } catch (const pqxx::broken_connection& e) {
            broken_ = true;
            throw StoreError(std::string(what) + ": connection lost: " + FirstLine(e.what()));
        } catch (const pqxx::in_doubt_error& e) {
            broken_ = true;
            throw StoreError(std::string(what) + ": " + FirstLine(e.what()));
        } catch (const StoreError&) {
            throw;
        } catch (const std::exception& e) {
            throw StoreError(std::string(what) + ": " + FirstLine(e.what()));
        }
    }

    pqxx::result Run(const Statement& statement, std::initializer_list<Param> params) {
        if (!tx_) throw StoreError("statement outside a transaction");
        if (!prepared_.contains(&statement)) {
            connection_->prepare(statement.name,
                                 Numbered(statement.postgres_sql != nullptr ? statement.postgres_sql
                                                                            : statement.sql));
            // Recorded after prepare has returned, so a statement whose preparation threw is tried
            // again at its next use. Prepared statements belong to the session and survive a
            // rollback, so the set is not cleared between transactions.
            prepared_.insert(&statement);
        }
        std::vector<std::string> texts;
        texts.reserve(params.size());
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& param : params) {
            if (const auto* number = std::get_if<int64_t>(&param)) {
                texts.push_back(std::to_string(*number));
            } else if (const auto* text = std::get_if<std::string_view>(&param)) {
                // PostgreSQL text cannot hold a NUL byte; refuse rather than cut the value.
                if (text->find('\0') != std::string_view::npos) {
                    throw StoreError(std::string(statement.name) + ": text with a NUL byte");
                }
                texts.emplace_back(*text);
            } else {
                // An empty placeholder for NULL keeps the positions in texts equal to those in
                // params.
                texts.emplace_back();
            }
        }
        // Pointers are taken in a second pass, once texts has stopped growing, and texts must
        // outlive the call below. Parameters 7, NULL and "ab" give texts "7", "", "ab" and values
        // "7", nullptr, "ab"; the null pointer is what tells NULL from an empty string.
        size_t index = 0;
        for (const Param& param : params) {
            values.push_back(std::holds_alternative<std::monostate>(param) ? nullptr
                                                                           : texts[index].c_str());
            ++index;
        }
        return tx_->exec_prepared(statement.name, pqxx::prepare::make_dynamic_params(values));
    }

    std::unique_ptr<pqxx::connection> connection_;
    std::unique_ptr<pqxx::transaction_base> tx_;
    std::unordered_set<const Statement*> prepared_;
    // Once set it stays set: Guard refuses further work, and Pool::Give drops the connection.
    bool broken_ = false;
};

class PostgresDatabase final : public sql::Database {
  public:
    explicit PostgresDatabase(std::string url)
        : url_(std::move(url)),
          pool_([this] { return std::make_unique<PostgresConnection>(url_); }, kMaxConnections) {
        // Opens one connection straight away, so an unreachable server or a bad URL fails here and
        // not at the first request. The connection then waits idle in the pool.
        pool_.Give(pool_.Take());
    }

    // The kind makes no difference here, as reads and writes share one pool. The lease gets an
    // empty lock because PostgreSQL lets several transactions write at once.
    std::unique_ptr<sql::Lease> Acquire(TxKind) override {
        auto connection = pool_.Take();
        return std::make_unique<sql::Lease>(pool_, std::move(connection),
                                            std::unique_lock<std::mutex>());
    }

  private:
    const std::string url_;
    sql::Pool pool_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) {
    return std::make_unique<SqlStore>(std::make_unique<PostgresDatabase>(url));
}

}  // namespace server

/*
 * Gives a store test a private, empty database on SQLite or PostgreSQL, and a direct SQL route
 * into it beside the store. The constructor makes the folder or the schema and then builds the
 * URL. Exec and QueryText open a connection of their own per call, so no handle or lock is held
 * between calls. On PostgreSQL the schema is created and dropped through the base URL, while test
 * SQL runs through the URL that carries the schema as its search path.
 */
#pragma once

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <pqxx/pqxx>
#include <random>
#include <stdexcept>
#include <string>

#include "TempFolder.h"
#include "server/store/Store.h"

namespace store_test {

constexpr const char* kPgUrlVariable = "DORMAKEL_TEST_PG_URL";

inline const char* PgBaseUrl() {
    const char* url = getenv(kPgUrlVariable);
    // An empty variable counts as unset, so callers need just the one null test.
    return url != nullptr && *url != '\0' ? url : nullptr;
}

using TempDir = testing_support::TempFolder;

// An empty database of one backend: a new SQLite file, or a new schema on the PostgreSQL
// server named by DORMAKEL_TEST_PG_URL (dropped again at the end), so runs never see each
// other. Tests reach it through `url()` like the service does, and through Exec/QueryText
// only to build states the store's own operations cannot reach.
class TestDatabase {
  public:
    // Any name other than "sqlite" takes the PostgreSQL path, here and in postgres().
    explicit TestDatabase(const std::string& backend) : backend_(backend) {
        if (backend == "sqlite") {
            dir_ = std::make_unique<TempDir>();
            file_ = (dir_->path() / "service.db").string();
            url_ = "sqlite:" + file_;
            return;
        }
        const char* base = PgBaseUrl();
        if (base == nullptr) throw std::logic_error("no PostgreSQL server configured");
        base_ = base;
        // The counter separates databases within one process, the pid separates processes running
        // at once, and the random part covers a pid that comes round again while an old schema is
        // still there.
        static std::atomic<int> counter{0};
        std::random_device entropy;
        schema_ = "dk_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                  std::to_string(entropy() % 1000000);
        Admin("CREATE SCHEMA " + schema_);
        // %3D is an encoded "=", so the server receives -csearch_path=dk_test_... and unqualified
        // table names resolve inside the new schema.
        url_ = base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
               "options=-csearch_path%3D" + schema_;
    }
    ~TestDatabase() {
        // An empty schema name marks the SQLite case, where dir_ owns the folder.
        if (schema_.empty()) return;
        try {
            // CASCADE takes the tables along; an error is swallowed because a destructor must not
            // throw.
            Admin("DROP SCHEMA " + schema_ + " CASCADE");
        } catch (...) {
        }
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& url() const { return url_; }
    const std::string& file() const { return file_; }
    bool postgres() const { return backend_ != "sqlite"; }

    void Exec(const std::string& sql) const {
        if (postgres()) {
            pqxx::connection c(url_);
            pqxx::work tx(c);
            tx.exec(sql);
            tx.commit();
            return;
        }
        sqlite3* db = Sqlite();
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases it, and thrown once the handle is
        // closed.
        const std::string text = error != nullptr ? error : "";
        sqlite3_free(error);
        sqlite3_close_v2(db);
        if (rc != SQLITE_OK) throw std::runtime_error(text);
    }

    // The first column of the first row, as text.
    std::string QueryText(const std::string& sql) const {
        if (postgres()) {
            pqxx::connection c(url_);
            pqxx::nontransaction tx(c);
            const pqxx::result r = tx.exec(sql);
            // No row and an SQL null both come back as empty text.
            return r.empty() || r[0][0].is_null() ? "" : r[0][0].c_str();
        }
        sqlite3* db = Sqlite();
        sqlite3_stmt* s = nullptr;
        std::string answer;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close_v2(db);
        return answer;
    }

  private:
    void Admin(const std::string& sql) const {
        pqxx::connection c(base_);
        pqxx::nontransaction tx(c);
        tx.exec(sql);
    }
    sqlite3* Sqlite() const {
        sqlite3* db = nullptr;
        // Without the CREATE flag the file must already exist, so the store has to have opened its
        // URL first. SQLite may hand out a handle even when opening fails, hence the close before
        // the throw.
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            throw std::runtime_error("cannot open " + file_);
        }
        // Waits up to five seconds for a lock that another connection to the same file holds.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    std::string backend_;
    std::unique_ptr<TempDir> dir_;
    std::string file_;
    std::string base_;
    std::string schema_;
    std::string url_;
};

}  // namespace store_test

/*
 * Implements the Store interface in SQL over whichever sql::Database it is given, covering
 * accounts, tokens, sessions, events and counters. Two private helpers carry shared work: Run
 * wraps a body in one transaction, and ChangeSession serves both the plain and the keyed session
 * update with events. A write goes from here through Database::Write, which on SQLite queues it,
 * may commit it together with its neighbours, and returns only after that commit. Apart from the
 * database handle, the object keeps one atomic in memory; the rest of its state lives in the
 * database.
 */
#pragma once

#include <atomic>
#include <memory>

#include "server/store/SqlConnection.h"
#include "server/store/Store.h"

namespace server {

// The store's rules written once over either database; the drivers differ only in how a
// statement runs and how a transaction holds what it read.
class SqlStore final : public Store {
  public:
    explicit SqlStore(std::unique_ptr<sql::Database> database) : db_(std::move(database)) {}

    // Neither the constructor nor OpenSqliteStore calls this, so whoever opens the store must do
    // so before the first call that needs the tables.
    void Migrate() override;

    // On SQLite a duplicate unique or primary key surfaces from the connection as
    // sql::UniqueViolation, and other failed statements as StoreError, so code in a transaction
    // can tell a taken value from a broken database.
    std::optional<UserRecord> CreateUser(const UserRecord& user) override;
    std::optional<UserRecord> FindUserById(const std::string& id) override;
    std::optional<UserRecord> FindUserByEmail(const std::string& email) override;
    bool UpgradeGuest(const std::string& guest_id, const std::string& email,
                      const std::string& username, const std::string& password_hash) override;
    bool UpdateProfile(const std::string& id, const std::string& username,
                       const std::string& avatar_code) override;
    bool SetPassword(const std::string& id, const std::string& password_hash) override;
    bool DeleteUser(const std::string& id) override;

    void AddToken(const std::string& user_id, const std::string& token_hash,
                  int64_t created_at) override;
    // Gets neither the time nor an idle limit, so unlike UseToken it cannot apply the caller's
    // max_idle.
    std::optional<std::string> UserForToken(const std::string& token_hash) override;
    std::optional<std::string> UseToken(const std::string& token_hash, int64_t now,
                                        int64_t max_idle) override;
    void DropTokens(const std::string& user_id) override;
    int64_t ReplaceTokens(const std::string& user_id, const std::string& kept_hash, int64_t now,
                          int64_t keep) override;
    bool WasReplaced(const std::string& token_hash) override;

    void AddReset(const std::string& token_hash, const std::string& user_id,
                  int64_t expires_at) override;
    std::optional<std::string> UseReset(const std::string& token_hash, int64_t now) override;
    void AddOutbox(const std::string& to, const std::string& text, int64_t at) override;
    std::vector<std::string> Outbox(const std::string& to) override;

    bool SetPresence(const std::string& user_id, const std::string& link, bool online,
                     int64_t now) override;
    std::vector<std::string> LiveSessionsOf(const std::string& user_id) override;

    MatchOutcome AutoMatch(const std::string& user_id, const SessionRecord& fresh, int64_t now,
                           int64_t ttl, int joiner_side) override;
    // The pin comes as a function, not a number, so that another can be drawn if one will not do.
    // When called inside a write it may run on another request's thread, and it must not write to
    // this store.
    std::optional<SessionRecord> CreatePrivate(const std::string& user_id,
                                               const SessionRecord& fresh,
                                               const std::function<int()>& draw_pin, int64_t now,
                                               int64_t ttl) override;
    JoinOutcome JoinPrivate(const std::string& user_id, int pin, int64_t now, int64_t ttl,
                            int joiner_side) override;
    bool EndWaiting(const std::string& user_id, const std::string& session_id) override;

    std::optional<SessionRecord> FindSession(const std::string& id) override;
    bool UpdateSession(const std::string& id, const SessionChange& change) override;
    // Rely on `stored` only when the call returns without throwing: a commit can still fail after
    // the body has run, and then nothing of it is kept.
    bool UpdateSessionWithEvents(const std::string& id, const SessionEventChange& change,
                                 std::vector<EventRecord>& stored) override;
    // Hands ChangeSession pointers to the key and the answer, where UpdateSessionWithEvents has
    // neither to give. The time that spares old keys from being forgotten is held per store object
    // and starts at zero, so it does not survive a restart.
    bool UpdateSessionOnce(const std::string& id, const RequestKey& key,
                           const SessionEventChange& change, const KeptAnswerText& answer,
                           std::vector<EventRecord>& stored, bool& repeated) override;
    std::optional<std::string> KeptAnswer(const std::string& user_id,
                                          const std::string& key) override;
    void KeepAnswer(const RequestKey& key, const std::string& answer, int64_t keep) override;
    bool UpdateRematch(const std::string& session_id, const RematchChange& change,
                       std::vector<EventRecord>& stored) override;
    std::vector<EventRecord> EventsSince(const std::string& session_id, const std::string& user_id,
                                         int64_t after, int limit) override;

    void AddDueLook(const DueLook& look) override;
    std::vector<DueLook> TakeDueLooks(int64_t now, int64_t lease, int limit) override;
    void DropDueLook(const DueLook& look) override;
    int64_t CountDueLooks() override;

    EventCount CountEvent(const std::string& key, int64_t now, int64_t window) override;
    EventCount ReadCounter(const std::string& key, int64_t now, int64_t window) override;
    void ResetCounter(const std::string& key) override;

    std::vector<RankRow> Leaderboard(int64_t since, int limit) override;
    std::pair<int64_t, int64_t> RankOf(const std::string& user_id, int64_t since) override;

  private:
    // Runs `body` as one transaction (writes through Database::Write): committed when it
    // returns, rolled back when it throws (the exception goes on to the caller).
    template <class Body>
    auto Run(sql::TxKind kind, Body&& body);

    // UpdateSessionWithEvents, and with `key` UpdateSessionOnce.
    bool ChangeSession(const std::string& id, const RequestKey* key,
                       const SessionEventChange& change, const KeptAnswerText* answer,
                       std::vector<EventRecord>& stored, bool& repeated);

    // Sole owner of the database. On SQLite, Write may run a body on the thread of another waiting
    // request, in batches: 70 queued writes become one commit of 64 and one of 6. A body must
    // therefore not start a second Write: that one would queue behind the batch it is itself
    // holding up, and wait forever.
    std::unique_ptr<sql::Database> db_;
    // Until when keys kept under UpdateSessionOnce leave the old ones alone: forgetting them
    // with every move would cost each move a statement more.
    std::atomic<int64_t> keys_forgotten_until_{0};
};

}  // namespace server

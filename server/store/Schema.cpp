#include "server/store/Schema.h"

namespace server {
namespace {

// Tables common to both databases. E-mails are unique without regard to case; guests store
// NULL, so any number of them may exist. `seq` orders accounts by creation (leaderboard ties).
#define DK_COMMON_TABLES                                                                         \
    "CREATE TABLE users ("                                                                       \
    " id TEXT PRIMARY KEY,"                                                                      \
    " seq BIGINT NOT NULL UNIQUE,"                                                               \
    " email TEXT,"                                                                               \
    " username TEXT NOT NULL,"                                                                   \
    " avatar_code TEXT NOT NULL,"                                                                \
    " password_hash TEXT NOT NULL,"                                                              \
    " guest INTEGER NOT NULL,"                                                                   \
    " status INTEGER NOT NULL,"                                                                  \
    " score BIGINT NOT NULL,"                                                                    \
    " created_at BIGINT NOT NULL);"                                                              \
    "CREATE UNIQUE INDEX users_email ON users (lower(email));"                                   \
    "CREATE INDEX users_score ON users (score DESC, seq);"                                       \
    "CREATE TABLE tokens ("                                                                      \
    " hash TEXT PRIMARY KEY,"                                                                    \
    " user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,"                            \
    " created_at BIGINT NOT NULL);"                                                              \
    "CREATE INDEX tokens_user ON tokens (user_id);"                                              \
    "CREATE TABLE resets ("                                                                      \
    " hash TEXT PRIMARY KEY,"                                                                    \
    " user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,"                            \
    " expires_at BIGINT NOT NULL,"                                                               \
    " used INTEGER NOT NULL);"                                                                   \
    "CREATE INDEX resets_user ON resets (user_id);"                                              \
    "CREATE TABLE sessions ("                                                                    \
    " id TEXT PRIMARY KEY,"                                                                      \
    " kind INTEGER NOT NULL,"                                                                    \
    " state INTEGER NOT NULL,"                                                                   \
    " pin INTEGER NOT NULL,"                                                                     \
    " creator TEXT NOT NULL,"                                                                    \
    " goat_user TEXT NOT NULL,"                                                                  \
    " tiger_user TEXT NOT NULL,"                                                                 \
    " board TEXT NOT NULL,"                                                                      \
    " turn INTEGER NOT NULL,"                                                                    \
    " created_at BIGINT NOT NULL,"                                                               \
    " last_move_at BIGINT NOT NULL,"                                                             \
    " winner INTEGER NOT NULL,"                                                                  \
    " reason INTEGER NOT NULL,"                                                                  \
    " goat_reported INTEGER NOT NULL,"                                                           \
    " tiger_reported INTEGER NOT NULL);" /* Waiting automatic rooms by age; at most one per      \
                                            player. */                                           \
    "CREATE INDEX sessions_auto_waiting ON sessions (created_at, id)"                            \
    " WHERE kind = 0 AND state = 0;"                                                             \
    "CREATE UNIQUE INDEX sessions_auto_one_per_player ON sessions (creator)"                     \
    " WHERE kind = 0 AND state = 0;" /* Open private rooms: one per code, and by age for expiry. \
                                      */                                                         \
    "CREATE UNIQUE INDEX sessions_private_open_pin ON sessions (pin)"                            \
    " WHERE kind = 1 AND state = 0;"                                                             \
    "CREATE INDEX sessions_private_open_age ON sessions (created_at)"                            \
    " WHERE kind = 1 AND state = 0;"                                                             \
    "CREATE INDEX sessions_private_pin ON sessions (pin, created_at) WHERE kind = 1;"            \
    "CREATE INDEX sessions_creator ON sessions (creator, state);"                                \
    "CREATE TABLE results ("                                                                     \
    " user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,"                            \
    " session_id TEXT NOT NULL,"                                                                 \
    " points BIGINT NOT NULL,"                                                                   \
    " at BIGINT NOT NULL);"                                                                      \
    "CREATE INDEX results_at ON results (at, user_id, points);"                                  \
    "CREATE INDEX results_user ON results (user_id, at);"

#define DK_OUTBOX_INDEX "CREATE INDEX outbox_to ON outbox (lower(to_addr), id);"
// A match's events as made at step 2 and laid out anew at step 11.
#define DK_MATCH_EVENT_COLUMNS   \
    " session_id TEXT NOT NULL," \
    " user_id TEXT NOT NULL,"    \
    " seq BIGINT NOT NULL,"      \
    " kind TEXT NOT NULL,"       \
    " msg TEXT NOT NULL,"        \
    " status INTEGER NOT NULL,"  \
    " at BIGINT NOT NULL,"       \
    " PRIMARY KEY (session_id, user_id, seq))"

constexpr Migration kMigrations[] = {
    {1,
     DK_COMMON_TABLES
     "CREATE TABLE outbox (id INTEGER PRIMARY KEY, to_addr TEXT NOT NULL, body TEXT NOT NULL,"
     " at BIGINT NOT NULL);" DK_OUTBOX_INDEX
     // SQLite has no sequences; the counter row is taken under the write lock.
     "CREATE TABLE counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL);"
     "INSERT INTO counters (name, value) VALUES ('users', 0);",
     DK_COMMON_TABLES
     "CREATE TABLE outbox (id BIGSERIAL PRIMARY KEY, to_addr TEXT NOT NULL, body TEXT NOT NULL,"
     " at BIGINT NOT NULL);" DK_OUTBOX_INDEX "CREATE SEQUENCE users_seq;"},
    // Each player's numbered messages of a match, kept for catching up after a drop.
    {2, "CREATE TABLE match_events (" DK_MATCH_EVENT_COLUMNS ";", nullptr},
    // Event counters of the limits (sign-in failures, accounts per address, wrong codes).
    {3,
     "CREATE TABLE event_counts (name TEXT PRIMARY KEY, count BIGINT NOT NULL,"
     " first_at BIGINT NOT NULL, last_at BIGINT NOT NULL);"
     "CREATE INDEX event_counts_age ON event_counts (first_at);",
     nullptr},
    // Second looks at early time-out reports, taken by whichever instance comes first.
    {4,
     "CREATE TABLE due_looks (session_id TEXT NOT NULL, user_id TEXT NOT NULL,"
     " won INTEGER NOT NULL, reason INTEGER NOT NULL, looks INTEGER NOT NULL,"
     " due_at BIGINT NOT NULL, PRIMARY KEY (session_id, user_id));"
     "CREATE INDEX due_looks_due ON due_looks (due_at);",
     nullptr},
    // When each access token was last used: tokens idle for long expire.
    {5,
     "ALTER TABLE tokens ADD COLUMN used_at BIGINT NOT NULL DEFAULT 0;"
     "UPDATE tokens SET used_at = created_at;",
     nullptr},
    // The first answer to each request a player may send again under its own key; an empty
    // answer marks a change committed before its answer was kept.
    {6,
     "CREATE TABLE kept_answers (user_id TEXT NOT NULL, request_key TEXT NOT NULL,"
     " answer TEXT NOT NULL, at BIGINT NOT NULL, PRIMARY KEY (user_id, request_key));"
     "CREATE INDEX kept_answers_age ON kept_answers (at);",
     nullptr},
    // The side a player waiting for an automatic match wished for: 0 none, 1 goats, 2 tigers.
    {7, "ALTER TABLE sessions ADD COLUMN wish INTEGER NOT NULL DEFAULT 0;", nullptr},
    // Players' broker connections as they last said them, and their live matches by player.
    {8,
     "CREATE TABLE presence (user_id TEXT PRIMARY KEY, link TEXT NOT NULL,"
     " online INTEGER NOT NULL, at BIGINT NOT NULL);"
     "CREATE INDEX sessions_live_goat ON sessions (goat_user) WHERE state = 1;"
     "CREATE INDEX sessions_live_tiger ON sessions (tiger_user) WHERE state = 1;",
     nullptr},
    // The offer of a new match after one has ended, one per match.
    {9,
     "CREATE TABLE rematch_offers (session_id TEXT PRIMARY KEY, from_user TEXT NOT NULL,"
     " at BIGINT NOT NULL, answered INTEGER NOT NULL, new_session TEXT NOT NULL);",
     nullptr},
    // When a token was ended by a newer sign-in of its account elsewhere; 0 while it is live.
    {10, "ALTER TABLE tokens ADD COLUMN replaced_at BIGINT NOT NULL DEFAULT 0;", nullptr},
    // The two tables every relayed move writes, kept in their primary key's own tree in SQLite:
    // one tree less to look up and write a move (PostgreSQL has no such choice).
    {11,
     "CREATE TABLE match_events_by_key (" DK_MATCH_EVENT_COLUMNS " WITHOUT ROWID;"
     "INSERT INTO match_events_by_key (session_id, user_id, seq, kind, msg, status, at)"
     " SELECT session_id, user_id, seq, kind, msg, status, at FROM match_events;"
     "DROP TABLE match_events;"
     "ALTER TABLE match_events_by_key RENAME TO match_events;"
     "CREATE TABLE kept_answers_by_key (user_id TEXT NOT NULL, request_key TEXT NOT NULL,"
     " answer TEXT NOT NULL, at BIGINT NOT NULL, PRIMARY KEY (user_id, request_key))"
     " WITHOUT ROWID;"
     "INSERT INTO kept_answers_by_key (user_id, request_key, answer, at)"
     " SELECT user_id, request_key, answer, at FROM kept_answers;"
     "DROP TABLE kept_answers;"
     "ALTER TABLE kept_answers_by_key RENAME TO kept_answers;"
     "CREATE INDEX kept_answers_age ON kept_answers (at);",
     "SELECT 1;"},
};

#undef DK_COMMON_TABLES
#undef DK_OUTBOX_INDEX
#undef DK_MATCH_EVENT_COLUMNS

// Compares each version with a counter that starts at 1. Versions 1, 2 pass; 1, 3 fail at the
// second entry, and a table that starts at 0 or 2 fails at the first.
constexpr bool NumberedWithoutGaps() {
    int expected = 1;
    for (const Migration& m : kMigrations) {
        if (m.version != expected++) return false;
    }
    return true;
}
// Stops the build on a gap or a repeated number. With versions 1 and 3, Migrate would record 3
// after the second step, then compare it with a table of two entries and refuse the database as
// newer than the program.
static_assert(NumberedWithoutGaps());

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run.
// Its length is also the latest version, because the numbers start at 1 and have no gaps.
std::span<const Migration> Migrations() {
    return kMigrations;
}

}  // namespace server

/*
 * Keeps accounts, login tokens, rooms, matches, events, scores and counters in SQLite or
 * PostgreSQL through one set of named statements. The public methods hand a body to Run, which
 * opens the transaction, passes the connection in and returns the body's result once the work is
 * committed. Rows become records by column position, so the column lists, the readers and the
 * parameter lists must keep one order. Pairing and private codes are serialized by an advisory
 * lock, while changes to one match take that session's row first and then write the match, its
 * events and the players' points together. Migrate has to bring the tables up to date before the
 * other methods can work on them.
 */
#include "server/store/SqlStore.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "server/store/Schema.h"

namespace server {
namespace {

using sql::Connection;
using sql::Param;
using sql::Rows;
using sql::Statement;
using sql::TxKind;

// Keys of PostgreSQL advisory locks. Room changes (pairing, codes, joins) run one at a time
// across every instance: two players arriving together then always meet instead of both
// waiting, and a code is never handed out twice.
constexpr int64_t kRoomsLock = 0x444b0001;
// A key of its own, so that an instance upgrading the schema does not contend with room changes
// for the same lock.
constexpr int64_t kSchemaLock = 0x444b0002;

// Draws of a private-game code before giving up; 64 misses in a row are far beyond chance
// while fewer than nine in ten codes are in use.
constexpr int kPinDraws = 64;
// Both bounds are included, which leaves 9000 codes. Starting at 1000 means no code has a leading
// zero, so an int holds a code without losing a digit.
constexpr int kLowestPin = 1000;
constexpr int kHighestPin = 9999;
// Generated user ids skip ids that callers chose themselves; this bounds that walk.
constexpr int kUserIdDraws = 1000;

// ReadUser takes these columns by number, 0 to 8. A column added or moved here must be added or
// moved there too.
#define DK_USER_COLUMNS \
    "id, email, username, avatar_code, password_hash, guest, status, score, created_at"
// This list serves the SELECTs, the INSERT and ReadSession alike. InsertSession binds its sixteen
// values in exactly this order, so a new column needs a change in the list, the placeholders, the
// reader and both writers.
#define DK_SESSION_COLUMNS                                                            \
    "id, kind, state, pin, creator, goat_user, tiger_user, board, turn, created_at, " \
    "last_move_at, winner, reason, goat_reported, tiger_reported, wish"
// Points per player since a time, summed once for the boards and the ranks.
#define DK_POINTS_SINCE                                                                  \
    "(SELECT user_id, CAST(SUM(points) AS BIGINT) AS points FROM results WHERE at >= ? " \
    "GROUP BY user_id) t JOIN users u ON u.id = t.user_id"

// COALESCE turns the NULL that MAX gives on an empty table into 0, which Migrate then uses as the
// index of the first step.
const Statement kSchemaVersion{"schema_version",
                               "SELECT CAST(COALESCE(MAX(version), 0) AS BIGINT) FROM "
                               "schema_version"};
const Statement kRecordVersion{"record_version",
                               "INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"};

// Where a statement has two SQL texts, the first is for SQLite and the second for PostgreSQL. A
// PostgreSQL sequence does not take numbers back on rollback, so seq may have gaps; the code
// relies on its order, not on its being dense.
const Statement kNextUserSeq{
    "next_user_seq", "UPDATE counters SET value = value + 1 WHERE name = 'users' RETURNING value",
    "SELECT nextval('users_seq')"};
const Statement kUserIdTaken{"user_id_taken", "SELECT 1 FROM users WHERE id = ?"};
// A clash on any unique column inserts nothing and raises no error. CreateUser sees the zero row
// count and reports it as a refusal.
const Statement kInsertUser{"insert_user",
                            "INSERT INTO users (id, seq, email, username, avatar_code, "
                            "password_hash, guest, status, score, created_at) VALUES "
                            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"};
const Statement kUserById{"user_by_id", "SELECT " DK_USER_COLUMNS " FROM users WHERE id = ?"};
const Statement kUserByEmail{"user_by_email", "SELECT " DK_USER_COLUMNS
                                              " FROM users WHERE lower(email) = "
                                              "lower(CAST(? AS TEXT))"};
// The id test leaves out the asking user's own row, so an address that this user already holds
// does not count as taken.
const Statement kEmailTakenByOther{
    "email_taken_by_other",
    "SELECT 1 FROM users WHERE lower(email) = lower(CAST(? AS TEXT)) AND id <> ?"};
// The guest test is part of the UPDATE, so an account that has already been upgraded matches no
// row and keeps its e-mail, name and password.
const Statement kUpgradeGuest{"upgrade_guest",
                              "UPDATE users SET email = ?, username = ?, password_hash = ?, "
                              "guest = 0 WHERE id = ? AND guest <> 0"};
const Statement kUpdateProfile{"update_profile",
                               "UPDATE users SET username = ?, avatar_code = ? WHERE id = ?"};
const Statement kSetPassword{"set_password", "UPDATE users SET password_hash = ? WHERE id = ?"};
const Statement kUserEmail{"user_email", "SELECT email FROM users WHERE id = ?"};
// Only rooms still waiting (state 0) go. Live and finished matches stay for the other player, even
// though they keep naming the deleted id.
const Statement kDeleteWaitingRooms{"delete_waiting_rooms",
                                    "DELETE FROM sessions WHERE creator = ? AND state = 0"};
const Statement kDeleteTokens{"delete_tokens", "DELETE FROM tokens WHERE user_id = ?"};
const Statement kDeletePresence{"delete_presence", "DELETE FROM presence WHERE user_id = ?"};
const Statement kDeleteResets{"delete_resets", "DELETE FROM resets WHERE user_id = ?"};
const Statement kDeleteResults{"delete_results", "DELETE FROM results WHERE user_id = ?"};
const Statement kDeleteMail{"delete_mail",
                            "DELETE FROM outbox WHERE lower(to_addr) = lower(CAST(? AS TEXT))"};
const Statement kDeleteUser{"delete_user", "DELETE FROM users WHERE id = ?"};

const Statement kAddToken{"add_token",
                          "INSERT INTO tokens (hash, user_id, created_at, used_at) VALUES "
                          "(?, ?, ?, ?)"};
// A token's row is either current (replaced_at is 0) or replaced (replaced_at holds the time).
// Replaced rows are hidden from the credential checks but stay for a while, so that kTokenReplaced
// can tell a replaced token from an unknown one.
const Statement kTokenUse{"token_use",
                          "SELECT user_id, used_at FROM tokens WHERE hash = ? AND replaced_at = 0"};
const Statement kReplaceTokens{"replace_tokens",
                               "UPDATE tokens SET replaced_at = ? WHERE user_id = ? AND hash <> ? "
                               "AND replaced_at = 0"};
const Statement kForgetReplaced{"forget_replaced",
                                "DELETE FROM tokens WHERE user_id = ? AND replaced_at > 0 AND "
                                "replaced_at <= ?"};
const Statement kTokenReplaced{"token_replaced",
                               "SELECT 1 FROM tokens WHERE hash = ? AND replaced_at > 0"};
const Statement kTouchToken{"touch_token", "UPDATE tokens SET used_at = ? WHERE hash = ?"};
const Statement kDropToken{"drop_token", "DELETE FROM tokens WHERE hash = ?"};
const Statement kUserForToken{"user_for_token",
                              "SELECT user_id FROM tokens WHERE hash = ? AND replaced_at = 0"};
const Statement kAddReset{"add_reset",
                          "INSERT INTO resets (hash, user_id, expires_at, used) VALUES "
                          "(?, ?, ?, 0)"};
// Checking and marking happen in one UPDATE, so of two requests with the same reset only one gets
// the user id back. At the very second of expires_at the reset is already over, because the
// comparison is strict.
const Statement kUseReset{"use_reset",
                          "UPDATE resets SET used = 1 WHERE hash = ? AND used = 0 AND "
                          "expires_at > ? RETURNING user_id"};
const Statement kEndOtherResets{"end_other_resets",
                                "UPDATE resets SET used = 1 WHERE user_id = ? AND used = 0"};
const Statement kAddMail{"add_mail", "INSERT INTO outbox (to_addr, body, at) VALUES (?, ?, ?)"};
const Statement kMailTo{"mail_to",
                        "SELECT body FROM outbox WHERE lower(to_addr) = lower(CAST(? AS TEXT)) "
                        "ORDER BY id"};

const Statement kSessionById{"session_by_id",
                             "SELECT " DK_SESSION_COLUMNS " FROM sessions WHERE id = ?"};
// The PostgreSQL text locks the row until the transaction ends, which makes changes to one session
// follow each other. SQLite has no row locks and lets one writer in at a time, so its text needs
// no such clause.
const Statement kSessionForUpdate{
    "session_for_update", "SELECT " DK_SESSION_COLUMNS " FROM sessions WHERE id = ?",
    "SELECT " DK_SESSION_COLUMNS " FROM sessions WHERE id = ? FOR UPDATE"};
const Statement kOwnAutoRoom{"own_auto_room", "SELECT " DK_SESSION_COLUMNS
                                              " FROM sessions WHERE kind = 0 AND state = 0 AND "
                                              "creator = ?"};
// A room another transaction is closing is skipped, not waited for; so is the room of a player
// whose connection has gone.
#define DK_CREATOR_THERE                                                                \
    " AND NOT EXISTS (SELECT 1 FROM presence p WHERE p.user_id = sessions.creator AND " \
    "p.online = 0)"
// Age decides, and the id breaks a tie between rooms of the same second, so the choice does not
// vary. A creator with no presence row counts as present; only a row with online = 0 hides the
// room.
const Statement kOldestOtherAutoRoom{
    "oldest_other_auto_room",
    "SELECT " DK_SESSION_COLUMNS
    " FROM sessions WHERE kind = 0 AND state = 0 AND creator <> ?" DK_CREATOR_THERE
    " ORDER BY created_at, id LIMIT 1",
    "SELECT " DK_SESSION_COLUMNS
    " FROM sessions WHERE kind = 0 AND state = 0 AND creator <> ?" DK_CREATOR_THERE
    " ORDER BY created_at, id LIMIT 1 FOR UPDATE SKIP LOCKED"};
// Differs from the statement before it by the wish alone. AutoMatch passes the side opposite to
// the arriving player's wish, so a hit satisfies both players.
const Statement kOldestWishingAutoRoom{
    "oldest_wishing_auto_room",
    "SELECT " DK_SESSION_COLUMNS
    " FROM sessions WHERE kind = 0 AND state = 0 AND creator <> ? AND wish = ?" DK_CREATOR_THERE
    " ORDER BY created_at, id LIMIT 1",
    "SELECT " DK_SESSION_COLUMNS
    " FROM sessions WHERE kind = 0 AND state = 0 AND creator <> ? AND wish = ?" DK_CREATOR_THERE
    " ORDER BY created_at, id LIMIT 1 FOR UPDATE SKIP LOCKED"};
#undef DK_CREATOR_THERE
const Statement kInsertSession{"insert_session",
                               "INSERT INTO sessions (" DK_SESSION_COLUMNS
                               ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
const Statement kWriteSession{"write_session",
                              "UPDATE sessions SET kind = ?, state = ?, pin = ?, creator = ?, "
                              "goat_user = ?, tiger_user = ?, board = ?, turn = ?, "
                              "created_at = ?, last_move_at = ?, winner = ?, reason = ?, "
                              "goat_reported = ?, tiger_reported = ?, wish = ? WHERE id = ?"};
// A move changes no indexed column; writing only these keeps the indexes untouched.
const Statement kWritePlay{"write_play",
                           "UPDATE sessions SET board = ?, turn = ?, last_move_at = ?, "
                           "winner = ?, reason = ?, goat_reported = ?, tiger_reported = ? "
                           "WHERE id = ?"};
// The bound passed is now - ttl and it is included: with a ttl of 60, a room created at 100 is
// deleted from 160 on.
const Statement kExpireAuto{
    "expire_auto", "DELETE FROM sessions WHERE kind = 0 AND state = 0 AND created_at <= ?"};
const Statement kExpirePrivate{
    "expire_private", "DELETE FROM sessions WHERE kind = 1 AND state = 0 AND created_at <= ?"};
// Only waiting rooms hold a code. Once a match has started, its code can be given to a new room
// although the old row still carries it.
const Statement kPinTaken{"pin_taken",
                          "SELECT 1 FROM sessions WHERE kind = 1 AND state = 0 AND pin = ?"};
const Statement kOpenPrivateByPin{
    "open_private_by_pin",
    "SELECT " DK_SESSION_COLUMNS " FROM sessions WHERE kind = 1 AND state = 0 AND pin = ?",
    "SELECT " DK_SESSION_COLUMNS
    " FROM sessions WHERE kind = 1 AND state = 0 AND pin = ? FOR UPDATE"};
// Tells a code whose match has begun from one that never existed. The time limit matters because
// codes are reused: without it, a match long past would make an unknown code look like a started
// one.
const Statement kStartedPrivateByPin{"started_private_by_pin",
                                     "SELECT 1 FROM sessions WHERE kind = 1 AND state <> 0 AND "
                                     "pin = ? AND created_at > ? LIMIT 1"};
const Statement kCreatorAway{"creator_away",
                             "SELECT 1 FROM presence WHERE user_id = ? AND online = 0"};
const Statement kPresenceOf{"presence_of", "SELECT link, online FROM presence WHERE user_id = ?",
                            "SELECT link, online FROM presence WHERE user_id = ? FOR UPDATE"};
// One row per user. A new connection overwrites the link of the one before, and SetPresence
// depends on that to recognise late reports from an older link.
const Statement kSetPresence{"set_presence",
                             "INSERT INTO presence (user_id, link, online, at) VALUES (?, ?, ?, ?) "
                             "ON CONFLICT (user_id) DO UPDATE SET link = excluded.link, "
                             "online = excluded.online, at = excluded.at"};
// UNION also removes duplicates, so a session found by both halves is listed once. The same user
// id is bound to both placeholders.
const Statement kLiveSessionsOf{"live_sessions_of",
                                "SELECT id FROM sessions WHERE state = 1 AND goat_user = ? "
                                "UNION SELECT id FROM sessions WHERE state = 1 AND tiger_user = ?"};
const Statement kEndWaiting{"end_waiting",
                            "DELETE FROM sessions WHERE id = ? AND creator = ? AND state = 0"};
// Adds to the stored value inside the database instead of writing back a total read earlier, so
// points from two matches ending together are both kept.
const Statement kCreditScore{"credit_score", "UPDATE users SET score = score + ? WHERE id = ?"};
const Statement kInsertResult{"insert_result",
                              "INSERT INTO results (user_id, session_id, points, at) VALUES "
                              "(?, ?, ?, ?)"};

// Numbers and stores an event in one statement: the receiver's next number is read from the
// primary key's index as the row goes in (one round trip, one statement a move fewer).
const Statement kInsertEvent{"insert_event",
                             "INSERT INTO match_events (session_id, user_id, seq, kind, msg, "
                             "status, at) SELECT CAST(? AS TEXT), CAST(? AS TEXT), "
                             "COALESCE(MAX(seq), 0) + 1, CAST(? AS TEXT), CAST(? AS TEXT), "
                             "CAST(? AS INTEGER), CAST(? AS BIGINT) FROM match_events "
                             "WHERE session_id = ? AND user_id = ? RETURNING seq"};
const Statement kRematchOf{"rematch_of",
                           "SELECT from_user, at, answered, new_session FROM rematch_offers"
                           " WHERE session_id = ?"};
// A session has at most one offer row, and a conflict replaces all of its other columns. The
// caller therefore passes the whole offer, not just the part that changed.
const Statement kPutRematch{"put_rematch",
                            "INSERT INTO rematch_offers (session_id, from_user, at, answered,"
                            " new_session) VALUES (?, ?, ?, ?, ?) ON CONFLICT (session_id) DO"
                            " UPDATE SET from_user = excluded.from_user, at = excluded.at,"
                            " answered = excluded.answered, new_session = excluded.new_session"};
// The comparison is strict, so the caller passes the last number it has seen. Numbers start at 1,
// hence 0 asks for everything from the beginning.
const Statement kEventsSince{"events_since",
                             "SELECT seq, kind, msg, status, at FROM match_events WHERE "
                             "session_id = ? AND user_id = ? AND seq > ? ORDER BY seq LIMIT ?"};
const Statement kKeptAnswer{
    "kept_answer", "SELECT answer FROM kept_answers WHERE user_id = ? AND request_key = ?"};
// A plain insert: the same key committed meanwhile (under another session) is a unique
// violation, and its change is not made twice.
const Statement kKeepKey{"keep_key",
                         "INSERT INTO kept_answers (user_id, request_key, answer, at) VALUES "
                         "(?, ?, ?, ?)"};
// The first answer stays; only a key kept without one (its change committed) takes it.
const Statement kKeepAnswer{
    "keep_answer",
    "INSERT INTO kept_answers (user_id, request_key, answer, at) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (user_id, request_key) DO UPDATE SET answer = excluded.answer "
    "WHERE kept_answers.answer = ''"};
const Statement kForgetAnswers{"forget_answers", "DELETE FROM kept_answers WHERE at <= ?"};
const Statement kDeleteKeptAnswers{"delete_kept_answers",
                                   "DELETE FROM kept_answers WHERE user_id = ?"};
// Both databases evaluate every SET expression against the row as it was.
const Statement kCountEvent{
    "count_event",
    "INSERT INTO event_counts (name, count, first_at, last_at) VALUES (?, 1, ?, ?) "
    "ON CONFLICT (name) DO UPDATE SET "
    "count = CASE WHEN event_counts.first_at <= ? THEN 1 ELSE event_counts.count + 1 END, "
    "first_at = CASE WHEN event_counts.first_at <= ? THEN excluded.first_at "
    "ELSE event_counts.first_at END, last_at = excluded.last_at "
    "RETURNING count, first_at, last_at"};
// The strict bound is the opposite of the restart test in kCountEvent, so a window that the next
// event would restart is already reported as absent here.
const Statement kReadCounter{"read_counter",
                             "SELECT count, first_at, last_at FROM event_counts WHERE name = ? AND "
                             "first_at > ?"};
const Statement kResetCounter{"reset_counter", "DELETE FROM event_counts WHERE name = ?"};
const Statement kPruneCounters{"prune_counters", "DELETE FROM event_counts WHERE first_at < ?"};
const Statement kCloseOwnPrivateRooms{
    "close_own_private_rooms", "DELETE FROM sessions WHERE kind = 1 AND state = 0 AND creator = ?"};

// A look is identified by session and user. Adding it again overwrites the count and the due time,
// which also ends a lease that TakeDueLooks had set.
const Statement kAddDueLook{
    "add_due_look",
    "INSERT INTO due_looks (session_id, user_id, won, reason, looks, due_at) VALUES "
    "(?, ?, ?, ?, ?, ?) ON CONFLICT (session_id, user_id) DO UPDATE SET won = excluded.won, "
    "reason = excluded.reason, looks = excluded.looks, due_at = excluded.due_at"};
// Looks another instance is taking are skipped, not waited for.
const Statement kDueLooks{"due_looks",
                          "SELECT session_id, user_id, won, reason, looks, due_at FROM due_looks "
                          "WHERE due_at <= ? ORDER BY due_at LIMIT ?",
                          "SELECT session_id, user_id, won, reason, looks, due_at FROM due_looks "
                          "WHERE due_at <= ? ORDER BY due_at LIMIT ? FOR UPDATE SKIP LOCKED"};
const Statement kLeaseDueLook{"lease_due_look",
                              "UPDATE due_looks SET due_at = ? WHERE session_id = ? AND "
                              "user_id = ?"};
// The looks count acts as a version: a row written anew with another count since it was taken does
// not match and stays in the table.
const Statement kDropDueLook{"drop_due_look",
                             "DELETE FROM due_looks WHERE session_id = ? AND user_id = ? AND "
                             "looks = ?"};
const Statement kCountDueLooks{"count_due_looks", "SELECT COUNT(*) FROM due_looks"};

// Equal scores are ordered by seq, the lower number first. kAheadAllTime counts by the same rule,
// and the two must change together or a player's rank will not agree with the place on the board.
const Statement kBoardAllTime{"board_all_time",
                              "SELECT id, username, avatar_code, score FROM users WHERE score > 0 "
                              "ORDER BY score DESC, seq LIMIT ?"};
const Statement kBoardSince{"board_since",
                            "SELECT u.id, u.username, u.avatar_code, t.points FROM " DK_POINTS_SINCE
                            " WHERE t.points > 0 ORDER BY t.points DESC, u.seq LIMIT ?"};
const Statement kOwnAllTime{"own_all_time", "SELECT score, seq FROM users WHERE id = ?"};
// The time bound stands in the join condition on purpose. In the WHERE clause it would remove a
// user without recent results altogether; here such a user still gives one row, with 0 points.
const Statement kOwnSince{"own_since",
                          "SELECT CAST(COALESCE(SUM(r.points), 0) AS BIGINT), u.seq FROM users u "
                          "LEFT JOIN results r ON r.user_id = u.id AND r.at >= ? WHERE u.id = ? "
                          "GROUP BY u.seq"};
// Counts who stands before a player. For 50 points and seq 7 these are users with more than 50,
// and users with exactly 50 whose seq is below 7.
const Statement kAheadAllTime{"ahead_all_time",
                              "SELECT COUNT(*) FROM users WHERE score > ? OR (score = ? AND seq < "
                              "?)"};
// The first placeholder is the start time inside DK_POINTS_SINCE, so the parameters are the time,
// the points twice and then seq.
const Statement kAheadSince{"ahead_since", "SELECT COUNT(*) FROM " DK_POINTS_SINCE
                                           " WHERE t.points > ? OR (t.points = ? AND u.seq < ?)"};

#undef DK_USER_COLUMNS
#undef DK_SESSION_COLUMNS
#undef DK_POINTS_SINCE

// Kept apart from the numbered migrations because Migrate has to read the version before it can
// pick a step. IF NOT EXISTS lets each pass run it again.
const char* const kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
    "applied_at BIGINT NOT NULL)";

// Passes a view of the characters. Temporaries such as the result of rows.Text(0, 0) can be given
// to it within a call, because they live until the whole Exec or Query expression has ended.
Param Text(const std::string& text) {
    return std::string_view(text);
}
// Guests have no e-mail; NULL keeps the unique index out of their way.
Param EmailOrNull(const std::string& email) {
    return email.empty() ? Param{} : Text(email);
}

// Expects a row selected with DK_USER_COLUMNS. The seq column is not in that list, so a record
// read here does not carry it.
UserRecord ReadUser(const Rows& rows, size_t r) {
    UserRecord user;
    user.id = rows.Text(r, 0);
    user.email = rows.Text(r, 1);
    user.username = rows.Text(r, 2);
    user.avatar_code = rows.Text(r, 3);
    user.password_hash = rows.Text(r, 4);
    user.guest = rows.Int(r, 5) != 0;
    user.status = static_cast<int>(rows.Int(r, 6));
    user.score = rows.Int(r, 7);
    user.created_at = rows.Int(r, 8);
    return user;
}

// Expects a row selected with DK_SESSION_COLUMNS. The numbers tested here must agree with what
// KindCode and StateCode write.
SessionRecord ReadSession(const Rows& rows, size_t r) {
    SessionRecord s;
    s.id = rows.Text(r, 0);
    s.kind = rows.Int(r, 1) == 1 ? SessionRecord::Kind::Private : SessionRecord::Kind::Auto;
    switch (rows.Int(r, 2)) {
        case 1:
            s.state = SessionRecord::State::Live;
            break;
        case 2:
            s.state = SessionRecord::State::Over;
            break;
        // Any state other than 1 or 2 reads as Waiting, which is stored as 0.
        default:
            s.state = SessionRecord::State::Waiting;
    }
    s.pin = static_cast<int>(rows.Int(r, 3));
    s.creator = rows.Text(r, 4);
    s.goat_user = rows.Text(r, 5);
    s.tiger_user = rows.Text(r, 6);
    s.board = rows.Text(r, 7);
    s.turn = static_cast<int>(rows.Int(r, 8));
    s.created_at = rows.Int(r, 9);
    s.last_move_at = rows.Int(r, 10);
    s.winner = static_cast<int>(rows.Int(r, 11));
    s.reason = static_cast<int>(rows.Int(r, 12));
    s.goat_reported = rows.Int(r, 13) != 0;
    s.tiger_reported = rows.Int(r, 14) != 0;
    s.wish = static_cast<int>(rows.Int(r, 15));
    return s;
}

// Stores the enumerator's own value, while ReadSession and the SQL texts use plain numbers.
// Private therefore has to be 1 and Auto 0; renumbering the enum would change the meaning of rows
// already stored.
int64_t KindCode(const SessionRecord& s) {
    return static_cast<int64_t>(s.kind);
}
// The same bond holds for states: Waiting is 0, Live 1 and Over 2 in the SQL conditions and in
// ReadSession.
int64_t StateCode(const SessionRecord& s) {
    return static_cast<int64_t>(s.state);
}

void InsertSession(Connection& c, const SessionRecord& s) {
    c.Exec(kInsertSession, {Text(s.id), KindCode(s), StateCode(s), int64_t{s.pin}, Text(s.creator),
                            Text(s.goat_user), Text(s.tiger_user), Text(s.board), int64_t{s.turn},
                            s.created_at, s.last_move_at, int64_t{s.winner}, int64_t{s.reason},
                            int64_t{s.goat_reported}, int64_t{s.tiger_reported}, int64_t{s.wish}});
}

// Both callers run this before their first write, so a wrong receiver stops the change while the
// tables are still untouched. The players are those of the stored session, not of a changed copy.
void CheckReceivers(const SessionRecord& s, const std::vector<EventRecord>& events) {
    for (const EventRecord& e : events) {
        // In a waiting room both player fields are blank, so an event without a receiver would
        // equal them. The separate test for an empty id rejects it.
        if (e.user_id.empty() || (e.user_id != s.goat_user && e.user_id != s.tiger_user)) {
            throw std::invalid_argument("an event for a user who does not play the match");
        }
    }
}

// The caller holds the session's row until commit, so the numbers of one receiver cannot race.
void InsertEvents(Connection& c, const std::string& session_id, std::vector<EventRecord>& events) {
    for (EventRecord& e : events) {
        e.session_id = session_id;
        // The session and user are bound twice, once as values to store and once to find the
        // receiver's highest number. An aggregate gives one row even when nothing matches, so the
        // first event gets 0 + 1 = 1 and, after events 1 to 4, the next gets 5. Several events for
        // one receiver are numbered in the order of the vector.
        const Rows numbered =
            c.Query(kInsertEvent, {Text(session_id), Text(e.user_id), Text(e.kind), Text(e.msg),
                                   int64_t{e.status}, e.at, Text(session_id), Text(e.user_id)});
        if (numbered.size() != 1) throw StoreError("an event was not stored");
        e.seq = numbered.Int(0, 0);
    }
}

// Compares exactly the columns that kWritePlay leaves out, apart from the id. A field missing here
// and in kWritePlay would be lost without notice whenever WriteSession takes the short path.
bool SameRoom(const SessionRecord& a, const SessionRecord& b) {
    return a.kind == b.kind && a.state == b.state && a.pin == b.pin && a.creator == b.creator &&
           a.goat_user == b.goat_user && a.tiger_user == b.tiger_user &&
           a.created_at == b.created_at && a.wish == b.wish;
}

// Together with SameRoom this covers the fifteen columns besides the id. A new column belongs in
// one of the two, otherwise a change to it alone would not be written.
bool SameRecord(const SessionRecord& a, const SessionRecord& b) {
    return SameRoom(a, b) && a.board == b.board && a.turn == b.turn &&
           a.last_move_at == b.last_move_at && a.winner == b.winner && a.reason == b.reason &&
           a.goat_reported == b.goat_reported && a.tiger_reported == b.tiger_reported;
}

void WriteSession(Connection& c, const SessionRecord& before, const SessionRecord& s) {
    // An ordinary move takes this path. A move that also ends the match changes the state, so it
    // goes through the full update below.
    if (SameRoom(before, s)) {
        c.Exec(kWritePlay, {Text(s.board), int64_t{s.turn}, s.last_move_at, int64_t{s.winner},
                            int64_t{s.reason}, int64_t{s.goat_reported}, int64_t{s.tiger_reported},
                            Text(before.id)});
        return;
    }
    // The row is found by the id it had before. The id is not among the columns set, so a change
    // callback cannot rename a session.
    c.Exec(kWriteSession,
           {KindCode(s), StateCode(s), int64_t{s.pin}, Text(s.creator), Text(s.goat_user),
            Text(s.tiger_user), Text(s.board), int64_t{s.turn}, s.created_at, s.last_move_at,
            int64_t{s.winner}, int64_t{s.reason}, int64_t{s.goat_reported},
            int64_t{s.tiger_reported}, int64_t{s.wish}, Text(before.id)});
}

// Called before the transaction opens, so a bad argument costs no lock. The value must be valid
// even when the wishes end up deciding the side, because ArrivingSide may return it unchanged.
void CheckSide(int joiner_side) {
    if (joiner_side != 1 && joiner_side != 2) {
        throw std::invalid_argument("joiner_side must be 1 (goats) or 2 (tigers)");
    }
}

// The side the arriving player takes against a room: wishes that differ, or one alone, are
// granted; of two equal ones the waiting player's; with none, `coin`.
int ArrivingSide(int room_wish, int wish, int coin) {
    // Room 0 and arrival 2 gives 2; room 1 and arrival 2 also gives 2, and both get what they
    // asked for.
    if (wish != 0 && wish != room_wish) return wish;
    // Sides are 1 and 2, so 3 minus one is the other. With both wishing 1, the arriving player
    // gets 3 - 1 = 2 and the waiting one keeps 1; with room 2 and no wish on arrival the result is
    // 1.
    if (room_wish != 0) return 3 - room_wish;
    return coin;
}

// The waiting room becomes a match: the arriving player takes `joiner_side`, the creator the
// other side, and the goats' clock starts now.
SessionRecord StartMatch(const SessionRecord& room, const std::string& joiner, int joiner_side,
                         int64_t now) {
    // Everything not set below carries over from the room, including the board, the turn and the
    // code. JoinPrivate needs the code to stay in the row to recognise a match that has already
    // started.
    SessionRecord s = room;
    s.state = SessionRecord::State::Live;
    s.goat_user = joiner_side == 1 ? joiner : room.creator;
    s.tiger_user = joiner_side == 1 ? room.creator : joiner;
    s.last_move_at = now;
    return s;
}

// The caller's record supplies the id, board, turn, wish and times. What decides who owns the room
// and how it is found is overwritten here, so leftovers in the caller's record have no effect. The
// created_at taken over is what later expires the room.
SessionRecord NewRoom(const SessionRecord& fresh, SessionRecord::Kind kind, int pin,
                      const std::string& creator) {
    SessionRecord s = fresh;
    s.kind = kind;
    s.state = SessionRecord::State::Waiting;
    s.pin = pin;
    s.creator = creator;
    s.goat_user.clear();
    s.tiger_user.clear();
    return s;
}

// Nineteen digits are the length of the largest signed 64-bit number, so ids made from seq fit
// this form too. An empty id gives false, which is why CreateUser treats that case first.
bool IsDecimalId(const std::string& id) {
    return !id.empty() && id.size() <= 19 &&
           std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

// Single place where transactions begin and end. Writes go through db_->Write, reads hold a leased
// connection for the length of the call. ReadOne is for bodies with exactly one statement, since
// it may go without a surrounding BEGIN and COMMIT; several statements need Read. A body should
// hand its results over by return value, or reset what it captured at its start, so that running
// it again leaves nothing behind from an earlier run.
template <class Body>
auto SqlStore::Run(TxKind kind, Body&& body) {
    using Result = std::invoke_result_t<Body&, Connection&>;
    if (kind == TxKind::Write) {
        if constexpr (std::is_void_v<Result>) {
            db_->Write([&](Connection& c) { body(c); });
            return;
        } else {
            // The value is made inside the callback but returned outside it. The optional spares
            // Result a default constructor, and emplace replaces any value from an earlier run of
            // the body.
            std::optional<Result> result;
            db_->Write([&](Connection& c) { result.emplace(body(c)); });
            return std::move(*result);
        }
    }
    auto lease = db_->Acquire(kind);
    Connection& c = **lease;
    c.Begin(kind);
    try {
        if constexpr (std::is_void_v<Result>) {
            body(c);
            c.Commit();
        } else {
            // The result is built before the commit, so an exception while reading rows still ends
            // in the rollback below.
            Result result = body(c);
            c.Commit();
            return result;
        }
    } catch (...) {
        // The rollback comes before the exception travels on, so the connection does not go back
        // with a transaction open.
        c.Rollback();
        throw;
    }
}

// Brings the database from its recorded version to the newest one and may be called at each start.
// The number of steps is the newest version, so steps have to be in order and the step at index i
// must record version i + 1. With three steps and a database at version 1, the passes apply index
// 1, then index 2, and the third pass finds 3 and stops.
void SqlStore::Migrate() {
    const auto steps = Migrations();
    const int64_t latest = static_cast<int64_t>(steps.size());
    // One step per transaction; each pass re-reads the version under the lock, so an instance
    // that waited behind another finds the work done. Bounded by the number of steps.
    for (int64_t pass = 0; pass <= latest; ++pass) {
        // A fresh database needs one pass for each step and one more to see that nothing is left,
        // hence the <= in the loop condition.
        const bool applied = Run(TxKind::Write, [&](Connection& c) {
            c.LockUntilCommit(kSchemaLock);
            c.ExecScript(kVersionTable, kVersionTable);
            const int64_t current = c.Query(kSchemaVersion, {}).Int(0, 0);
            // Running on would mean working with tables laid out by a newer program, so start-up
            // stops here before anything in them is changed.
            if (current > latest) {
                throw StoreError("the database schema (version " + std::to_string(current) +
                                 ") is newer than this program knows (" + std::to_string(latest) +
                                 ")");
            }
            if (current == latest) return false;
            const Migration& step = steps[static_cast<size_t>(current)];
            // A step without its own PostgreSQL text uses the SQLite text for both databases.
            c.ExecScript(step.sqlite, step.postgres != nullptr ? step.postgres : step.sqlite);
            // Recorded in the same transaction as the step itself. If either fails, neither stays,
            // and the next start tries the same step again.
            c.Exec(kRecordVersion,
                   {int64_t{step.version}, static_cast<int64_t>(std::time(nullptr))});
            return true;
        });
        if (!applied) return;
    }
}

// Stores a user under the caller's id or, when that is empty, under a generated one. Returns the
// record with its final id, or nullopt when a unique value such as the id is already taken.
std::optional<UserRecord> SqlStore::CreateUser(const UserRecord& user) {
    if (!user.id.empty() && !IsDecimalId(user.id)) {
        throw std::invalid_argument("a user id is up to 19 decimal digits");
    }
    return Run(TxKind::Write, [&](Connection& c) -> std::optional<UserRecord> {
        UserRecord stored = user;
        // A number is drawn even when the caller chose the id, because seq also settles ties on
        // the boards.
        int64_t seq = c.Query(kNextUserSeq, {}).Int(0, 0);
        if (stored.id.empty()) {
            stored.id = std::to_string(seq);
            // If seq 42 comes up but a caller has already chosen the id 42, the next number is
            // drawn and 43 is tried. A new seq is drawn along with the id, so the two agree for
            // generated users. The thousandth taken id in a row ends the attempt.
            for (int draw = 1; !c.Query(kUserIdTaken, {Text(stored.id)}).empty(); ++draw) {
                if (draw == kUserIdDraws) throw StoreError("no free user id");
                seq = c.Query(kNextUserSeq, {}).Int(0, 0);
                stored.id = std::to_string(seq);
            }
        }
        const int64_t inserted =
            c.Exec(kInsertUser,
                   {Text(stored.id), seq, EmailOrNull(stored.email), Text(stored.username),
                    Text(stored.avatar_code), Text(stored.password_hash), int64_t{stored.guest},
                    int64_t{stored.status}, stored.score, stored.created_at});
        if (inserted == 0) return std::nullopt;
        return stored;
    });
}

std::optional<UserRecord> SqlStore::FindUserById(const std::string& id) {
    return Run(TxKind::ReadOne, [&](Connection& c) -> std::optional<UserRecord> {
        const Rows rows = c.Query(kUserById, {Text(id)});
        if (rows.empty()) return std::nullopt;
        return ReadUser(rows, 0);
    });
}

std::optional<UserRecord> SqlStore::FindUserByEmail(const std::string& email) {
    // Users without an e-mail are stored with NULL, which equals nothing in SQL, so an empty
    // address can have no match and needs no query.
    if (email.empty()) return std::nullopt;
    return Run(TxKind::Read, [&](Connection& c) -> std::optional<UserRecord> {
        const Rows rows = c.Query(kUserByEmail, {Text(email)});
        if (rows.empty()) return std::nullopt;
        return ReadUser(rows, 0);
    });
}

// Turns a guest into a full account in place: the id, the score and the tokens stay as they are.
// False covers an empty or taken address, an unknown id and an account that is no longer a guest.
bool SqlStore::UpgradeGuest(const std::string& guest_id, const std::string& email,
                            const std::string& username, const std::string& password_hash) {
    if (email.empty()) return false;
    // The handler stands outside Run because a unique violation ends the transaction; it can only
    // be answered once that transaction is over.
    try {
        return Run(TxKind::Write, [&](Connection& c) {
            if (!c.Query(kEmailTakenByOther, {Text(email), Text(guest_id)}).empty()) return false;
            return c.Exec(kUpgradeGuest,
                          {Text(email), Text(username), Text(password_hash), Text(guest_id)}) == 1;
        });
    } catch (const sql::UniqueViolation&) {
        // Another instance registered the address between the check and the update.
        return false;
    }
}

bool SqlStore::UpdateProfile(const std::string& id, const std::string& username,
                             const std::string& avatar_code) {
    return Run(TxKind::Write, [&](Connection& c) {
        return c.Exec(kUpdateProfile, {Text(username), Text(avatar_code), Text(id)}) == 1;
    });
}

// Changes the hash and nothing else. Existing tokens keep working until DropTokens or
// ReplaceTokens is called.
bool SqlStore::SetPassword(const std::string& id, const std::string& password_hash) {
    return Run(TxKind::Write, [&](Connection& c) {
        return c.Exec(kSetPassword, {Text(password_hash), Text(id)}) == 1;
    });
}

bool SqlStore::DeleteUser(const std::string& id) {
    return Run(TxKind::Write, [&](Connection& c) {
        // The address is read first because mail is stored by address, not by user id, and could
        // no longer be found once the account row is gone.
        const Rows rows = c.Query(kUserEmail, {Text(id)});
        if (rows.empty()) return false;
        // Rooms before the account: the same order as a session update, which holds its
        // session and then credits the players.
        c.Exec(kDeleteWaitingRooms, {Text(id)});
        c.Exec(kDeleteTokens, {Text(id)});
        c.Exec(kDeletePresence, {Text(id)});
        c.Exec(kDeleteResets, {Text(id)});
        c.Exec(kDeleteResults, {Text(id)});
        c.Exec(kDeleteKeptAnswers, {Text(id)});
        // A guest's e-mail is NULL, and then there is no address to delete mail for.
        if (!rows.Null(0, 0)) c.Exec(kDeleteMail, {Text(rows.Text(0, 0))});
        c.Exec(kDeleteUser, {Text(id)});
        return true;
    });
}

void SqlStore::AddToken(const std::string& user_id, const std::string& token_hash,
                        int64_t created_at) {
    Run(TxKind::Write, [&](Connection& c) {
        // The last use starts out as the creation time, so a new token is not taken for an idle
        // one on its first request.
        c.Exec(kAddToken, {Text(token_hash), Text(user_id), created_at, created_at});
    });
}

// A plain lookup: unlike UseToken it neither checks how long the token has been idle nor records a
// use.
std::optional<std::string> SqlStore::UserForToken(const std::string& token_hash) {
    return Run(TxKind::ReadOne, [&](Connection& c) -> std::optional<std::string> {
        const Rows rows = c.Query(kUserForToken, {Text(token_hash)});
        if (rows.empty()) return std::nullopt;
        return rows.Text(0, 0);
    });
}

// Finds the user behind a token, drops the token if it was idle too long and otherwise notes the
// use at most about once a day. The stored time may lag behind the last real use by up to a day,
// so the idle limit is that much less exact.
std::optional<std::string> SqlStore::UseToken(const std::string& token_hash, int64_t now,
                                              int64_t max_idle) {
    // Uses are recorded to the day: a request seldom writes, and the expiry is in months.
    constexpr int64_t kUseResolution = 24 * 60 * 60;
    // One statement: on PostgreSQL no BEGIN and COMMIT around it, two round trips fewer on
    // every request that checks a player's credentials.
    const auto seen =
        Run(TxKind::ReadOne, [&](Connection& c) -> std::optional<std::pair<std::string, int64_t>> {
            const Rows rows = c.Query(kTokenUse, {Text(token_hash)});
            if (rows.empty()) return std::nullopt;
            return std::pair{rows.Text(0, 0), rows.Int(0, 1)};
        });
    if (!seen) return std::nullopt;
    // This test has to come before the one below, or an expired token would be renewed instead of
    // dropped. With now at 1000000 and max_idle at 600000, a last use at 400000 or earlier ends
    // the token.
    if (seen->second <= now - max_idle) {
        Run(TxKind::Write, [&](Connection& c) { c.Exec(kDropToken, {Text(token_hash)}); });
        return std::nullopt;
    }
    // With now at 1000000 the bound is 913600: a last use at or before it is brought up to now,
    // and a later one costs no write.
    if (seen->second <= now - kUseResolution) {
        Run(TxKind::Write, [&](Connection& c) { c.Exec(kTouchToken, {now, Text(token_hash)}); });
    }
    return seen->first;
}

// Deletes replaced tokens along with current ones, so WasReplaced no longer recognises them
// afterwards.
void SqlStore::DropTokens(const std::string& user_id) {
    Run(TxKind::Write, [&](Connection& c) { c.Exec(kDeleteTokens, {Text(user_id)}); });
}

// Leaves kept_hash as the user's only current token and returns how many others were replaced by
// this call. If kept_hash belongs to none of the user's tokens, all current ones are replaced.
int64_t SqlStore::ReplaceTokens(const std::string& user_id, const std::string& kept_hash,
                                int64_t now, int64_t keep) {
    return Run(TxKind::Write, [&](Connection& c) {
        // Rows replaced at least `keep` seconds ago are removed first. The rows marked by the next
        // statement carry the time now and stay for WasReplaced to find.
        c.Exec(kForgetReplaced, {Text(user_id), now - keep});
        return c.Exec(kReplaceTokens, {now, Text(user_id), Text(kept_hash)});
    });
}

bool SqlStore::WasReplaced(const std::string& token_hash) {
    return Run(TxKind::ReadOne,
               [&](Connection& c) { return !c.Query(kTokenReplaced, {Text(token_hash)}).empty(); });
}

void SqlStore::AddReset(const std::string& token_hash, const std::string& user_id,
                        int64_t expires_at) {
    Run(TxKind::Write, [&](Connection& c) {
        c.Exec(kAddReset, {Text(token_hash), Text(user_id), expires_at});
    });
}

// Spends a reset and returns its user, or nullopt if it is unknown, used or expired. The password
// is not changed here; the caller does that with the returned id.
std::optional<std::string> SqlStore::UseReset(const std::string& token_hash, int64_t now) {
    return Run(TxKind::Write, [&](Connection& c) -> std::optional<std::string> {
        const Rows rows = c.Query(kUseReset, {Text(token_hash), now});
        if (rows.empty()) return std::nullopt;
        // One link changes the password; every older one ends with it.
        c.Exec(kEndOtherResets, {Text(rows.Text(0, 0))});
        return rows.Text(0, 0);
    });
}

void SqlStore::AddOutbox(const std::string& to, const std::string& text, int64_t at) {
    Run(TxKind::Write, [&](Connection& c) { c.Exec(kAddMail, {Text(to), Text(text), at}); });
}

std::vector<std::string> SqlStore::Outbox(const std::string& to) {
    return Run(TxKind::Read, [&](Connection& c) {
        const Rows rows = c.Query(kMailTo, {Text(to)});
        std::vector<std::string> texts;
        texts.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            texts.push_back(rows.Text(r, 0));
        return texts;
    });
}

// Notes a connection coming or going and returns true only if the player's state flipped. Example:
// link A comes online, then B; A's late offline report is ignored because B is stored, and only
// B's own report returns true.
bool SqlStore::SetPresence(const std::string& user_id, const std::string& link, bool online,
                           int64_t now) {
    return Run(TxKind::Write, [&](Connection& c) {
        const Rows known = c.Query(kPresenceOf, {Text(user_id)});
        const bool noted = !known.empty();
        // A player without a row counts as present, as in the room queries. The first online
        // report is thus stored but returns false, while a first offline report returns true.
        const bool wasThere = !noted || known.Int(0, 1) != 0;
        if (!online && noted && known.Text(0, 0) != link) return false;  // a late will
        if (!online && !wasThere) return false;
        // An online report is written even when nothing flips, because the link may be new and
        // later offline reports are compared with it.
        c.Exec(kSetPresence, {Text(user_id), Text(link), int64_t{online}, now});
        return online != wasThere;
    });
}

std::vector<std::string> SqlStore::LiveSessionsOf(const std::string& user_id) {
    return Run(TxKind::Read, [&](Connection& c) {
        const Rows rows = c.Query(kLiveSessionsOf, {Text(user_id), Text(user_id)});
        std::vector<std::string> ids;
        for (size_t r = 0; r < rows.size(); ++r)
            ids.push_back(rows.Text(r, 0));
        // UNION promises no order. Sorting gives the same sequence for the same set of sessions.
        std::sort(ids.begin(), ids.end());
        return ids;
    });
}

// Finds the caller an opponent or leaves a waiting room behind; the flag in the outcome tells
// whether a match started. The order is expiry, own room, another player's room, new room, all
// under the rooms lock. joiner_side decides only when neither player has a wish.
MatchOutcome SqlStore::AutoMatch(const std::string& user_id, const SessionRecord& fresh,
                                 int64_t now, int64_t ttl, int joiner_side) {
    CheckSide(joiner_side);
    const int wish = fresh.wish;
    if (wish < 0 || wish > 2) throw std::invalid_argument("a wish is 0 (none), 1 or 2");
    return Run(TxKind::Write, [&](Connection& c) {
        c.LockUntilCommit(kRoomsLock);
        // Comes first so that neither the caller's own old room nor another player's can be picked
        // after its time.
        c.Exec(kExpireAuto, {now - ttl});
        // Asking again returns the room already waiting instead of opening a second one. Only the
        // wish is brought up to date; created_at stays, so repeated requests do not prolong the
        // room's life.
        if (const Rows own = c.Query(kOwnAutoRoom, {Text(user_id)}); !own.empty()) {
            const SessionRecord room = ReadSession(own, 0);
            SessionRecord asked = room;
            asked.wish = wish;
            if (!SameRoom(room, asked)) WriteSession(c, room, asked);
            return MatchOutcome{false, asked};
        }
        Rows other;
        // A wish for 1 looks first for a room wishing 2, even if other rooms are older. Only if
        // there is none does the next line take the oldest room of any wish, where ArrivingSide
        // settles the sides.
        if (wish != 0) other = c.Query(kOldestWishingAutoRoom, {Text(user_id), int64_t{3 - wish}});
        if (other.empty()) other = c.Query(kOldestOtherAutoRoom, {Text(user_id)});
        if (!other.empty()) {
            const SessionRecord room = ReadSession(other, 0);
            const SessionRecord match =
                StartMatch(room, user_id, ArrivingSide(room.wish, wish, joiner_side), now);
            WriteSession(c, room, match);
            return MatchOutcome{true, match};
        }
        const SessionRecord room = NewRoom(fresh, SessionRecord::Kind::Auto, 0, user_id);
        InsertSession(c, room);
        return MatchOutcome{false, room};
    });
}

// Opens a private room under a free code, or returns nullopt when no draw gives one. A draw
// outside the range and a draw of a taken code both use up one of the attempts.
std::optional<SessionRecord> SqlStore::CreatePrivate(const std::string& user_id,
                                                     const SessionRecord& fresh,
                                                     const std::function<int()>& draw_pin,
                                                     int64_t now, int64_t ttl) {
    return Run(TxKind::Write, [&](Connection& c) -> std::optional<SessionRecord> {
        c.LockUntilCommit(kRoomsLock);
        c.Exec(kExpirePrivate, {now - ttl});
        // Done before the draws, so a creator has at most one open private room and the code of
        // the old one is free again.
        c.Exec(kCloseOwnPrivateRooms, {Text(user_id)});
        for (int draw = 0; draw < kPinDraws; ++draw) {
            const int pin = draw_pin();
            // Only four-digit codes: the join form takes exactly four characters.
            if (pin < kLowestPin || pin > kHighestPin) continue;
            // The rooms lock keeps this answer true until the insert: no other call can take the
            // same code in between.
            if (!c.Query(kPinTaken, {int64_t{pin}}).empty()) continue;
            const SessionRecord room = NewRoom(fresh, SessionRecord::Kind::Private, pin, user_id);
            InsertSession(c, room);
            return room;
        }
        return std::nullopt;
    });
}

// Starts the match behind a code, or tells why not. An unknown or expired code, a match already
// started, the caller's own room and an absent creator are told apart in that order, with the
// started match and the own room sharing one status.
JoinOutcome SqlStore::JoinPrivate(const std::string& user_id, int pin, int64_t now, int64_t ttl,
                                  int joiner_side) {
    CheckSide(joiner_side);
    return Run(TxKind::Write, [&](Connection& c) {
        c.LockUntilCommit(kRoomsLock);
        c.Exec(kExpirePrivate, {now - ttl});
        const Rows open = c.Query(kOpenPrivateByPin, {int64_t{pin}});
        if (open.empty()) {
            // Looks back no further than ttl from now, the same span for which a waiting room is
            // kept.
            const bool started = !c.Query(kStartedPrivateByPin, {int64_t{pin}, now - ttl}).empty();
            return JoinOutcome{started ? JoinStatus::NotJoinable : JoinStatus::UnknownCode, {}};
        }
        const SessionRecord room = ReadSession(open, 0);
        if (room.creator == user_id) return JoinOutcome{JoinStatus::NotJoinable, {}};
        // The room is left open in this case, so the same code works once the creator is back, as
        // long as it has not expired.
        if (!c.Query(kCreatorAway, {Text(room.creator)}).empty()) {
            return JoinOutcome{JoinStatus::CreatorAway, {}};
        }
        const SessionRecord match = StartMatch(room, user_id, joiner_side, now);
        WriteSession(c, room, match);
        return JoinOutcome{JoinStatus::Joined, match};
    });
}

// True only if this call removed the room. A room that has become a match, belongs to someone else
// or is gone matches no row, because owner and state are tested in the DELETE itself.
bool SqlStore::EndWaiting(const std::string& user_id, const std::string& session_id) {
    return Run(TxKind::Write, [&](Connection& c) {
        return c.Exec(kEndWaiting, {Text(session_id), Text(user_id)}) == 1;
    });
}

std::optional<SessionRecord> SqlStore::FindSession(const std::string& id) {
    return Run(TxKind::ReadOne, [&](Connection& c) -> std::optional<SessionRecord> {
        const Rows rows = c.Query(kSessionById, {Text(id)});
        if (rows.empty()) return std::nullopt;
        return ReadSession(rows, 0);
    });
}

bool SqlStore::UpdateSession(const std::string& id, const SessionChange& change) {
    std::vector<EventRecord> none;
    // The adapter hides the event list from the callback, so this path stores no events and the
    // vector passed as `none` comes back empty.
    return UpdateSessionWithEvents(
        id,
        [&change](SessionRecord& s, std::vector<ResultRecord>& credit, std::vector<EventRecord>&) {
            return change(s, credit);
        },
        none);
}

bool SqlStore::UpdateSessionWithEvents(const std::string& id, const SessionEventChange& change,
                                       std::vector<EventRecord>& stored) {
    bool repeated = false;
    return ChangeSession(id, nullptr, change, nullptr, stored, repeated);
}

// Runs a change at most once for a request key. On a repeat it returns false with `repeated` set,
// and the first answer can be fetched with KeptAnswer; false without `repeated` means that the
// session is unknown or the callback declined.
bool SqlStore::UpdateSessionOnce(const std::string& id, const RequestKey& key,
                                 const SessionEventChange& change, const KeptAnswerText& answer,
                                 std::vector<EventRecord>& stored, bool& repeated) {
    try {
        return ChangeSession(id, &key, change, &answer, stored, repeated);
    } catch (const sql::UniqueViolation&) {
        // The same key committed by another request between the look and the write.
        stored.clear();
        repeated = true;
        return false;
    }
}

// Common path of the session updates. It locks the row, looks for the key, lets the callback work
// on a copy, then writes the record, the events, the points and the key in one transaction. If the
// callback returns false, none of these is written, not even the key, so the same request may be
// tried again.
bool SqlStore::ChangeSession(const std::string& id, const RequestKey* key,
                             const SessionEventChange& change, const KeptAnswerText* answer,
                             std::vector<EventRecord>& stored, bool& repeated) {
    stored.clear();
    repeated = false;
    std::vector<EventRecord> events;
    const bool written = Run(TxKind::Write, [&](Connection& c) {
        // Captured state is reset inside the body, so events gathered by an interrupted run do not
        // appear twice when it runs again.
        events.clear();
        repeated = false;
        const Rows rows = c.Query(kSessionForUpdate, {Text(id)});
        // Looked at under the session's lock, so a repeat of a request on this session waits
        // for the first and then finds its key.
        if (key && !c.Query(kKeptAnswer, {Text(key->user_id), Text(key->key)}).empty()) {
            repeated = true;
            return false;
        }
        // Tested after the key, so a repeat is still recognised when its session has been deleted
        // in the meantime.
        if (rows.empty()) return false;
        const SessionRecord before = ReadSession(rows, 0);
        SessionRecord session = before;
        std::vector<ResultRecord> credit;
        if (!change(session, credit, events)) return false;
        CheckReceivers(before, events);
        // A callback may produce only events or points; the session row is then left unwritten
        // while the rest is stored.
        if (!SameRecord(before, session)) WriteSession(c, before, session);
        InsertEvents(c, before.id, events);
        // Players' rows are locked in one order everywhere, so two matches crediting the same
        // players cannot deadlock.
        std::stable_sort(
            credit.begin(), credit.end(),
            [](const ResultRecord& a, const ResultRecord& b) { return a.user_id < b.user_id; });
        for (const ResultRecord& result : credit) {
            // A credit with a cap key counts towards a daily limit held in the same table that
            // CountEvent uses, so the two share one space of names.
            if (!result.cap_key.empty()) {
                constexpr int64_t kCapWindow = 24 * 60 * 60;
                const int64_t ended = result.at - kCapWindow;
                const Rows counted = c.Query(
                    kCountEvent, {Text(result.cap_key), result.at, result.at, ended, ended});
                // With a cap of 3, the first three credits of a window are paid and the fourth is
                // skipped, score and result row alike. The window begins with its first credit,
                // and skipped credits are counted too.
                if (counted.Int(0, 0) > result.cap) continue;
            }
            // A player who deleted the account meanwhile earns nothing, and the match goes on.
            if (c.Exec(kCreditScore, {result.points, Text(result.user_id)}) == 0) continue;
            // Written only after the score was raised, so the total in users and the rows summed
            // for the timed boards grow by the same points.
            c.Exec(kInsertResult,
                   {Text(result.user_id), Text(before.id), result.points, result.at});
        }
        if (key) {
            // Called after the callback has run and its effects are written, so the text can
            // describe the outcome. It runs inside the transaction and should be quick.
            const std::string kept = answer != nullptr && *answer ? (*answer)() : std::string();
            // The key is committed with the change it stands for: a failure undoes both, and
            // success means that a repeat finds it.
            c.Exec(kKeepKey, {Text(key->user_id), Text(key->key), Text(kept), key->at});
            // Old keys are cleared by ordinary requests, but not by each one. After a clearing at
            // 1000, the next happens with the first key stamped 1060 or later. The mark lives in
            // this object, so each instance keeps its own pace.
            if (key->keep > 0 && key->at >= keys_forgotten_until_.load()) {
                constexpr int64_t kForgetEvery = 60;
                keys_forgotten_until_ = key->at + kForgetEvery;
                c.Exec(kForgetAnswers, {key->at - key->keep});
            }
        }
        return true;
    });
    // Handed over only after Run has returned. If it throws, the caller's vector stays empty and
    // no event that was not stored is announced.
    if (written) stored = std::move(events);
    return written;
}

// nullopt means that the key is not kept, either because it was never used or because it was
// cleared since. A key kept without an answer still gives a value.
std::optional<std::string> SqlStore::KeptAnswer(const std::string& user_id,
                                                const std::string& key) {
    return Run(TxKind::ReadOne, [&](Connection& c) -> std::optional<std::string> {
        const Rows rows = c.Query(kKeptAnswer, {Text(user_id), Text(key)});
        if (rows.empty()) return std::nullopt;
        return rows.Text(0, 0);
    });
}

// Stores an answer outside a session change, or fills in one for a key that ChangeSession kept
// without it. The age limit is the `keep` argument; key.keep is not read here.
void SqlStore::KeepAnswer(const RequestKey& key, const std::string& answer, int64_t keep) {
    Run(TxKind::Write, [&](Connection& c) {
        c.Exec(kForgetAnswers, {key.at - keep});
        c.Exec(kKeepAnswer, {Text(key.user_id), Text(key.key), Text(answer), key.at});
    });
}

// Changes the rematch offer of a match while holding that match's row, so two players answering at
// once take turns. The callback may edit the offer, add events and supply a new session; returning
// false drops all of it. The old session is only read.
bool SqlStore::UpdateRematch(const std::string& session_id, const RematchChange& change,
                             std::vector<EventRecord>& stored) {
    stored.clear();
    std::vector<EventRecord> events;
    const bool written = Run(TxKind::Write, [&](Connection& c) {
        events.clear();
        const Rows rows = c.Query(kSessionForUpdate, {Text(session_id)});
        if (rows.empty()) return false;
        const SessionRecord session = ReadSession(rows, 0);
        // Without a stored offer the callback gets a default record and has to fill it, since the
        // whole record is written back.
        RematchRecord offer;
        if (const Rows found = c.Query(kRematchOf, {Text(session_id)}); !found.empty()) {
            offer = {found.Text(0, 0), found.Int(0, 1), found.Int(0, 2) != 0, found.Text(0, 3)};
        }
        std::optional<SessionRecord> start;
        if (!change(session, offer, events, start)) return false;
        CheckReceivers(session, events);
        c.Exec(kPutRematch, {Text(session_id), Text(offer.from_user), offer.at,
                             int64_t{offer.answered}, Text(offer.new_session)});
        // Inserted exactly as the callback built it, with none of the resets NewRoom makes, in the
        // same transaction as the offer that names it.
        if (start) InsertSession(c, *start);
        // The events are numbered in the old session, where the players are still reading.
        InsertEvents(c, session.id, events);
        return true;
    });
    if (written) stored = std::move(events);
    return written;
}

std::vector<EventRecord> SqlStore::EventsSince(const std::string& session_id,
                                               const std::string& user_id, int64_t after,
                                               int limit) {
    // A negative LIMIT means no limit in SQLite and is an error in PostgreSQL, so such values do
    // not reach the query.
    if (limit <= 0) return {};
    return Run(TxKind::Read, [&](Connection& c) {
        const Rows rows =
            c.Query(kEventsSince, {Text(session_id), Text(user_id), after, int64_t{limit}});
        std::vector<EventRecord> events;
        events.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            events.push_back({session_id, user_id, rows.Int(r, 0), rows.Text(r, 1), rows.Text(r, 2),
                              static_cast<int>(rows.Int(r, 3)), rows.Int(r, 4)});
        }
        return events;
    });
}

void SqlStore::AddDueLook(const DueLook& look) {
    Run(TxKind::Write, [&](Connection& c) {
        c.Exec(kAddDueLook, {Text(look.session_id), Text(look.user_id), int64_t{look.won},
                             int64_t{look.reason}, int64_t{look.looks}, look.due_at});
    });
}

// Hands out due looks, earliest first, without deleting them. Each is pushed back to now + lease:
// taken at 1000 with a lease of 60, it comes up again from 1060 unless DropDueLook or AddDueLook
// deals with it first. A taker that stops halfway therefore loses no look.
std::vector<DueLook> SqlStore::TakeDueLooks(int64_t now, int64_t lease, int limit) {
    if (limit <= 0) return {};
    return Run(TxKind::Write, [&](Connection& c) {
        const Rows rows = c.Query(kDueLooks, {now, int64_t{limit}});
        std::vector<DueLook> looks;
        looks.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            // The record keeps the due time from before the lease, and the looks count that
            // DropDueLook will compare.
            looks.push_back({rows.Text(r, 0), rows.Text(r, 1), rows.Int(r, 2) != 0,
                             static_cast<int>(rows.Int(r, 3)), static_cast<int>(rows.Int(r, 4)),
                             rows.Int(r, 5)});
            c.Exec(kLeaseDueLook,
                   {now + lease, Text(looks.back().session_id), Text(looks.back().user_id)});
        }
        return looks;
    });
}

// Call it with the record as taken. If AddDueLook has meanwhile stored the same pair with another
// looks count, nothing is deleted and the newer look stays.
void SqlStore::DropDueLook(const DueLook& look) {
    Run(TxKind::Write, [&](Connection& c) {
        c.Exec(kDropDueLook, {Text(look.session_id), Text(look.user_id), int64_t{look.looks}});
    });
}

int64_t SqlStore::CountDueLooks() {
    return Run(TxKind::Read, [&](Connection& c) { return c.Query(kCountDueLooks, {}).Int(0, 0); });
}

// Adds one event to a counter and returns its state afterwards. The window is fixed by its first
// event and does not slide: with a window of 60, events at 100 and 130 give 1 and 2, and one at
// 170 finds the start 100 at or below 110 and begins again at 1.
EventCount SqlStore::CountEvent(const std::string& key, int64_t now, int64_t window) {
    // Counters a day old are dropped as new events come, so the table holds about a day.
    constexpr int64_t kKeptSeconds = 24 * 60 * 60;
    return Run(TxKind::Write, [&](Connection& c) {
        // The longer of the two spans is used, so a window of more than a day is not cut short by
        // the clearing.
        c.Exec(kPruneCounters, {now - std::max(window, kKeptSeconds)});
        const int64_t ended = now - window;
        // The time goes in twice, as first and last event of a new row, and the end bound twice,
        // once for each CASE.
        const Rows rows = c.Query(kCountEvent, {Text(key), now, now, ended, ended});
        return EventCount{rows.Int(0, 0), rows.Int(0, 1), rows.Int(0, 2)};
    });
}

// Reads without counting. After the window has ended the result is a default EventCount, although
// the row may still be there.
EventCount SqlStore::ReadCounter(const std::string& key, int64_t now, int64_t window) {
    return Run(TxKind::Read, [&](Connection& c) {
        const Rows rows = c.Query(kReadCounter, {Text(key), now - window});
        if (rows.empty()) return EventCount{};
        return EventCount{rows.Int(0, 0), rows.Int(0, 1), rows.Int(0, 2)};
    });
}

void SqlStore::ResetCounter(const std::string& key) {
    Run(TxKind::Write, [&](Connection& c) { c.Exec(kResetCounter, {Text(key)}); });
}

// A start time of 0 or less means all time and reads the running totals in users; a later one adds
// up the rows in results. Users without positive points appear on neither board.
std::vector<RankRow> SqlStore::Leaderboard(int64_t since, int limit) {
    if (limit <= 0) return {};
    return Run(TxKind::Read, [&](Connection& c) {
        const Rows rows = since <= 0 ? c.Query(kBoardAllTime, {int64_t{limit}})
                                     : c.Query(kBoardSince, {since, int64_t{limit}});
        std::vector<RankRow> board;
        board.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            board.push_back({rows.Text(r, 0), rows.Text(r, 1), rows.Text(r, 2), rows.Int(r, 3)});
        }
        return board;
    });
}

// Returns rank and points. The rank is one more than the number of users ahead, with ties settled
// as on the boards: at 50 points and seq 7, against 80, 50 with seq 3 and 50 with seq 9, two are
// ahead and the rank is 3.
std::pair<int64_t, int64_t> SqlStore::RankOf(const std::string& user_id, int64_t since) {
    return Run(TxKind::Read, [&](Connection& c) -> std::pair<int64_t, int64_t> {
        const Rows own = since <= 0 ? c.Query(kOwnAllTime, {Text(user_id)})
                                    : c.Query(kOwnSince, {since, Text(user_id)});
        if (own.empty()) return {0, 0};
        const int64_t points = own.Int(0, 0);
        const int64_t seq = own.Int(0, 1);
        // Rank 0 stands for unranked. The boards leave such users out too, so no rank is given for
        // a place that is not shown.
        if (points <= 0) return {0, points};
        const Rows ahead = since <= 0 ? c.Query(kAheadAllTime, {points, points, seq})
                                      : c.Query(kAheadSince, {since, points, points, seq});
        return {ahead.Int(0, 0) + 1, points};
    });
}

}  // namespace server

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// One account. Guests have no e-mail and no password.
struct UserRecord {
    std::string id;  // decimal digits only: it is also the name part of the broker topic
    std::string email;
    std::string username;
    std::string avatar_code = "dk0";
    std::string password_hash;  // Argon2id string, empty for a guest
    bool guest = false;
    int status = 0;
    int64_t score = 0;  // all-time points
    int64_t created_at = 0;
};

// A waiting room or a match. The board is the relay's own serialisation; the store keeps it as
// text and never reads it.
struct SessionRecord {
    enum class Kind { Auto = 0, Private = 1 };
    enum class State { Waiting = 0, Live = 1, Over = 2 };

    std::string id;
    Kind kind = Kind::Auto;
    State state = State::Waiting;
    int pin = 0;            // private games: the four-digit code, 0 for automatic matches
    std::string creator;    // the player who opened the room
    std::string goat_user;  // set when the match starts
    std::string tiger_user;
    std::string board;  // the service's position, as the relay writes it
    int turn = 1;       // side to move: 1 goats, 2 tigers
    int64_t created_at = 0;
    int64_t last_move_at = 0;  // when the side on turn got the move
    int winner = 0;            // 0 while undecided, else the winning side
    int reason = -1;           // game-over reason of the decided result
    // Reports already answered, so a repeated report credits nothing.
    bool goat_reported = false;
    bool tiger_reported = false;
    int wish = 0;  // automatic rooms: the side the creator wished for, 0 none, 1 goats, 2 tigers
};

// Points earned by one player in one decided match; leaderboards sum these.
struct ResultRecord {
    std::string user_id;
    int64_t points = 0;
    int64_t at = 0;
    // When set: the result is counted under this event counter (a window of a day), and
    // credited only while the count, this one included, is at most `cap`.
    std::string cap_key = {};
    int64_t cap = 0;
};

// One message of a match for one of its players. Each player's messages of a match are numbered
// 1, 2, 3 ... in the order their changes committed, so a player who missed some can ask for
// those after the last number it has.
struct EventRecord {
    std::string session_id;
    std::string user_id;  // the receiver
    int64_t seq = 0;      // assigned by the store
    std::string kind;     // the message kind's name
    std::string msg;
    int status = 0;
    int64_t at = 0;
};

// A request the client may send again, under the same key of its choosing, when no answer
// reached it.
struct RequestKey {
    std::string user_id;
    std::string key;
    int64_t at = 0;  // when the request came
    // Seconds a key is kept: keys kept this long before `at` are forgotten now and then as
    // keys are kept under UpdateSessionOnce (0: never there).
    int64_t keep = 0;
};

// The offer of a new match, sides swapped, after a match has ended; one per match.
struct RematchRecord {
    std::string from_user;    // who offered; empty while none was made
    int64_t at = 0;           // when it was offered
    bool answered = false;    // accepted, declined or withdrawn
    std::string new_session;  // the match an acceptance started
};

struct RankRow {
    std::string user_id;
    std::string username;
    std::string avatar_code;
    int64_t points = 0;
};

// Recent events under one key (sign-in failures, accounts made from an address, wrong game
// codes), shared by every instance on the database.
struct EventCount {
    int64_t count = 0;     // events in the window, 0 when there is none
    int64_t first_at = 0;  // the window's first event
    int64_t last_at = 0;   // its latest
};

// A second look at a player's early time-out report: due once the turn has run out on the
// service's clock. One per player and session.
struct DueLook {
    std::string session_id;
    std::string user_id;
    bool won = false;  // the report: "WON_" or "LOS_" and its reason
    int reason = 0;
    int looks = 0;  // looks taken so far
    int64_t due_at = 0;
};

struct MatchOutcome {
    bool matched = false;  // false: the player waits in `session`
    SessionRecord session;
};

enum class JoinStatus { Joined, UnknownCode, NotJoinable, CreatorAway };
struct JoinOutcome {
    JoinStatus status = JoinStatus::UnknownCode;
    SessionRecord session;  // set when Joined
};

// The service's storage. Every operation is one transaction; a method that reads and then
// writes holds what it read against other writers (other threads and other service
// instances on the same database) until it commits. Methods throw StoreError on a database
// failure; nothing partial is left behind. Texts are stored verbatim; PostgreSQL refuses a
// text with a NUL byte (StoreError) and indexed texts (e-mail, hashes, ids) over about 2 kB.
class Store {
  public:
    virtual ~Store() = default;

    // Creates or upgrades the schema to the current version; safe to run from several
    // instances at once.
    virtual void Migrate() = 0;

    // Accounts. An empty `id` is assigned by the store (decimal, never handed out again, even
    // after a deletion); a given one must be decimal digits (std::invalid_argument otherwise).
    // E-mails are unique without regard to case. Nothing when the e-mail or the id is taken.
    virtual std::optional<UserRecord> CreateUser(const UserRecord& user) = 0;
    virtual std::optional<UserRecord> FindUserById(const std::string& id) = 0;
    virtual std::optional<UserRecord> FindUserByEmail(const std::string& email) = 0;
    // A guest becomes registered and keeps its id, points and results. False when the guest is
    // gone, is no guest any more, or the e-mail is taken.
    virtual bool UpgradeGuest(const std::string& guest_id, const std::string& email,
                              const std::string& username, const std::string& password_hash) = 0;
    virtual bool UpdateProfile(const std::string& id, const std::string& username,
                               const std::string& avatar_code) = 0;
    virtual bool SetPassword(const std::string& id, const std::string& password_hash) = 0;
    // Removes the account with its tokens, presence, waiting rooms, resets, results, kept
    // answers and the mail to its address. Matches it played stay, for the other player.
    virtual bool DeleteUser(const std::string& id) = 0;

    // Access tokens, stored only as hashes.
    virtual void AddToken(const std::string& user_id, const std::string& token_hash,
                          int64_t created_at) = 0;
    virtual std::optional<std::string> UserForToken(const std::string& token_hash) = 0;
    // The token's user, when the token was last used less than `max_idle` seconds before
    // `now`; the use is recorded (to the day, so most uses write nothing). A token idle that
    // long answers nothing and is removed.
    virtual std::optional<std::string> UseToken(const std::string& token_hash, int64_t now,
                                                int64_t max_idle) = 0;
    virtual void DropTokens(const std::string& user_id) = 0;
    // A new sign-in ends the account's other sessions: every other live token of the user is
    // marked replaced at `now` (UseToken and UserForToken answer nothing for it any more) and
    // the number of them answered. Tokens replaced `keep` seconds or more before `now` are
    // removed in the same transaction.
    virtual int64_t ReplaceTokens(const std::string& user_id, const std::string& kept_hash,
                                  int64_t now, int64_t keep) = 0;
    // Whether the token was ended by a newer sign-in (and not removed since).
    virtual bool WasReplaced(const std::string& token_hash) = 0;

    // Password resets: the link's token is stored as a hash; using it works once, before it
    // expires, answers the account it belongs to and ends every other link of that account.
    virtual void AddReset(const std::string& token_hash, const std::string& user_id,
                          int64_t expires_at) = 0;
    virtual std::optional<std::string> UseReset(const std::string& token_hash, int64_t now) = 0;
    // Mail that would be sent; no mail leaves these machines.
    virtual void AddOutbox(const std::string& to, const std::string& text, int64_t at) = 0;
    virtual std::vector<std::string> Outbox(const std::string& to) = 0;

    // Presence: whether a player's broker connection is there, as the player's own notes and
    // the connections' last wills say it. A player never noted counts as there. A note comes
    // with the connection's `link`: a going of a connection other than the player's latest is
    // late (the player is back on a new one) and changes nothing; a coming always counts.
    // True when the player's presence changed: from there (or never noted) to away, or from
    // away to there.
    virtual bool SetPresence(const std::string& user_id, const std::string& link, bool online,
                             int64_t now) = 0;
    // The ids of the live matches the player plays in.
    virtual std::vector<std::string> LiveSessionsOf(const std::string& user_id) = 0;

    // Automatic matching: pairs the player with the oldest other waiting player, or queues it
    // in `fresh` (id, board, created_at and the player's wish filled in by the caller). A
    // player with a wish is paired first with the oldest player who wished for the other side,
    // and only when none waits with the oldest other. Sides: two wishes that differ, or one
    // wish alone, are granted; of two equal wishes the waiting player's is; without any the
    // arriving player takes `joiner_side` (1 or 2, else std::invalid_argument; a wish outside
    // 0..2 too). A player already waiting gets its own room back, wishing as it asks now (the
    // same account may ask again from another device). A room waits `ttl` seconds
    // from its creation; rooms past that are closed (removed) in the same transaction and never
    // paired, so a player who left without ending the wait is no opponent; nor is one whose
    // presence is away while it is. The match's clock starts at `now`.
    virtual MatchOutcome AutoMatch(const std::string& user_id, const SessionRecord& fresh,
                                   int64_t now, int64_t ttl, int joiner_side) = 0;
    // A private room under a four-digit code unique among open private rooms (rooms older than
    // `ttl` seconds free their code). The player's other open private rooms are closed
    // (removed) in the same transaction: one open private game per player. `draw_pin` proposes
    // codes; nothing when none is free after a bounded number of draws. A room is open for `ttl`
    // seconds from its creation; rooms past that are closed (removed) in the same transaction.
    // Draws outside 1000..9999 are not used, since a code must read as four digits.
    virtual std::optional<SessionRecord> CreatePrivate(const std::string& user_id,
                                                       const SessionRecord& fresh,
                                                       const std::function<int()>& draw_pin,
                                                       int64_t now, int64_t ttl) = 0;
    // Joined: the room becomes a match, the joiner on `joiner_side`, the clock started at
    // `now`. UnknownCode: no open room has the code (an expired room is unknown: it is closed).
    // NotJoinable: the player's own room, or a room with the code started within `ttl`.
    // CreatorAway: the room's creator is away (presence), so nobody is paired with it.
    virtual JoinOutcome JoinPrivate(const std::string& user_id, int pin, int64_t now, int64_t ttl,
                                    int joiner_side) = 0;
    // Closes (removes) the player's own waiting room; false when it is not waiting or not the
    // player's.
    virtual bool EndWaiting(const std::string& user_id, const std::string& session_id) = 0;

    virtual std::optional<SessionRecord> FindSession(const std::string& id) = 0;
    // Read-modify-write of one session. `change` sees the current record and may append
    // results to `credit`; when it returns true the record and the results are written, and
    // each result's points are added to its user's score, in the same transaction. False when
    // there is no such session or `change` returned false; when `change` throws, nothing is
    // written and the exception goes on to the caller. Credit for an account deleted meanwhile
    // is dropped and the rest commits. A result with a `cap_key` is counted (as CountEvent
    // with a window of a day, at its `at`) and dropped when the count is over its `cap`.
    using SessionChange = std::function<bool(SessionRecord&, std::vector<ResultRecord>& credit)>;
    virtual bool UpdateSession(const std::string& id, const SessionChange& change) = 0;
    // As UpdateSession, and the events `change` appends (receiver, kind, msg, status, at) are
    // stored in the same transaction, each given its receiver's next number in this session;
    // `stored` receives them numbered once the transaction has committed and is left empty
    // otherwise. A record left as it was is not written again. Events for a user who is not a
    // player of the session are std::invalid_argument (nothing written).
    using SessionEventChange = std::function<bool(SessionRecord&, std::vector<ResultRecord>& credit,
                                                  std::vector<EventRecord>& events)>;
    virtual bool UpdateSessionWithEvents(const std::string& id, const SessionEventChange& change,
                                         std::vector<EventRecord>& stored) = 0;
    // Requests sent again under the same key get the first answer and have no second effect.
    // UpdateSessionOnce is UpdateSessionWithEvents for a request under `key`: a key the player
    // used before runs nothing and sets `repeated` (also when the session is gone since);
    // otherwise, when the change is written, the key is kept in the same transaction with the
    // text `answer` gives, asked for once `change` has returned true. An empty text keeps the key
    // with its answer still to come (KeepAnswer). Two requests under one key at once: one runs,
    // the other is `repeated`.
    using KeptAnswerText = std::function<std::string()>;
    virtual bool UpdateSessionOnce(const std::string& id, const RequestKey& key,
                                   const SessionEventChange& change, const KeptAnswerText& answer,
                                   std::vector<EventRecord>& stored, bool& repeated) = 0;
    // The answer kept for the player's key: nothing for a key not seen (or forgotten), an empty
    // text for one whose change committed before its answer was kept.
    virtual std::optional<std::string> KeptAnswer(const std::string& user_id,
                                                  const std::string& key) = 0;
    // Keeps `answer` for the key unless one is kept already: the first answer stays. Keys kept
    // `keep` seconds or more before `key.at` are forgotten in the same transaction.
    virtual void KeepAnswer(const RequestKey& key, const std::string& answer, int64_t keep) = 0;
    // The rematch offer of a match: `change` sees the match (its row held until commit) and its
    // offer (empty when none was made), and may change the offer, append events for the match's
    // players (stored and numbered as UpdateSessionWithEvents does) and set `start` to a new
    // session to insert. When it returns true all of that is written in one transaction and
    // `stored` receives the numbered events; false when there is no such session or `change`
    // returned false, and nothing is written.
    using RematchChange =
        std::function<bool(const SessionRecord&, RematchRecord& offer,
                           std::vector<EventRecord>& events, std::optional<SessionRecord>& start)>;
    virtual bool UpdateRematch(const std::string& session_id, const RematchChange& change,
                               std::vector<EventRecord>& stored) = 0;
    // The player's events of a session numbered above `after`, in order, at most `limit`.
    virtual std::vector<EventRecord> EventsSince(const std::string& session_id,
                                                 const std::string& user_id, int64_t after,
                                                 int limit) = 0;

    // Second looks, kept here so that any instance takes them and none is lost when one stops.
    // AddDueLook stores the look or replaces the player's look at the same session.
    // TakeDueLooks answers up to `limit` looks due at `now`, earliest first, and holds each back
    // for `lease` seconds, so no other instance takes it meanwhile; one not dropped by then
    // (its instance stopped) is due again. DropDueLook removes the look only if it is still
    // the one taken (same number of looks), so a look added again meanwhile stays.
    virtual void AddDueLook(const DueLook& look) = 0;
    virtual std::vector<DueLook> TakeDueLooks(int64_t now, int64_t lease, int limit) = 0;
    virtual void DropDueLook(const DueLook& look) = 0;
    virtual int64_t CountDueLooks() = 0;

    // Event counters. A counter's window runs `window` seconds from its first event; an event
    // at or after its end starts a new window with a count of one. CountEvent adds one event
    // at `now` and answers the counter with it (atomically: two instances counting together
    // get two different counts). ReadCounter answers it without a change; ResetCounter drops
    // it. Counters whose window began a day or more before `now` may be dropped at any count.
    virtual EventCount CountEvent(const std::string& key, int64_t now, int64_t window) = 0;
    virtual EventCount ReadCounter(const std::string& key, int64_t now, int64_t window) = 0;
    virtual void ResetCounter(const std::string& key) = 0;

    // Rankings over results since `since` (0: all time, from the users' scores), best first,
    // ties by the earlier account; at most `limit` rows.
    virtual std::vector<RankRow> Leaderboard(int64_t since, int limit) = 0;
    // The player's 1-based rank and points since `since`; rank 0 with no points.
    virtual std::pair<int64_t, int64_t> RankOf(const std::string& user_id, int64_t since) = 0;
};

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "sqlite:PATH" (or a bare path) opens the embedded database; "postgresql://..." a server.
// Throws StoreError when the database cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& url);

}  // namespace server

/*
 * Runs the matches in play: checks what a player sends, changes the stored session and passes the
 * result to the opponent. Handle decodes and authenticates a message and picks the On overload for
 * its kind; a match change is a function the store runs in its transaction, which leaves what
 * happened in an `outcome` that is turned into an answer afterwards. A request key lets a repeated
 * message get the first answer. CatchUp and MatchState serve players who missed events, and
 * RunDueChecks settles time-out reports that came too early.
 */
#include "server/Relay.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "game/rules/Dormakel.h"
#include "server/Crypto.h"
#include "server/MatchBoard.h"
#include "server/MatchEvents.h"
#include "server/Matchmaking.h"
#include "server/Text.h"

namespace server {
namespace {

using game::Dormakel;
namespace protocol = game::protocol;
using State = SessionRecord::State;

constexpr const char* kKey = "msg";
// A report with `looks` 0, 1 or 2 may be put off again; the one with 3 is refused for good.
constexpr int kMaxLooks = 3;

// 0 means the user plays neither side, which callers use as the access check. The emptiness tests
// matter for a session whose sides are not filled: without them an empty id would match.
int SideOf(const SessionRecord& s, const std::string& user_id) {
    if (!s.goat_user.empty() && s.goat_user == user_id) return Dormakel::GOAT;
    if (!s.tiger_user.empty() && s.tiger_user == user_id) return Dormakel::TIGER;
    return 0;
}

int Other(int side) {
    return side == Dormakel::GOAT ? Dormakel::TIGER : Dormakel::GOAT;
}

const std::string& PlayerOf(const SessionRecord& s, int side) {
    return side == Dormakel::GOAT ? s.goat_user : s.tiger_user;
}

// Strictly later: at exactly last_move_at + kTurnSeconds + kGraceSeconds the turn still stands,
// one second later it is lost.
bool TurnRanOut(const SessionRecord& s, int64_t now) {
    return now > s.last_move_at + Relay::kTurnSeconds + Relay::kGraceSeconds;
}

// Both sides made two moves or more. Goats move first, so the plies played are twice the goats
// placed, less one while the tigers are on turn; all goats placed is far beyond four plies.
bool BothSidesPlayed(const SessionRecord& s) {
    const auto board = MatchBoard::Parse(s.board);
    if (!board) return false;
    const int placed = Dormakel::GOAT_COUNT - board->goatsInHand();
    // Two goats placed and goats on turn gives 2 * 2 = 4, enough; two placed and tigers on turn
    // gives 3, not enough. The caller must have set `board` and `turn` to the position after the
    // last move.
    const int plies = 2 * placed - (s.turn == Dormakel::TIGER ? 1 : 0);
    return plies >= 4;
}

// Results are stored from the winner's side: 0 time-out, 1 surrender, 2 trapped, 3 five kills.
// Only a match both sides played scores, and one pair of accounts scores a few times a day:
// two accounts of one person giving up to each other earn nothing to speak of.
void Decide(SessionRecord& s, int winner, int reason, int64_t now,
            std::vector<ResultRecord>& credit) {
    s.state = State::Over;
    s.winner = winner;
    s.reason = reason;
    // A match too short, or with an unreadable board, is still over and has a winner; it only
    // yields no points.
    if (!BothSidesPlayed(s)) return;
    ResultRecord result;
    result.user_id = PlayerOf(s, winner);
    result.points = Relay::kWinPoints;
    result.at = now;
    // Ids in a fixed order, so the pair shares one key whoever plays goats: goats "b" against
    // tigers "a" and the reverse both give "scored-pair:a,b".
    const bool goatsFirst = s.goat_user < s.tiger_user;
    result.cap_key = "scored-pair:" + (goatsFirst ? s.goat_user + "," + s.tiger_user
                                                  : s.tiger_user + "," + s.goat_user);
    result.cap = Relay::kScoredPerPairDaily;
    credit.push_back(std::move(result));
}

// The record holds the winner's reason, so a loser's report is compared with LoserReason of it.
bool Agrees(const SessionRecord& s, int side, bool won, int reason) {
    if (won) return s.winner == side && reason == s.reason;
    return s.winner == Other(side) && reason == protocol::LoserReason(s.reason);
}

// Kind digits, "#", then the emoji itself: short, printable.
bool IsEmojiText(std::string_view text) {
    if (text.size() < 3 || text.size() > 64) return false;
    const size_t hash = text.find('#');
    // One or two characters must stand before "#" and at least one byte after: "1#x" passes,
    // "#xy", "123#x" and "12#" do not.
    if (hash == std::string_view::npos || hash == 0 || hash > 2 || hash + 1 == text.size()) {
        return false;
    }
    for (size_t i = 0; i < hash; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    for (char ch : text) {
        // Bytes of a UTF-8 emoji are 0x80 and above; as a signed char they would be negative and
        // fail the test for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string What(std::string_view kind, const std::string& user_id) {
    return "send-game-msg " + std::string(kind) + " from user " + user_id;
}

// Two texts for two readers: `why` goes to the log, `text` to the player.
Answer Refuse(int code, std::string_view kind, const std::string& user_id, std::string_view why,
              std::string text) {
    LogRefusal(What(kind, user_id), why);
    return Reply(code, kKey, std::move(text));
}

// The refusals every handler of a match's events may give.
Answer NoSuchMatch(std::string_view kind, const std::string& user_id) {
    return Refuse(status::kNotFound, kind, user_id, "no such session", "No such match.");
}

Answer NotYourMatch(std::string_view kind, const std::string& user_id) {
    return Refuse(status::kForbidden, kind, user_id, "sender is not a player of the session",
                  "This is not your match.");
}

Answer NotBeingPlayed(std::string_view kind, const std::string& user_id) {
    return Refuse(status::kConflict, kind, user_id, "session is not live",
                  "The match is not being played.");
}

Answer Unreadable(std::string_view kind, const std::string& session, const std::string& user_id) {
    engine::Log::Error("session " + session + ": stored board cannot be read");
    return Refuse(status::kUnavailable, kind, user_id, "stored board unreadable",
                  "The match cannot go on.");
}

// Empty (no key), or up to kMaxRequestKey letters, digits, "-" and "_".
bool IsRequestKey(std::string_view key) {
    if (key.size() > Relay::kMaxRequestKey) return false;
    return std::all_of(key.begin(), key.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
               ch == '-' || ch == '_';
    });
}

Answer Done(std::string text, const std::string& session) {
    Answer answer = Reply(Dormakel::OK, kKey, std::move(text));
    answer.body["session"] = session;
    return answer;
}

// A change whose `outcome` is `done` once written is answered "OK" with nothing more to read,
// so the answer can be kept with it.
template <class Outcome>
Relay::WrittenAnswer OkOnceWritten(const Outcome& outcome, Outcome done,
                                   const std::string& session) {
    // The outcome and the session id are captured by reference, because the outcome gets its value
    // only when the change runs, after this function is built. Both must therefore outlive the
    // returned function.
    return [&outcome, done, &session]() -> std::optional<Answer> {
        if (outcome != done) return std::nullopt;
        return Done("OK", session);
    };
}

// An answer as it is kept under a request key, for a repeat to be given.
std::string KeptText(const Answer& answer) {
    // Repeat reads the same two names, "http" and "body", back; change both places together.
    return Json{{"http", answer.http_status}, {"body", answer.body}}.dump();
}

}  // namespace

// The order matters: kind, content, credentials and request key are checked before anything is
// changed; then come the change, the publishing and the keeping of the answer. A message that
// fails a check reaches none of the later steps.
Answer Relay::Handle(const Request& request) {
    namespace protocol = game::protocol;
    const Caller& caller = *request.caller;
    const std::string& user = caller.user.id;
    const std::optional<protocol::Kind> kind = protocol::KindNamed(request.Field("msg_type"));
    // A kind the protocol knows but gives no event fields is refused like an unknown one.
    if (!kind || protocol::InfoOf(*kind).eventFields == 0) {
        return Refuse(status::kBadRequest, "message", user, "unknown message type",
                      "Unknown message type.");
    }
    const std::string_view name = protocol::NameOf(*kind);
    std::string why;
    const std::optional<protocol::Event> event =
        protocol::DecodeEvent(*kind, request.Field("msg_content"), why);
    if (!event) return Refuse(status::kBadRequest, name, user, why, "Malformed message.");
    // The content carries the sender's credentials once more; they must be the headers'.
    const protocol::Auth& auth = protocol::AuthOf(*event);
    // The message's token carries the configured prefix, the caller's does not, so it is put in
    // front before the two are compared.
    const bool authOk = auth.user_id == user &&
                        crypto::SecretEquals(auth.api_key, ctx_.config.api_key) &&
                        crypto::SecretEquals(auth.token, ctx_.config.token_prefix + caller.token);
    if (!authOk) {
        Answer answer =
            Refuse(status::kUnauthorized, name, user,
                   "auth string does not match the request's credentials", "Please sign in again.");
        answer.http_status = 401;
        return answer;
    }
    const std::string& key = request.Field("idem");
    if (!IsRequestKey(key)) {
        return Refuse(status::kBadRequest, name, user, "malformed request key",
                      "Malformed message.");
    }
    const std::string sessionId = std::visit([](const auto& e) { return e.session; }, *event);
    std::optional<RequestKey> once;
    if (!key.empty()) {
        // An absent key leaves `once` empty; a message without one is handled anew each time it
        // comes.
        once = RequestKey{user, key, ctx_.now(), kKeepAnswerSeconds};
        // The kinds that change a match look for the key in the change's own transaction.
        const bool changeLooks = std::holds_alternative<protocol::ChalEvent>(*event) ||
                                 std::holds_alternative<protocol::EmojiEvent>(*event) ||
                                 std::holds_alternative<protocol::SurrenderEvent>(*event) ||
                                 std::holds_alternative<protocol::GameOverEvent>(*event);
        // Waiting-room and rematch messages do not go through Change, so their key is looked up
        // here, before they run.
        if (!changeLooks && ctx_.store.KeptAnswer(user, key)) return Repeat(user, key, sessionId);
    }
    Handled handled =
        std::visit([&](const auto& e) { return On(user, once ? &*once : nullptr, e); }, *event);
    // The key was found in the change's own transaction; the first answer is given, and nothing is
    // published or kept again.
    if (handled.repeated) return Repeat(user, key, sessionId);
    // Only what is stored goes out, and only once it is.
    events_.Send(handled.events);
    // `kept` is true when the answer was written with the change itself. Otherwise the answer
    // exists only now, refusals included, and is stored under the key here.
    if (once && !handled.kept) {
        try {
            ctx_.store.KeepAnswer(*once, KeptText(handled.answer), kKeepAnswerSeconds);
        } catch (const StoreError&) {
            // The change itself is kept under the key already; a repeat is told it was taken.
            engine::Log::Warning(What(name, user) + ": its answer could not be kept");
        }
    }
    return std::move(handled.answer);
}

// Gives the answer kept for the key. An empty text means the message was taken but its answer not
// stored; this and an unreadable text fall back to a plain "Already received."
Answer Relay::Repeat(const std::string& user, const std::string& key, const std::string& session) {
    engine::Log::Info("send-game-msg from user " + user +
                      ": a request key came again; the first answer is given");
    const std::optional<std::string> kept = ctx_.store.KeptAnswer(user, key);
    if (kept && !kept->empty()) {
        // Parsed without exceptions: a bad text gives a discarded value, which is no object and
        // falls through to the error log.
        const Json first = Json::parse(*kept, nullptr, false);
        if (first.is_object() && first.contains("body") && first.value("http", 0) > 0) {
            Answer answer;
            answer.http_status = first.value("http", 200);
            answer.body = first["body"];
            return answer;
        }
        engine::Log::Error("send-game-msg from user " + user + ": a kept answer is unreadable");
    }
    return Done("Already received.", session);
}

// Runs `change` on the session in the store, under the request key when there is one. `written`
// gives the answer that can be stored together with the change; the store asks for it through
// `text`, which is empty when there is no such answer yet.
void Relay::Change(const std::string& session_id, Once once,
                   const Store::SessionEventChange& change, Handled& handled,
                   const WrittenAnswer& written) {
    if (once) {
        const auto text = [&] {
            const std::optional<Answer> answer = written ? written() : std::nullopt;
            return answer ? KeptText(*answer) : std::string();
        };
        // Asked again after the commit: the change's last run is the one that counts.
        handled.kept = ctx_.store.UpdateSessionOnce(session_id, *once, change, text, handled.events,
                                                    handled.repeated) &&
                       written && written().has_value();
    } else {
        ctx_.store.UpdateSessionWithEvents(session_id, change, handled.events);
    }
}

// Gives the events after number `after` or, when there are more than kCatchUpEvents, the whole
// state in their place. "last" is the number the client is up to date with once it has applied the
// answer.
Answer Relay::CatchUp(const Request& request) {
    constexpr std::string_view kName = "match-events";
    const std::string& user = request.caller->user.id;
    const std::string& sessionId = request.Field("session");
    const std::string& afterText = request.Field("after");
    // -1 marks a missing or malformed number, since 0 is a valid one.
    int64_t after = -1;
    // Eighteen digits at most stay below the int64_t limit of about 9.2e18, so stoll cannot
    // overflow; a sign is not a digit and is refused.
    if (!afterText.empty() && afterText.size() <= 18 &&
        afterText.find_first_not_of("0123456789") == std::string::npos) {
        after = std::stoll(afterText);
    }
    if (sessionId.empty() || after < 0) {
        return Refuse(status::kBadRequest, kName, user, "no session or no event number",
                      "Malformed message.");
    }
    const auto session = ctx_.store.FindSession(sessionId);
    if (!session) return NoSuchMatch(kName, user);
    const int side = SideOf(*session, user);
    if (side == 0) {
        return Refuse(status::kForbidden, kName, user, "caller is not a player of the session",
                      "This is not your match.");
    }
    // Read after the session, so no event the state does not show yet is left out.
    const std::vector<EventRecord> events =
        ctx_.store.EventsSince(sessionId, user, after, kCatchUpEvents + 1);
    Answer answer = Done("OK", sessionId);
    // With no new events the client's own number comes back unchanged.
    answer.body["last"] = events.empty() ? after : events.back().seq;
    // One event more than the limit was asked for, so a longer list shows that not everything
    // fits.
    if (events.size() <= static_cast<size_t>(kCatchUpEvents)) {
        Json list = Json::array();
        for (const EventRecord& e : events) {
            list.push_back(
                {{"seq", e.seq}, {"kind", e.kind}, {"msg", e.msg}, {"status", e.status}});
        }
        answer.body["events"] = std::move(list);
        return answer;
    }
    // The last number of all, then the match read again: the state shows at least everything
    // up to that number (a later event it shows too comes again and is dropped by the client's
    // own checks), so nothing is skipped.
    const auto rest = ctx_.store.EventsSince(sessionId, user, events.back().seq, 1 << 20);
    if (!rest.empty()) answer.body["last"] = rest.back().seq;
    const auto now = ctx_.store.FindSession(sessionId);
    if (!now || !AddState(*now, side, answer)) return Unreadable(kName, sessionId, user);
    return answer;
}

// Gives the whole state whatever the client has seen. A session still waiting is refused in the
// same words as a stranger's, as it has no match to show yet.
Answer Relay::MatchState(const Request& request) {
    constexpr std::string_view kName = "match-state";
    const std::string& user = request.caller->user.id;
    const std::string& sessionId = request.Field("session");
    if (sessionId.empty()) {
        return Refuse(status::kBadRequest, kName, user, "no session", "Malformed message.");
    }
    const auto session = ctx_.store.FindSession(sessionId);
    if (!session) return NoSuchMatch(kName, user);
    const int side = SideOf(*session, user);
    if (side == 0 || session->state == State::Waiting) return NotYourMatch(kName, user);
    // The last number first, then the match again: the state shows at least that much.
    const auto events = ctx_.store.EventsSince(sessionId, user, 0, 1 << 20);
    const auto now = ctx_.store.FindSession(sessionId);
    Answer answer = Done("OK", sessionId);
    answer.body["last"] = events.empty() ? 0 : events.back().seq;
    if (!now || !AddState(*now, side, answer)) return Unreadable(kName, sessionId, user);
    return answer;
}

// Names the match the user can go on with, or nothing. It can also write: a match whose turn ran
// out is decided here and then not named.
std::optional<std::string> Relay::LiveMatchOf(const std::string& user_id) {
    // Of several (a rematch started while another match was left), the one whose turn began last.
    std::optional<SessionRecord> live;
    for (const std::string& id : ctx_.store.LiveSessionsOf(user_id)) {
        auto found = ctx_.store.FindSession(id);
        if (found && found->state == State::Live &&
            (!live || found->last_move_at > live->last_move_at)) {
            live = std::move(found);
        }
    }
    if (!live) return std::nullopt;
    const int64_t now = ctx_.now();
    if (!TurnRanOut(*live, now)) return live->id;
    // Nobody moved in time, and nobody said so: the service's clock decides it.
    std::vector<EventRecord> none;
    ctx_.store.UpdateSessionWithEvents(
        live->id,
        [&](SessionRecord& s, std::vector<ResultRecord>& credit, std::vector<EventRecord>&) {
            // Checked again inside the update: a move or a surrender may have been stored since
            // the match was read.
            if (s.state != State::Live || !TurnRanOut(s, now)) return false;
            // The side on turn lost, so Other(s.turn) wins. No event is added, so neither player
            // is sent one from here.
            Decide(s, Other(s.turn), Dormakel::OPPONENT_DIDNT_MOVE, now, credit);
            return true;
        },
        none);
    engine::Log::Info("session " + live->id + " decided: the side on turn ran out of time");
    return std::nullopt;
}

// Adds the state as the player on `side` sees it; false, with nothing added, when the board cannot
// be read.
bool Relay::AddState(const SessionRecord& session, int side, Answer& answer) {
    const auto board = MatchBoard::Parse(session.board);
    if (!board) return false;
    // Grace is not shown: ten seconds into a turn leaves kTurnSeconds - 10, and from kTurnSeconds
    // on it stays 0, though the turn is lost only after the grace as well. The clamp also holds a
    // start time ahead of the clock to a full turn.
    const int64_t left =
        std::clamp<int64_t>(kTurnSeconds - (ctx_.now() - session.last_move_at), 0, kTurnSeconds);
    const bool live = session.state == State::Live;
    // The opponent as the match's start named it, for a screen that is built anew.
    const std::string& otherId = PlayerOf(session, Other(side));
    const UserRecord other = PlayerOrStandIn(ctx_.store, otherId);
    answer.body["state"] = {
        {"board", board->SpotMapString()},
        {"goats_in_hand", board->goatsInHand()},
        {"goats_killed", board->goatsKilled()},
        {"turn", session.turn},
        {"goat_seconds", live && session.turn == Dormakel::GOAT ? left : kTurnSeconds},
        {"tiger_seconds", live && session.turn == Dormakel::TIGER ? left : kTurnSeconds},
        {"goat_user", session.goat_user},
        {"tiger_user", session.tiger_user},
        {"side", side},
        {"opponent", OpponentText(other, side)},
        {"live", live},
        {"winner", session.winner},
        {"reason", session.reason},
    };
    return true;
}

// Judges a move against the service's own board; the client's board text is only compared for the
// log. The change sets `outcome` to the refusal a test would give before making that test, so an
// early return already carries its reason.
Relay::Handled Relay::On(const std::string& user, Once once, const protocol::ChalEvent& event) {
    enum class Outcome {
        NoSession,
        NotPlayer,
        NotLive,
        RanOut,
        OutOfTurn,
        BadBoard,
        Illegal,
        Relayed
    };
    constexpr std::string_view kName = protocol::NameOf(protocol::Kind::Chal);
    const std::string& sessionId = event.session;
    const std::string& code = event.move;
    const std::string& spotMap = event.spotMap;
    const int64_t now = ctx_.now();

    // Stays NoSession when the store finds no session, because the change then never runs.
    Outcome outcome = Outcome::NoSession;
    MoveVerdict verdict = MoveVerdict::Applied;
    std::optional<Dormakel::Win> decided;
    std::string opponent;
    bool mapDiffers = false;
    Handled handled;
    const auto change = [&](SessionRecord& s, std::vector<ResultRecord>& credit,
                            std::vector<EventRecord>& events) {
        // The store may run the change more than once, so what an earlier run left is cleared
        // first.
        decided.reset();
        mapDiffers = false;
        outcome = Outcome::NotPlayer;
        const int side = SideOf(s, user);
        if (side == 0) return false;
        outcome = Outcome::NotLive;
        if (s.state != State::Live) return false;
        if (TurnRanOut(s, now)) {
            // Too late: the side on turn has lost on time.
            Decide(s, Other(s.turn), Dormakel::OPPONENT_DIDNT_MOVE, now, credit);
            outcome = Outcome::RanOut;
            // True although the move is refused: the loss on time has to be written.
            return true;
        }
        outcome = Outcome::OutOfTurn;
        if (s.turn != side) return false;
        outcome = Outcome::BadBoard;
        auto board = MatchBoard::Parse(s.board);
        if (!board) return false;
        mapDiffers = board->SpotMapString() != spotMap;
        outcome = Outcome::Illegal;
        verdict = board->Apply(side, code);
        // An illegal move leaves the record as it was, since only the parsed copy was touched.
        if (verdict != MoveVerdict::Applied) return false;
        decided = board->CheckGameOver();
        s.board = board->Serialise();
        s.turn = Other(side);
        s.last_move_at = now;
        // After `board` and `turn` are set, because Decide counts the plies from these two fields.
        if (decided) Decide(s, decided->Winner, decided->Reason, now, credit);
        opponent = PlayerOf(s, Other(side));
        // Decoding cannot fail here: the board has already decoded the same code before it
        // returned Applied.
        events.push_back(
            EventFor(opponent, protocol::ChalMessage{s.id, *game::Move::Decode(code)}, now));
        outcome = Outcome::Relayed;
        return true;
    };
    Change(sessionId, once, change, handled, OkOnceWritten(outcome, Outcome::Relayed, sessionId));
    // For a repeat the outcome is not looked at; Handle gives the first answer.
    if (handled.repeated) return handled;

    switch (outcome) {
        case Outcome::NoSession:
            return NoSuchMatch(kName, user);
        case Outcome::NotPlayer:
            return NotYourMatch(kName, user);
        case Outcome::NotLive:
            return NotBeingPlayed(kName, user);
        case Outcome::RanOut:
            engine::Log::Info("session " + sessionId +
                              " decided: the side on turn ran out of time");
            return Refuse(status::kConflict, kName, user, "move after the turn ran out",
                          "Your time ran out.");
        case Outcome::OutOfTurn:
            return Refuse(status::kConflict, kName, user, "move out of turn",
                          "It is not your turn.");
        case Outcome::BadBoard:
            engine::Log::Error("session " + sessionId + ": stored board cannot be read");
            return Refuse(status::kUnavailable, kName, user, "stored board unreadable",
                          "The match cannot go on.");
        case Outcome::Illegal:
            return Refuse(status::kUnprocessable, kName, user,
                          std::string("illegal move: ") + Describe(verdict),
                          "This move is not allowed.");
        case Outcome::Relayed:
            break;
    }
    if (mapDiffers) {
        engine::Log::Info("session " + sessionId + ": board sent by user " + user +
                          " differs from the service's");
    }
    if (decided) {
        engine::Log::Info("session " + sessionId + " decided: side " +
                          std::to_string(decided->Winner) + " wins, reason " +
                          std::to_string(decided->Reason));
    }
    handled.answer = Done("OK", sessionId);
    return handled;
}

// The text is checked before the store is asked; after that only a player of a live match can send
// one.
Relay::Handled Relay::On(const std::string& user, Once once, const protocol::EmojiEvent& event) {
    constexpr std::string_view kName = protocol::NameOf(protocol::Kind::Emoji);
    const std::string& sessionId = event.session;
    const std::string& emoji = event.emoji;
    if (!IsEmojiText(emoji)) {
        return Refuse(status::kBadRequest, kName, user, "not an emoji text", "Malformed message.");
    }
    enum class Outcome { NoSession, NotPlayer, NotLive, Relayed };
    const int64_t now = ctx_.now();
    Outcome outcome = Outcome::NoSession;
    Handled handled;
    // Nothing of the record changes; the transaction numbers and keeps the event.
    const auto change = [&](SessionRecord& s, std::vector<ResultRecord>&,
                            std::vector<EventRecord>& events) {
        outcome = Outcome::NotPlayer;
        const int side = SideOf(s, user);
        if (side == 0) return false;
        outcome = Outcome::NotLive;
        if (s.state != State::Live) return false;
        events.push_back(
            EventFor(PlayerOf(s, Other(side)), protocol::EmojiMessage{s.id, emoji, {}}, now));
        outcome = Outcome::Relayed;
        return true;
    };
    Change(sessionId, once, change, handled, OkOnceWritten(outcome, Outcome::Relayed, sessionId));
    if (handled.repeated) return handled;
    switch (outcome) {
        case Outcome::NoSession:
            return NoSuchMatch(kName, user);
        case Outcome::NotPlayer:
            return NotYourMatch(kName, user);
        case Outcome::NotLive:
            return NotBeingPlayed(kName, user);
        case Outcome::Relayed:
            break;
    }
    handled.answer = Done("OK", sessionId);
    return handled;
}

// The sender loses whoever is on turn, and the opponent gets an event. A surrender that finds the
// match already lost by the sender's quitting is answered OK without a second event or result.
Relay::Handled Relay::On(const std::string& user, Once once,
                         const protocol::SurrenderEvent& event) {
    enum class Outcome { NoSession, NotPlayer, NotLive, Surrendered, AlreadyNoted };
    constexpr std::string_view kName = protocol::NameOf(protocol::Kind::Surrender);
    const std::string& sessionId = event.session;
    const int64_t now = ctx_.now();
    Outcome outcome = Outcome::NoSession;
    Handled handled;
    const auto change = [&](SessionRecord& s, std::vector<ResultRecord>& credit,
                            std::vector<EventRecord>& events) {
        outcome = Outcome::NotPlayer;
        const int side = SideOf(s, user);
        if (side == 0) return false;
        if (s.state == State::Live) {
            Decide(s, Other(side), Dormakel::OPPONENT_QUIT, now, credit);
            events.push_back(
                EventFor(PlayerOf(s, Other(side)), protocol::SurrenderMessage{s.id}, now));
            outcome = Outcome::Surrendered;
            return true;
        }
        // The quitter's own "LOS_5" report may have come first and decided it already.
        const bool quitAlready = s.state == State::Over && s.winner == Other(side) &&
                                 s.reason == Dormakel::OPPONENT_QUIT;
        outcome = quitAlready ? Outcome::AlreadyNoted : Outcome::NotLive;
        return false;
    };
    Change(sessionId, once, change, handled,
           OkOnceWritten(outcome, Outcome::Surrendered, sessionId));
    if (handled.repeated) return handled;
    switch (outcome) {
        case Outcome::NoSession:
            return NoSuchMatch(kName, user);
        case Outcome::NotPlayer:
            return NotYourMatch(kName, user);
        case Outcome::NotLive:
            return NotBeingPlayed(kName, user);
        case Outcome::AlreadyNoted:
            return Done("OK", sessionId);
        case Outcome::Surrendered:
            break;
    }
    engine::Log::Info("session " + sessionId + " decided: user " + user + " surrendered");
    handled.answer = Done("OK", sessionId);
    return handled;
}

// Starts at look 0; RunDueChecks calls Report again with higher numbers.
Relay::Handled Relay::On(const std::string& user, Once once, const protocol::GameOverEvent& event) {
    return Report(user, once, event.session, event.won, event.reason, 0);
}

// Takes one player's claim about how the match ended. It can end a live match only for quitting or
// a turn that ran out; any other claim must match a result already stored. The first agreeing
// report of each side is answered with that player's score.
Relay::Handled Relay::Report(const std::string& user, Once once, const std::string& sessionId,
                             bool won, int reason, int looks) {
    enum class Outcome {
        NoSession,
        NotPlayer,
        NotLive,
        Early,
        Disagrees,
        AlreadyAnswered,
        Answered
    };
    constexpr std::string_view kName = protocol::NameOf(protocol::Kind::GameOver);
    const int64_t now = ctx_.now();

    Outcome outcome = Outcome::NoSession;
    bool quitNow = false;
    int64_t due = 0;
    Handled handled;
    const auto change = [&](SessionRecord& s, std::vector<ResultRecord>& credit,
                            std::vector<EventRecord>& events) {
        quitNow = false;
        outcome = Outcome::NotPlayer;
        const int side = SideOf(s, user);
        if (side == 0) return false;
        outcome = Outcome::NotLive;
        if (s.state == State::Waiting) return false;
        bool decidedNow = false;
        if (s.state == State::Live) {
            // The board's own results were decided with the move that ended the match; here
            // only a player's quitting and a turn that ran out can end it.
            const bool timeClaim =
                (won && reason == Dormakel::OPPONENT_DIDNT_MOVE && side != s.turn) ||
                (!won && reason == Dormakel::DIDNT_MOVE && side == s.turn);
            // A time claim fits only when it names the side on turn as the loser: with goats on
            // turn, tigers may say they won by it and goats that they lost by it. Quitting is
            // taken from the quitter alone.
            if (!won && reason == Dormakel::QUIT) {
                Decide(s, Other(side), Dormakel::OPPONENT_QUIT, now, credit);
                events.push_back(
                    EventFor(PlayerOf(s, Other(side)), protocol::SurrenderMessage{s.id}, now));
                quitNow = true;
            } else if (timeClaim && TurnRanOut(s, now)) {
                Decide(s, Other(s.turn), Dormakel::OPPONENT_DIDNT_MOVE, now, credit);
            } else if (timeClaim) {
                outcome = Outcome::Early;
                // The first second at which TurnRanOut is true, as that test is strict: with a sum
                // of 100 it needs 101.
                due = s.last_move_at + kTurnSeconds + kGraceSeconds + 1;
                return false;
            } else {
                outcome = Outcome::Disagrees;
                return false;
            }
            decidedNow = true;
        }
        // Runs for a match decided just above as well as for one decided earlier.
        if (!Agrees(s, side, won, reason)) {
            outcome = Outcome::Disagrees;
            return false;
        }
        // A reference into the record, so setting it below marks this side as having reported.
        bool& answered = side == Dormakel::GOAT ? s.goat_reported : s.tiger_reported;
        if (answered) {
            outcome = Outcome::AlreadyAnswered;
            // Nothing new to store unless this very run decided the match, and that must not be
            // lost.
            return decidedNow;
        }
        answered = true;
        outcome = Outcome::Answered;
        return true;
    };
    // No `written` here: the answer is the score, which is read only after the change.
    Change(sessionId, once, change, handled);
    if (handled.repeated) return handled;

    switch (outcome) {
        case Outcome::NoSession:
            return NoSuchMatch(kName, user);
        case Outcome::NotPlayer:
            return NotYourMatch(kName, user);
        case Outcome::NotLive:
            return Refuse(status::kConflict, kName, user, "session has not started",
                          "The match has not started.");
        case Outcome::Early:
            if (looks >= kMaxLooks) {
                return Refuse(status::kConflict, kName, user, "turn still not run out",
                              "The turn has not run out.");
            }
            // Kept in the store with the count raised by one, to come up again at `due`; the
            // player is told meanwhile that it is too early.
            ctx_.store.AddDueLook({sessionId, user, won, reason, looks + 1, due});
            return Refuse(status::kTooEarly, kName, user,
                          "time-out reported before the turn ran out; looked at again later",
                          "The turn has not run out yet.");
        case Outcome::Disagrees:
            return Refuse(status::kConflict, kName, user,
                          "report disagrees with the service's result", "The result differs.");
        case Outcome::AlreadyAnswered:
            return Refuse(status::kConflict, kName, user, "result already reported",
                          "The result is already known.");
        case Outcome::Answered:
            break;
    }
    if (quitNow) engine::Log::Info("session " + sessionId + " decided: user " + user + " quit");
    // Read after the change is stored, so that points credited with it can show; a deleted account
    // reads as 0.
    const auto account = ctx_.store.FindUserById(user);
    const std::string score = std::to_string(account ? account->score : 0);
    // The new score is the answer too, so it is sent outside the numbered events.
    handled.events.push_back(EventFor(user, protocol::NewScoreMessage{sessionId, score}, now));
    handled.answer = Done(score, sessionId);
    return handled;
}

// Ends a wait without an event, as no opponent has joined yet. An empty id is refused without
// asking the store.
Relay::Handled Relay::On(const std::string& user, Once, const protocol::EndWaitingEvent& event) {
    constexpr std::string_view kName = protocol::NameOf(protocol::Kind::EndWaitingSession);
    const std::string& sessionId = event.session;
    if (sessionId.empty() || !ctx_.store.EndWaiting(user, sessionId)) {
        return Refuse(status::kConflict, kName, user,
                      "no waiting room of the sender under this session", "Nothing to leave.");
    }
    return Done("Left the waiting room.", sessionId);
}

// A repeated offer or answer is caught by the kept answer of its key (Handle), or else refused
// as already offered or answered; neither changes anything twice.
Relay::Handled Relay::On(const std::string& user, Once, const protocol::RematchOfferEvent& event) {
    return Rematch(user, event.session, true, false);
}

Relay::Handled Relay::On(const std::string& user, Once, const protocol::RematchAnswerEvent& event) {
    return Rematch(user, event.session, false, event.accept);
}

// Handles offer and answer together, because an offer that meets the other player's open offer
// counts as an acceptance. With A's offer open, A offering again is refused, A answering no
// withdraws it, B answering no declines it, and B answering yes or offering too starts the match.
Relay::Handled Relay::Rematch(const std::string& user, const std::string& sessionId, bool offer,
                              bool accept) {
    enum class Outcome {
        NoSession,
        NotPlayer,
        NotOver,
        Started,
        AlreadyOffered,
        NoOffer,
        OwnOffer,
        Offered,
        Declined,
        Withdrawn,
        Accepted
    };
    const std::string_view kName =
        protocol::NameOf(offer ? protocol::Kind::RematchOffer : protocol::Kind::RematchAnswer);
    const int64_t now = ctx_.now();
    Outcome outcome = Outcome::NoSession;
    SessionRecord match;
    Handled handled;
    const auto change = [&](const SessionRecord& s, RematchRecord& o,
                            std::vector<EventRecord>& events, std::optional<SessionRecord>& start) {
        outcome = Outcome::NotPlayer;
        const int side = SideOf(s, user);
        if (side == 0) return false;
        outcome = Outcome::NotOver;
        if (s.state != State::Over) return false;
        outcome = Outcome::Started;
        // One finished match leads to one rematch at most: once a new session is noted, later
        // offers and answers are refused.
        if (!o.new_session.empty()) return false;
        // An offer stops being open when it is answered or kRematchSeconds old; nothing has to
        // clear it, as the next offer overwrites it.
        const bool open =
            !o.from_user.empty() && !o.answered && now - o.at < protocol::kRematchSeconds;
        const std::string& other = PlayerOf(s, Other(side));
        if (offer && open && o.from_user == user) {
            outcome = Outcome::AlreadyOffered;
            return false;
        }
        if (offer && !open) {
            o = {user, now, false, ""};
            events.push_back(EventFor(other, protocol::RematchOfferMessage{s.id}, now));
            outcome = Outcome::Offered;
            return true;
        }
        // An answer, or an offer that crosses the other player's: taken as an acceptance.
        if (!open) {
            outcome = Outcome::NoOffer;
            return false;
        }
        const bool own = o.from_user == user;
        // An own offer sent again was refused above, so this catches a player accepting their own
        // offer.
        if (own && (offer || accept)) {
            outcome = Outcome::OwnOffer;
            return false;
        }
        // Set for a refusal as for an acceptance, so that the offer cannot be answered twice.
        o.answered = true;
        if (!offer && !accept) {
            events.push_back(EventFor(other, protocol::RematchAnswerMessage{s.id, false, ""}, now));
            outcome = own ? Outcome::Withdrawn : Outcome::Declined;
            return true;
        }
        // The same kind of match again, the sides swapped, the goats' clock running from now.
        match = SessionRecord{};
        match.id = crypto::RandomHex(16);
        match.kind = s.kind;
        match.state = State::Live;
        match.creator = o.from_user;
        match.goat_user = s.tiger_user;
        match.tiger_user = s.goat_user;
        match.board = MatchBoard().Serialise();
        match.turn = Dormakel::GOAT;
        match.created_at = now;
        match.last_move_at = now;
        // Given to the store along with the offer's change, so the new match and the note of its
        // id belong to one update.
        start = match;
        o.new_session = match.id;
        // The event belongs to the old match and carries the new id, which is how the other player
        // learns of it.
        events.push_back(
            EventFor(other, protocol::RematchAnswerMessage{s.id, true, match.id}, now));
        outcome = Outcome::Accepted;
        return true;
    };
    // Takes no request key; Handle has looked for it before and keeps the answer after.
    ctx_.store.UpdateRematch(sessionId, change, handled.events);
    switch (outcome) {
        case Outcome::NoSession:
            return NoSuchMatch(kName, user);
        case Outcome::NotPlayer:
            return NotYourMatch(kName, user);
        case Outcome::NotOver:
            return Refuse(status::kConflict, kName, user, "session is not over",
                          "The match is not over.");
        case Outcome::Started:
            return Refuse(status::kConflict, kName, user, "rematch already started",
                          "The rematch has already started.");
        case Outcome::AlreadyOffered:
            return Refuse(status::kConflict, kName, user, "an offer of the sender is open",
                          "You have offered a rematch already.");
        case Outcome::NoOffer:
            return Refuse(status::kConflict, kName, user, "no open offer",
                          "The rematch offer has expired.");
        case Outcome::OwnOffer:
            return Refuse(status::kConflict, kName, user, "answer to the sender's own offer",
                          "The offer is yours.");
        case Outcome::Offered:
            handled.answer = Done("Rematch offered.", sessionId);
            return handled;
        case Outcome::Declined:
        case Outcome::Withdrawn:
            handled.answer = Done(
                outcome == Outcome::Declined ? "Rematch declined." : "Rematch offer withdrawn.",
                sessionId);
            return handled;
        case Outcome::Accepted:
            break;
    }
    engine::Log::Info("session " + match.id + " started as the rematch of " + sessionId +
                      ": goats " + match.goat_user + ", tigers " + match.tiger_user);
    const std::string& otherId = match.goat_user == user ? match.tiger_user : match.goat_user;
    const UserRecord other = PlayerOrStandIn(ctx_.store, otherId);
    const int mySide = match.goat_user == user ? Dormakel::GOAT : Dormakel::TIGER;
    // The reply has the form of an automatic pairing, and its "session" is the new match, not the
    // one just finished.
    handled.answer = Reply(Dormakel::AUTOMATCHED, kKey, OpponentText(other, mySide));
    handled.answer.body["session"] = match.id;
    return handled;
}

// Plays back the time-out reports that came too early. A pass handles up to 16 batches of
// kLooksPerPass and stops at the first batch that is not full.
void Relay::RunDueChecks() {
    // Bounded: a pass takes what is due now, a few batches at most; the rest waits a second.
    constexpr int kBatches = 16;
    for (int batch = 0; batch < kBatches; ++batch) {
        const std::vector<DueLook> due =
            ctx_.store.TakeDueLooks(ctx_.now(), kLookLeaseSeconds, kLooksPerPass);
        for (const DueLook& look : due) {
            // No request key: no client waits for this answer; it only tells whether the report
            // was settled.
            const Handled handled =
                Report(look.user_id, nullptr, look.session_id, look.won, look.reason, look.looks);
            // Sent before the look is dropped; if the report throws, neither step happens and the
            // look is not dropped.
            events_.Send(handled.events);
            // A look the report added again (one more look) stays.
            ctx_.store.DropDueLook(look);
            if (handled.answer.body.value("status", 0) == Dormakel::OK) {
                engine::Log::Info("time-out report of user " + look.user_id + " on session " +
                                  look.session_id + " settled on a second look");
            }
        }
        if (due.size() < static_cast<size_t>(kLooksPerPass)) return;
    }
}

size_t Relay::PendingCount() const {
    return static_cast<size_t>(ctx_.store.CountDueLooks());
}

}  // namespace server

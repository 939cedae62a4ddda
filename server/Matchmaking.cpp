/*
 * Pairs players into matches, either automatically or by a four-digit code. A request builds a
 * waiting session or checks a code, then leaves the decision to one store call, which gets the
 * current time and, where a pair can result, a side drawn beforehand. When that call reports a
 * pair, both ways end in Started, which publishes the start to the player who was waiting and
 * answers the one who arrived with the same facts seen from the other side. Wrong codes are
 * counted per player through the limits.
 */
#include "server/Matchmaking.h"

#include "engine/core/Log.h"
#include "game/rules/Dormakel.h"
#include "server/Crypto.h"
#include "server/Limits.h"
#include "server/MatchBoard.h"

namespace server {
namespace {

using game::Dormakel;

int RandomSide() {
    return crypto::Uniform(2) == 0 ? Dormakel::GOAT : Dormakel::TIGER;
}

}  // namespace

// Only the id and name are filled in; the other fields keep their defaults. Callers can therefore
// name an opponent without a special case for a deleted account.
UserRecord PlayerOrStandIn(Store& store, const std::string& id) {
    if (auto found = store.FindUserById(id)) return std::move(*found);
    UserRecord standIn;
    standIn.id = id;
    standIn.username = "Player";
    return standIn;
}

game::protocol::Opponent OpponentOf(const UserRecord& user, int receiver_side) {
    return {user.id, user.username, user.avatar_code, std::to_string(receiver_side)};
}

std::string OpponentText(const UserRecord& user, int receiver_side) {
    return game::protocol::OpponentText(OpponentOf(user, receiver_side));
}

// Nothing is stored yet. Neither side has a player here, only the creator is known; the goats are
// on turn because they move first.
SessionRecord Matchmaking::FreshSession(const std::string& user_id,
                                        SessionRecord::Kind kind) const {
    SessionRecord s;
    s.id = crypto::RandomHex(16);
    s.kind = kind;
    s.state = SessionRecord::State::Waiting;
    s.creator = user_id;
    s.board = MatchBoard().Serialise();
    s.turn = Dormakel::GOAT;
    s.created_at = ctx_.now();
    return s;
}

// The caller is the player who arrived; the other side of the session is the one who waited. Each
// is told its own side, so with the caller on goats the published message carries TIGER and the
// answer carries GOAT.
Answer Matchmaking::Started(const Caller& caller, const SessionRecord& session) {
    const std::string& me = caller.user.id;
    const bool meGoats = session.goat_user == me;
    const int mySide = meGoats ? Dormakel::GOAT : Dormakel::TIGER;
    const std::string& otherId = meGoats ? session.tiger_user : session.goat_user;
    const int otherSide = meGoats ? Dormakel::TIGER : Dormakel::GOAT;

    const UserRecord other = PlayerOrStandIn(ctx_.store, otherId);
    const game::protocol::StartGameMessage start{session.id, OpponentOf(caller.user, otherSide)};
    // Sent straight to the broker, outside the numbered events; a failure is logged and the caller
    // still gets its match.
    if (!PublishTo(ctx_.publisher, otherId, start)) {
        engine::Log::Warning("start_game for session " + session.id + " not handed to the broker");
    }
    engine::Log::Info("session " + session.id + " started: goats " + session.goat_user +
                      ", tigers " + session.tiger_user);
    Answer answer = Reply(Dormakel::AUTOMATCHED, "msg", OpponentText(other, mySide));
    answer.body["session"] = session.id;
    return answer;
}

Answer Matchmaking::AutoMatch(const Request& request) {
    const Caller& caller = *request.caller;
    // A waiting room outlives a player who left without ending the wait by this much at most.
    // The game asks again each time its online screen opens, and real waits are far shorter.
    constexpr int64_t kAutoWaitSeconds = 120;
    // The side the player asks for, if any: "1" goats, "2" tigers.
    const std::string& side = request.Field("side");
    if (!side.empty() && side != "1" && side != "2") {
        LogRefusal("auto-match", "unknown side");
        return Reply(status::kBadRequest, "msg", "Unknown side.");
    }
    SessionRecord fresh = FreshSession(caller.user.id, SessionRecord::Kind::Auto);
    // '1' - '0' is 1 and '2' - '0' is 2; 0 stands for no wish.
    fresh.wish = side.empty() ? 0 : side[0] - '0';
    const MatchOutcome outcome = ctx_.store.AutoMatch(caller.user.id, fresh, fresh.created_at,
                                                      kAutoWaitSeconds, RandomSide());
    if (!outcome.matched) {
        Answer answer = Reply(Dormakel::WAIT, "msg", "Waiting for an opponent.");
        // The id comes from the store's outcome, not from `fresh`, since the store decides which
        // room the player waits in.
        answer.body["session"] = outcome.session.id;
        return answer;
    }
    return Started(caller, outcome.session);
}

Answer Matchmaking::CreatePrivate(const Request& request) {
    const Caller& caller = *request.caller;
    // Four digits without a leading zero: the join form takes exactly four characters.
    const auto drawPin = [] { return 1000 + static_cast<int>(crypto::Uniform(9000)); };
    // The draw goes in as a function so that the store can call it while it looks for a free code;
    // no result means it found none.
    const auto created = ctx_.store.CreatePrivate(
        caller.user.id, FreshSession(caller.user.id, SessionRecord::Kind::Private), drawPin,
        ctx_.now(), kPrivateSeconds);
    if (!created) {
        LogRefusal("create-private-game", "no free game code");
        return Reply(status::kUnavailable, "message",
                     "No game code is free right now. Please try again in a minute.");
    }
    Answer answer = Reply(Dormakel::OK, "message", "Game created.");
    answer.body["session_pin"] = created->pin;
    answer.body["session"] = created->id;
    return answer;
}

Answer Matchmaking::JoinPrivate(const Request& request) {
    const Caller& caller = *request.caller;
    const std::string& code = request.Field("game_code");
    int pin = 0;
    bool wellFormed = code.size() == 4;
    for (size_t i = 0; wellFormed && i < code.size(); ++i) {
        wellFormed = code[i] >= '0' && code[i] <= '9';
        // "4071" grows as 4, 40, 407, 4071. A character that is no digit ends the loop, and the
        // pin is then not used.
        pin = pin * 10 + (code[i] - '0');
    }
    // Guessing is what the limit stops: 9,000 codes, a few open at a time.
    if (limits::CodesBlocked(ctx_, caller.user.id)) {
        LogRefusal("join-private-game", "too many wrong codes this minute");
        return limits::TooMany("msg", "Too many wrong codes. Please wait a minute.");
    }
    // "0123" is four digits but gives 123, below the lowest code handed out, so it is answered and
    // counted like an unknown code.
    if (!wellFormed || pin < 1000) {
        limits::WrongCode(ctx_, caller.user.id);
        LogRefusal("join-private-game", "not a game code");
        return Reply(status::kNotFound, "msg", "There is no game with this code.");
    }
    const JoinOutcome outcome =
        ctx_.store.JoinPrivate(caller.user.id, pin, ctx_.now(), kPrivateSeconds, RandomSide());
    switch (outcome.status) {
        case JoinStatus::Joined:
            return Started(caller, outcome.session);
        case JoinStatus::UnknownCode:
            limits::WrongCode(ctx_, caller.user.id);
            LogRefusal("join-private-game", "unknown game code");
            return Reply(status::kNotFound, "msg", "There is no game with this code.");
        case JoinStatus::NotJoinable:
            // Counted as a guess too, then answered by the shared refusal below the switch.
            limits::WrongCode(ctx_, caller.user.id);
            break;
        case JoinStatus::CreatorAway:
            // A right code: no guess to count.
            LogRefusal("join-private-game", "the game's creator is not connected");
            return Reply(status::kNotJoinable, "msg",
                         "The player who created this game is not connected right now.");
    }
    LogRefusal("join-private-game", "game not joinable");
    return Reply(status::kNotJoinable, "msg",
                 "This game cannot be joined: it is your own, has started or has expired.");
}

}  // namespace server

#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Api.h"
#include "server/MatchEvents.h"

namespace server {

// send-game-msg: checks each event of a match against the session stored for it and passes
// on to the opponent only what the service's own board and clock allow. The service decides
// each result once and credits its points once.
//
// Scoring: the winner of a match gets kWinPoints, the loser nothing, once both sides have made
// two moves; a match ended sooner scores for nobody. The same two accounts score for their
// first kScoredPerPairDaily matches within a day. All-time points are the account's score;
// today's and this month's are the sums of the results since 00:00 UTC.
class Relay {
  public:
    static constexpr int64_t kWinPoints = 10;
    // Matches of the same two accounts that score within a day; later ones score nothing.
    static constexpr int64_t kScoredPerPairDaily = 3;
    static constexpr int64_t kTurnSeconds = 60;
    // A turn counts as run out only this much later, for the time a move takes to arrive.
    static constexpr int64_t kGraceSeconds = 5;
    // Second looks taken in one pass, and how long one is held for the instance taking it.
    static constexpr int kLooksPerPass = 256;
    static constexpr int64_t kLookLeaseSeconds = 30;

    // A client may send an event again under the same key ("idem") when no answer reached it:
    // the first answer is kept this long and given to every repeat, which changes nothing.
    static constexpr int64_t kKeepAnswerSeconds = 24 * 60 * 60;
    static constexpr size_t kMaxRequestKey = 64;
    // A change's answer as known once it is written, or nothing when it takes more to say.
    using WrittenAnswer = std::function<std::optional<Answer>()>;

    explicit Relay(Context& context) : ctx_(context), events_(context.publisher) {}

    Answer Handle(const Request& request);

    // match-events: a player's events of a match numbered above "after", in order, in
    // "events"; when more than kCatchUpEvents are missing, the whole match instead, in "state"
    // (board, counters, turn, each side's seconds left on its clock, players, result). "last" is
    // the number of the player's latest event either way.
    Answer CatchUp(const Request& request);
    static constexpr int kCatchUpEvents = 200;

    // match-state: the whole match in "state" for one of its players, and in "last" the number
    // of the player's latest event, which the state includes; for a screen built anew.
    Answer MatchState(const Request& request);
    // The player's live match to return to, if any. A match whose turn ran out on the service's
    // clock meanwhile is decided now (the side on move loses on time) and is none.
    std::optional<std::string> LiveMatchOf(const std::string& user_id);

    // Takes a second look at time-out reports that came before the turn had run out on the
    // service's clock (each client's clock starts a little after the service's). The looks
    // are kept in the store, one per player and session, so any instance takes them, none is
    // lost when an instance stops and nobody's reports crowd out another's.
    void RunDueChecks();
    size_t PendingCount() const;

  private:
    // A handler's answer and the events its change stored (numbered) or that go outside that
    // order (numbered 0); they are sent once the handler is done.
    struct Handled {
        Answer answer;
        std::vector<EventRecord> events;
        bool repeated = false;  // the request's key was used before: nothing ran
        bool kept = false;      // the answer was kept under the key with the change itself
        Handled() = default;
        Handled(Answer a) : answer(std::move(a)) {}  // NOLINT: a refusal sends nothing
    };

    // One per upstream kind of the protocol; `user` is the checked sender, `once` the
    // request's key when it has one.
    using Once = const RequestKey*;
    Handled On(const std::string& user, Once once, const game::protocol::ChalEvent& event);
    Handled On(const std::string& user, Once once, const game::protocol::EmojiEvent& event);
    Handled On(const std::string& user, Once once, const game::protocol::SurrenderEvent& event);
    Handled On(const std::string& user, Once once, const game::protocol::GameOverEvent& event);
    Handled On(const std::string& user, Once once, const game::protocol::EndWaitingEvent& event);
    // After a match, its two players only: one open offer at a time, for kRematchSeconds; an
    // acceptance (or two offers crossing) starts the new match, sides swapped, and is answered
    // as a match that starts (AUTOMATCHED with the opponent).
    Handled On(const std::string& user, Once once, const game::protocol::RematchOfferEvent& event);
    Handled On(const std::string& user, Once once, const game::protocol::RematchAnswerEvent& event);
    Handled Rematch(const std::string& user, const std::string& session, bool offer, bool accept);

    // The match's "state" for the player on `side` into the answer; false when the stored board
    // cannot be read.
    bool AddState(const SessionRecord& session, int side, Answer& answer);

    Handled Report(const std::string& user_id, Once once, const std::string& session_id, bool won,
                   int reason, int looks);
    // The session's change with its events, kept under the request's key when there is one.
    // `written` is the answer once the change is written, when that needs nothing read after
    // it: it is then kept with the key in the same transaction.
    void Change(const std::string& session_id, Once once, const Store::SessionEventChange& change,
                Handled& handled, const WrittenAnswer& written = nullptr);
    // The answer a repeated key gets: the first one, or, when the change committed but its
    // answer was not kept (the instance stopped between), that the event was taken.
    Answer Repeat(const std::string& user, const std::string& key, const std::string& session);

    Context& ctx_;
    EventPublisher events_;
};

}  // namespace server

#pragma once

#include <mutex>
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
    // Early time-out reports kept for a second look; beyond this they are refused outright.
    static constexpr size_t kMaxPending = 4096;

    explicit Relay(Context& context) : ctx_(context), events_(context.publisher) {}

    Answer Handle(const Request& request);

    // Takes a second look at time-out reports that came before the turn had run out on the
    // service's clock (each client's clock starts a little after the service's). Only reads
    // and writes the store, so losing the list loses no match state.
    void RunDueChecks();
    size_t PendingCount() const;

  private:
    // A handler's answer and the events its change stored (numbered) or that go outside that
    // order (numbered 0); they are sent once the handler is done.
    struct Handled {
        Answer answer;
        std::vector<EventRecord> events;
        Handled() = default;
        Handled(Answer a) : answer(std::move(a)) {}  // NOLINT: a refusal sends nothing
    };

    struct Pending {
        int64_t due = 0;
        std::string user_id;
        std::string session;
        bool won = false;
        int reason = 0;
        int looks = 0;
    };

    // One per upstream kind of the protocol; `user` is the checked sender.
    Handled On(const std::string& user, const game::protocol::ChalEvent& event);
    Handled On(const std::string& user, const game::protocol::EmojiEvent& event);
    Handled On(const std::string& user, const game::protocol::SurrenderEvent& event);
    Handled On(const std::string& user, const game::protocol::GameOverEvent& event);
    Handled On(const std::string& user, const game::protocol::EndWaitingEvent& event);

    Handled Report(const std::string& user_id, const std::string& session_id, bool won, int reason,
                   int looks);
    void Defer(Pending pending);

    Context& ctx_;
    EventPublisher events_;
    mutable std::mutex mutex_;
    std::vector<Pending> pending_;
};

}  // namespace server

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"
#include "game/backend/UserData.h"

namespace engine {
class Runtime;
}

namespace game {

// The events of the player's matches on their way to send-game-msg, one at a time in the order
// they were made: a report must not overtake the move that ended the match. It belongs to the
// run, not to the match screen, so an event queued as the screen goes (the result behind a slow
// move) is still sent.
//
// Each event carries a key of its own ("idem"). One that gets no answer at all (no connection,
// refused, timed out) is sent again, the same request under the same key, after waits that
// double from kFirstRetryDelay up to kMaxRetryDelay, each drawn a little apart; the service
// gives a repeated key its first answer, so the event counts once however often it went. An
// answer of any kind, refusals and HTTP errors too, ends the tries; so do kGiveUpSeconds
// without one.
class MatchOutbox : public engine::Component {
    DK_COMPONENT(MatchOutbox)
  public:
    static constexpr float kFirstRetryDelay = 0.5f;
    static constexpr float kMaxRetryDelay = 8.0f;
    static constexpr int64_t kGiveUpSeconds = 120;

    // The run's outbox, made on first use and kept across scenes.
    static MatchOutbox& Of(engine::Runtime& runtime);

    void Send(std::string msg_type, std::string msg_content, UserData user);
    // Events answered or given up on so far.
    uint64_t sent() const { return done_; }
    // Events queued and not yet answered or given up on.
    uint64_t pending() const { return queued_ - done_; }
    // Since when (UTC seconds) the event at the head has gone without an answer; 0 while the
    // service answers.
    int64_t unansweredSince() const { return unansweredSince_; }
    // Ends the run once every queued event is answered or given up on, or after `seconds` of
    // game time at the latest (a window closed during a match: its surrender and result go out
    // first, and a dead service does not hold the window open).
    void QuitWhenSent(float seconds);
    // Whether a send made with this access token was refused because the account signed in
    // on another device since.
    bool EndedElsewhere(const std::string& token) const {
        return !endedToken_.empty() && token == endedToken_;
    }
    // For tests that cannot wait the full time-outs.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
    nlohmann::json Inspect() const override;

  private:
    engine::Routine Deliver(std::string msg_type, std::string msg_content, UserData user,
                            uint64_t ticket);
    std::string KeyFor(uint64_t ticket);
    engine::Routine QuitAfter(float seconds);

    // Enough for a request that hangs: the next event waits for this one.
    std::chrono::milliseconds connectTimeout_{10'000};
    std::chrono::milliseconds totalTimeout_{20'000};
    uint64_t queued_ = 0;
    uint64_t done_ = 0;
    uint64_t retries_ = 0;
    int64_t unansweredSince_ = 0;
    std::string endedToken_;
    // Makes this run's keys differ from every other run's of the same player, seeded or not.
    std::string runNonce_;
};

}  // namespace game

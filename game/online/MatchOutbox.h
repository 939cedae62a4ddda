#pragma once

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
class MatchOutbox : public engine::Component {
    DK_COMPONENT(MatchOutbox)
  public:
    // The run's outbox, made on first use and kept across scenes.
    static MatchOutbox& Of(engine::Runtime& runtime);

    void Send(std::string msg_type, std::string msg_content, UserData user);
    // Events answered or given up on so far.
    uint64_t sent() const { return done_; }
    // Events queued and not yet answered or given up on.
    uint64_t pending() const { return queued_ - done_; }
    nlohmann::json Inspect() const override;

  private:
    engine::Routine Deliver(std::string msg_type, std::string msg_content, UserData user,
                            uint64_t ticket);

    uint64_t queued_ = 0;
    uint64_t done_ = 0;
};

}  // namespace game

#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "game/solver/MatchReview.h"

namespace engine {
class Text;
}

namespace game {

// The review of a finished match: its moves in order, each judged against the solved game for
// the side that made it, stepped through back and forth with the position after it.
class ReviewController : public engine::Component {
    DK_COMPONENT(ReviewController)
  public:
    engine::Text* TxtMove = nullptr;
    engine::Text* TxtBoard = nullptr;
    engine::Text* TxtStatus = nullptr;

    void Start() override;
    void Step(int delta);
    void GoHome();
    // The next older of the kept matches, round to the newest after the last.
    void OlderMatch();
    nlohmann::json Inspect() const override;

  private:
    void Show();

    std::vector<Move> moves_;
    std::string opponent_;  // "online against NAME" for an online match
    std::string opponentName_;
    std::vector<solver::ReviewedMove> review_;
    bool ready_ = false;
    int shown_ = 0;  // moves played on the board shown
};

}  // namespace game

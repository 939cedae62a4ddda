#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"
#include "game/backend/UserData.h"
#include "game/rules/Dormakel.h"
#include "game/solver/MatchReview.h"

namespace engine {
class GameObject;
class Text;
}  // namespace engine

namespace game {

// The review of a finished match: its moves in order, each judged against the solved game for
// the side that made it, stepped through back and forth on the board with the game's pieces.
// What the game cannot judge in time on its own is asked of the service for a signed-in player.
class ReviewController : public engine::Component {
    DK_COMPONENT(ReviewController)
  public:
    static constexpr int kListRows = 5;

    // Set by the scene.
    engine::Text* TxtMove = nullptr;    // the shown move and its judgement
    engine::Text* TxtStatus = nullptr;  // which match, and how far the judging has got
    engine::Text* TxtCounts = nullptr;  // goats in hand and captured, the side to move
    // The moves around the shown one, a goat's and a tiger's move a row.
    std::array<engine::Text*, kListRows> TxtMoveList{};
    engine::Color listInk{}, listShown{};
    // The board's points (only their places are used) and the pieces, 0..3 the tigers.
    std::array<engine::GameObject*, Dormakel::SPOT_COUNT> points{};
    std::array<engine::GameObject*, Dormakel::PIECE_COUNT> pieces{};
    // The shown move's start and end; a move that kept the value where it was thrown away.
    engine::GameObject *MoveFrom = nullptr, *MoveTo = nullptr;
    engine::GameObject *BestFrom = nullptr, *BestTo = nullptr;

    void Start() override;
    void Step(int delta);
    void GoHome();
    // The next older of the kept matches, round to the newest after the last.
    void OlderMatch();
    nlohmann::json Inspect() const override;

  private:
    void Show();
    void ShowBoard(const solver::MaskBoard& board);
    void ShowList();
    std::string PlyText(int index) const;
    solver::MaskBoard BoardAfter(int plies) const;
    // Asks the service about each position the game's own judging left unknown, in order,
    // until it has none or the service gives no answer.
    engine::Routine AskService(UserData user);

    std::vector<Move> moves_;
    std::vector<solver::ReviewedMove> review_;
    bool ready_ = false;
    bool asking_ = false;
    int shown_ = 0;  // moves played on the board shown
    std::string opponentName_;
    bool online_ = false;
};

}  // namespace game

#include "game/scenes/ReviewScene.h"

#include <algorithm>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/ui/Text.h"
#include "game/match/ReviewLog.h"
#include "game/solver/GameTable.h"

namespace game {

namespace {
using namespace engine;

// What each position may spend on its value; values not found in it stay unknown.
constexpr double kSecondsEach = 0.1;

std::string BoardText(const std::vector<Move>& moves, int played) {
    solver::MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    for (int i = 0; i < played && i < static_cast<int>(moves.size()); ++i)
        b = solver::Play(b, moves[i]);
    std::string text;
    for (int row = 4; row >= 0; --row) {
        text += std::to_string(row + 1) + "  ";
        for (int col = 0; col < 5; ++col) {
            const int s = 5 * row + col;
            text += (b.tigers >> s & 1) ? "T " : (b.goats >> s & 1) ? "G " : ". ";
        }
        text += "\n";
    }
    text += "   a b c d e   in hand " + std::to_string(b.goatsInHand);
    return text;
}
}  // namespace

void ReviewController::Start() {
    const std::vector<KeptMatch> matches = ReviewLog::Load(runtime().settings());
    const int wanted = ReviewLog::requested;
    if (wanted >= 0 && wanted < static_cast<int>(matches.size())) {
        moves_ = matches[wanted].moves;
        opponentName_ = matches[wanted].opponent;
        opponent_ = matches[wanted].online ? "online against " + opponentName_ : "";
    }
    Show();
    const std::vector<Move> moves = moves_;
    engine::BackgroundJobs::Start("review", [alive = Alive(), moves, this] {
        std::vector<solver::ReviewedMove> review =
            solver::ReviewMatch(moves, solver::GameTables(), kSecondsEach);
        engine::MainThreadQueue::Post(alive, [this, review = std::move(review)] {
            review_ = review;
            ready_ = true;
            Show();
        });
    });
}

void ReviewController::Step(int delta) {
    shown_ = std::clamp(shown_ + delta, 0, static_cast<int>(moves_.size()));
    Show();
}

void ReviewController::GoHome() {
    runtime().LoadScene("MenuScene");
}

void ReviewController::OlderMatch() {
    const int kept = static_cast<int>(ReviewLog::Load(runtime().settings()).size());
    ReviewLog::requested = kept > 0 ? (ReviewLog::requested + 1) % kept : 0;
    runtime().LoadScene("ReviewScene");
}

void ReviewController::Show() {
    if (TxtBoard) TxtBoard->text = BoardText(moves_, shown_);
    if (TxtStatus) {
        TxtStatus->text = moves_.empty() ? "No match to review"
                          : ready_       ? std::to_string(moves_.size()) + " moves" +
                                         (opponent_.empty() ? "" : ", " + opponent_)
                                   : "Judging the moves...";
    }
    if (!TxtMove) return;
    if (shown_ == 0) {
        TxtMove->text = "Start";
        return;
    }
    const int i = shown_ - 1;
    std::string line = std::to_string(shown_) + ". ";
    if (i < static_cast<int>(review_.size())) {
        const solver::ReviewedMove& r = review_[i];
        line += r.text + "  " + r.change;
        if (!r.detail.empty()) line += " (" + r.detail + ")";
        if (!r.best.empty()) line += ", best " + r.best;
    } else {
        const int side = i % 2 == 0 ? Dormakel::GOAT : Dormakel::TIGER;
        line += solver::MoveNotation(moves_[i], side) + (ready_ ? "  unknown" : "");
    }
    TxtMove->text = line;
}

nlohmann::json ReviewController::Inspect() const {
    nlohmann::json moves = nlohmann::json::array();
    for (const solver::ReviewedMove& r : review_)
        moves.push_back(solver::ReviewJson(r));
    return {{"match", ReviewLog::requested},
            {"ready", ready_},
            {"count", moves_.size()},
            {"shown", shown_},
            {"online", !opponent_.empty()},
            {"opponent", opponentName_},
            {"moves", moves}};
}

}  // namespace game

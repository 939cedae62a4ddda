/*
 * Steps through a finished match on a board and shows a judgement of each move. Start checks the
 * stored moves into moves_, draws at once and leaves the judging to a background job, which posts
 * review_ back to the main thread. AskService may then fill in values still unknown, one position
 * at a time. shown_, the number of moves played, decides what is displayed: Step changes it, and
 * Show redraws board, list and text from moves_ and review_. Until the job has posted, review_ is
 * empty, so its readers check its size and fall back to plain notation.
 */
#include "game/scenes/ReviewScene.h"

#include <algorithm>
#include <bit>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/ui/Text.h"
#include "game/match/ReviewLog.h"
#include "game/offline/ServiceAnalysis.h"
#include "game/solver/AnalyseLine.h"
#include "game/solver/GameTable.h"
#include "game/ui/FittedText.h"

namespace game {

namespace {
using namespace engine;

// What each position may spend on its value; values not found in it stay unknown. The nodes
// decide, so that a review reads the same on any machine; the time only caps a slow one.
constexpr double kSecondsEach = 2.0;
constexpr uint64_t kNodesEach = 200'000;

void Say(Text* label, const std::string& text) {
    if (label) ShowText(&label->gameObject(), text);
}

// A null point hides the mark. World positions are used, so mark and point need not have the same
// parent.
void Place(GameObject* mark, GameObject* point) {
    if (!mark) return;
    mark->SetActive(point != nullptr);
    if (point) mark->SetWorldPosition(point->WorldPosition());
}

// The review's mark after a move: "?" threw the value away, "!" won the game.
const char* Mark(const solver::ReviewedMove& r) {
    if (r.change == "thrown away") return "?";
    if (r.change == "won") return "!";
    return "";
}
}  // namespace

void ReviewController::Start() {
    const std::vector<KeptMatch> matches = ReviewLog::Load(runtime().settings());
    // An index outside the kept matches leaves moves_ empty, which Show reports as "No match to
    // review".
    const int wanted = ReviewLog::requested;
    if (wanted >= 0 && wanted < static_cast<int>(matches.size())) {
        const KeptMatch& match = matches[wanted];
        online_ = match.online;
        opponentName_ = match.opponent;
        // Only what the rules allow is shown: a stored move that is not legal ends the match.
        solver::MaskBoard b = solver::StartBoard();
        for (const Move& m : match.moves) {
            const std::vector<Move> legal = solver::LegalMoves(b);
            if (std::find(legal.begin(), legal.end(), m) == legal.end()) break;
            moves_.push_back(m);
            b = solver::Play(b, m);
        }
    }
    Show();
    const std::vector<Move> moves = moves_;
    // The job works on its own copy of the moves. It uses `this` only inside the posted function,
    // which runs on the main thread and is tied to the component by `alive`.
    engine::BackgroundJobs::Start("review", [alive = Alive(), moves, this] {
        std::vector<solver::ReviewedMove> review =
            solver::ReviewMatch(moves, solver::GameTables(), kSecondsEach, kNodesEach);
        engine::MainThreadQueue::Post(alive, [this, review = std::move(review)] {
            review_ = review;
            ready_ = true;
            if (const auto user = service_analysis::Caller(runtime().settings())) {
                // Set before the routine starts: the routine clears it at its end, and setting it
                // afterwards could leave it on for good.
                asking_ = true;
                StartRoutine(AskService(*user));
            }
            Show();
        });
    });
}

engine::Routine ReviewController::AskService(UserData user) {
    // `b` is always the position before move i, so it is advanced for every move, also for those
    // that need no request.
    solver::MaskBoard b = solver::StartBoard();
    for (size_t i = 0; i < review_.size(); ++i) {
        solver::ReviewedMove& r = review_[i];
        // The position after one move is the position before the next, so an answer for move i - 1
        // is carried over and can spare a request.
        if (i > 0 && !r.before.known && review_[i - 1].after.known) {
            r.before = review_[i - 1].after;
            solver::CompleteReview(r, b, {});
        }
        // A move that threw its value away is shown with a move that would have kept it.
        const bool noBest = r.change == "thrown away" && r.bestMove.ToPosition < 0;
        if (!r.before.known || !r.after.known || noBest) {
            BackendRequest request = service_analysis::Request(b, user);
            co_await request.Send();
            const std::optional<solver::Analysis> analysis = service_analysis::Read(request, b);
            // The first missing answer ends the asking. Later moves keep what they have, and the
            // flag is still cleared below.
            if (!analysis) break;
            solver::CompleteReview(review_[i], b, *analysis);
            Show();
        }
        b = solver::Play(b, review_[i].move);
    }
    asking_ = false;
    Show();
}

// shown_ stays between 0, the starting board, and the number of moves, so a step past either end
// changes nothing.
void ReviewController::Step(int delta) {
    shown_ = std::clamp(shown_ + delta, 0, static_cast<int>(moves_.size()));
    Show();
}

void ReviewController::GoHome() {
    runtime().LoadScene("MenuScene");
}

void ReviewController::OlderMatch() {
    const int kept = static_cast<int>(ReviewLog::Load(runtime().settings()).size());
    // With three matches kept the index goes 0, 1, 2 and back to 0. The test for none kept avoids
    // a remainder by zero. The index is static, so it outlives the reload and the new scene's
    // Start reads it.
    ReviewLog::requested = kept > 0 ? (ReviewLog::requested + 1) % kept : 0;
    runtime().LoadScene("ReviewScene");
}

// Replays from the start each time, so no positions have to be stored or kept in step with shown_.
solver::MaskBoard ReviewController::BoardAfter(int plies) const {
    solver::MaskBoard b = solver::StartBoard();
    for (int i = 0; i < plies && i < static_cast<int>(moves_.size()); ++i)
        b = solver::Play(b, moves_[i]);
    return b;
}

std::string ReviewController::PlyText(int index) const {
    if (index < static_cast<int>(review_.size())) return review_[index].text + Mark(review_[index]);
    // Goats move first, so even indexes are theirs.
    const int side = index % 2 == 0 ? Dormakel::GOAT : Dormakel::TIGER;
    return solver::MoveNotation(moves_[index], side);
}

void ReviewController::ShowBoard(const solver::MaskBoard& b) {
    uint32_t tigers = b.tigers, goats = b.goats;
    for (int piece = 0; piece < Dormakel::PIECE_COUNT; ++piece) {
        GameObject* view = pieces[piece];
        if (!view) continue;
        uint32_t& rest = piece < Dormakel::TIGER_COUNT ? tigers : goats;
        // Takes the lowest spot left in the mask, and the next line clears it. For goats 0b10100
        // the first goat piece goes to spot 2, the second to spot 4, and the rest are hidden.
        // Pieces therefore follow spot order, not the identity of a goat.
        const int spot = rest ? std::countr_zero(rest) : -1;
        if (rest) rest &= rest - 1;
        Place(view, spot >= 0 ? points[spot] : nullptr);
    }
    GameObject* none = nullptr;
    const Move played = shown_ > 0 ? moves_[shown_ - 1] : Move::None();
    Place(MoveFrom, Dormakel::IsSpot(played.FromPositon) ? points[played.FromPositon] : none);
    Place(MoveTo, Dormakel::IsSpot(played.ToPosition) ? points[played.ToPosition] : none);
    // The suggestion is an alternative to the move just played, not advice for the position on the
    // board.
    const Move best = shown_ > 0 && shown_ <= static_cast<int>(review_.size())
                          ? review_[shown_ - 1].bestMove
                          : Move::None();
    Place(BestFrom, Dormakel::IsSpot(best.FromPositon) ? points[best.FromPositon] : none);
    Place(BestTo, Dormakel::IsSpot(best.ToPosition) ? points[best.ToPosition] : none);
    if (TxtCounts) {
        const bool over = solver::LegalMoves(b).empty();
        TxtCounts->text = "In hand " + std::to_string(b.goatsInHand) + "   Killed " +
                          std::to_string(solver::GoatsKilled(b)) + "   " +
                          (over                       ? "Game over"
                           : b.side == Dormakel::GOAT ? "Goats to move"
                                                      : "Tigers to move");
    }
}

void ReviewController::ShowList() {
    const int count = static_cast<int>(moves_.size());
    const int rows = (count + 1) / 2;
    // The row of the shown move in the middle, as far as the list allows.
    const int shownRow = shown_ > 0 ? (shown_ - 1) / 2 : 0;
    // With 20 moves there are 10 rows. Move 13 is in row 6, so the list starts at row 4; move 20
    // is in row 9, and the start is held at 5. The max keeps the upper bound from falling below 0
    // in a short match, which std::clamp does not allow.
    const int first = std::clamp(shownRow - kListRows / 2, 0, std::max(0, rows - kListRows));
    for (int k = 0; k < kListRows; ++k) {
        Text* line = TxtMoveList[k];
        if (!line) continue;
        const int row = first + k;
        line->color = row == shownRow && shown_ > 0 ? listShown : listInk;
        std::string text;
        if (row < rows) {
            text = std::to_string(row + 1) + ".  ";
            // The min ends the last row after one move when the match has an odd number of them.
            for (int ply = 2 * row; ply < std::min(2 * row + 2, count); ++ply) {
                const std::string move = PlyText(ply);
                text += ply + 1 == shown_ ? "[" + move + "]" : " " + move + " ";
                if (ply == 2 * row) text += "   ";
            }
        }
        Say(line, text);
    }
}

void ReviewController::Show() {
    ShowBoard(BoardAfter(shown_));
    ShowList();
    {
        std::string status = moves_.empty() ? "No match to review"
                             : !ready_      ? "Judging the moves..."
                                            : std::to_string(moves_.size()) + " moves";
        if (!moves_.empty() && online_) status += ", online against " + opponentName_;
        if (asking_) status += ", asking the service";
        Say(TxtStatus, status);
    }
    // With no move played there is nothing to judge, and shown_ - 1 would be no valid index.
    if (shown_ == 0) {
        Say(TxtMove, moves_.empty() ? "" : "Start: press NEXT");
        return;
    }
    const int i = shown_ - 1;
    std::string line = std::to_string(shown_) + ". ";
    if (i < static_cast<int>(review_.size())) {
        const solver::ReviewedMove& r = review_[i];
        const nlohmann::json judged = solver::ReviewJson(r);
        const std::string before = judged["before"], after = judged["after"];
        line += r.text + "  ";
        if (r.change == "kept") {
            line += "kept (" + after + ")";
        } else if (r.change == "unknown") {
            // Equal values are written once and differing ones as a change from one to the other.
            line += before == after ? before : before + " → " + after;
        } else {
            line += r.change;
        }
        if (!r.detail.empty()) line += " (" + r.detail + ")";
        if (!r.best.empty()) line += ", best " + r.best;
    } else {
        // "unknown" is added only once the judging is done; before that a missing entry just means
        // it is not ready.
        line += PlyText(i) + (ready_ ? "  unknown" : "");
    }
    Say(TxtMove, line);
}

// "count" is the number of moves in the match, while "moves" holds the judged ones and stays empty
// until the job has posted.
nlohmann::json ReviewController::Inspect() const {
    nlohmann::json moves = nlohmann::json::array();
    for (const solver::ReviewedMove& r : review_)
        moves.push_back(solver::ReviewJson(r));
    const solver::MaskBoard b = BoardAfter(shown_);
    return {{"match", ReviewLog::requested},
            {"ready", ready_},
            {"asking", asking_},
            {"count", moves_.size()},
            {"shown", shown_},
            {"online", online_},
            {"opponent", opponentName_},
            {"board", solver::PositionText(b)},
            {"moves", moves}};
}

}  // namespace game

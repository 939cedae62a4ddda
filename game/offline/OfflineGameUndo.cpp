// Taking back the person's last move and the computer's reply, for 2 diamonds; a hint of the
// best move for 1.
#include "engine/core/BackgroundJobs.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Random.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/offline/OfflineGame.h"
#include "game/offline/ServiceAnalysis.h"
#include "game/solver/GameTable.h"
#include "game/solver/PerfectPlayer.h"

namespace game {

namespace {
using namespace match_view;
constexpr int kBlank = Dormakel::BLANK;
constexpr int kUndoPrice = 2;
constexpr int kHintPrice = 1;

// Names the position a hint was asked for, so an answer for another one is dropped.
uint64_t PositionKey(const std::array<int, Dormakel::SPOT_COUNT>& map, int turn, int inHand) {
    // The piece index on each point goes in, not just its type, so the same pattern made by other
    // goats has another key. The multiplication makes the order of the points count, and unsigned
    // overflow simply wraps. A turn value of 1 with 5 goats in hand starts the key at 36.
    uint64_t key = static_cast<uint64_t>(turn) * 31 + static_cast<uint64_t>(inHand);
    for (int entry : map)
        key = key * 1000003 + static_cast<uint64_t>(entry + 3);
    return key;
}
}  // namespace

// The first test matters during a take-back, when turn is -1 and nobody may move. Against the
// computer, gameType has the same value as the side the person plays.
bool OfflineGame::PersonToMove() const {
    if (turn != Dormakel::GOAT && turn != Dormakel::TIGER) return false;
    return Dormakel::gameType == Dormakel::TWOPLAYERGAME || turn == Dormakel::gameType;
}

// Starts the search and returns; the diamond is checked here but taken only in OnHintReady, when a
// hint is really shown. hintPending_ allows one request at a time and stays set through a service
// request that follows the search.
void OfflineGame::ShowHint() {
    if (isGameOver || hintPending_ || !PersonToMove()) return;
    Cue("Click");
    if (diamondCount < kHintPrice) {
        Trigger(NotEnoughDiamondAnimator, "Show");
        return;
    }
    solver::MaskBoard position = solver::ToMasks(board.ToVirtualBoard(turn));
    position.side = turn;
    const uint64_t key = PositionKey(board.spotsMap, turn, board.goatsInHand);
    const uint64_t seed = engine::Random::NextSeed();
    hintPending_ = true;
    // The job works on copies of the position, key and seed. It carries the screen's pointer along
    // but uses it only in the posted step, which runs on the main thread under the Alive() token.
    const bool started =
        engine::BackgroundJobs::Start("hint", [alive = Alive(), position, key, seed, this] {
            const solver::PerfectChoice choice = solver::ChoosePerfectMove(
                position, solver::GameTable(), solver::kPerfectMoveSeconds, seed);
            engine::MainThreadQueue::Post(alive, [this, key, position, choice] {
                // Not known in time here: the service may know it.
                const auto user = choice.value.known
                                      ? std::nullopt
                                      : service_analysis::Caller(runtime().settings());
                if (user) {
                    StartRoutine(HintFromService(key, position, *user, choice.move));
                } else {
                    OnHintReady(key, choice.move);
                }
            });
        });
    // No answer will come from a job that did not start, so nothing else would clear the flag and
    // later requests would be refused.
    if (!started) hintPending_ = false;
}

engine::Routine OfflineGame::HintFromService(uint64_t key, solver::MaskBoard position,
                                             UserData user, Move local) {
    BackendRequest request = service_analysis::Request(position, user);
    co_await request.Send();
    const std::optional<solver::Analysis> analysis = service_analysis::Read(request, position);
    const Move best =
        analysis ? service_analysis::BestKnown(*analysis, position.side, engine::Random::NextSeed())
                 : Move::None();
    // The move found by the local search stands in when the service gives none, so a failed
    // request still ends in OnHintReady and releases hintPending_.
    OnHintReady(key, best.ToPosition >= 0 ? best : local);
}

// Shows and charges for a hint only if it still fits the board. The pending flag is cleared before
// the checks, so a dropped answer costs nothing and leaves the way open for a new request.
void OfflineGame::OnHintReady(uint64_t position, const Move& move) {
    hintPending_ = false;
    if (isGameOver || !PersonToMove() || !Dormakel::IsSpot(move.ToPosition)) return;
    if (position != PositionKey(board.spotsMap, turn, board.goatsInHand)) return;
    hint_ = move;
    hintPosition_ = position;
    MarkHint(move.FromPositon, move.ToPosition);
    diamondCount -= kHintPrice;
    runtime().settings().SetInt("DiamondCount", diamondCount);
    SetText(TxtDiamondCount, std::to_string(diamondCount));
}

// A spot of -1 hides its mark. A goat entering from the hand therefore shows only HintTo, and
// MarkHint(-1, -1) clears both.
void OfflineGame::MarkHint(int from, int to) {
    const std::pair<GameObject*, int> marks[] = {{HintFrom, from}, {HintTo, to}};
    for (const auto& [mark, spot] : marks) {
        if (!mark) continue;
        const bool shown = Dormakel::IsSpot(spot) && spots[spot];
        mark->SetActive(shown);
        if (shown) mark->SetWorldPosition(spots[spot]->WorldPosition());
    }
}

// The button on the person's turn; the marks until the position changes.
void OfflineGame::UpdateHint() {
    const bool shown = PersonToMove() && !isGameOver && !goatPicked && !tigerPicked;
    if (PnlHint && PnlHint->activeSelf() != shown) PnlHint->SetActive(shown);
    // A ToPosition of 0 or more means a hint is on show. The key changes with the board, the turn
    // or the goats in hand, so a move by either side or a take-back removes the marks.
    if (hint_.ToPosition >= 0 &&
        hintPosition_ != PositionKey(board.spotsMap, turn, board.goatsInHand)) {
        hint_ = Move::None();
        MarkHint(-1, -1);
    }
}

void OfflineGame::UndoMove() {
    if (isGameOver) return;
    Cue("Click");
    if (diamondCount < kUndoPrice) {
        Trigger(NotEnoughDiamondAnimator, "Show");
        return;
    }
    // Only the person's own turn with a whole exchange recorded can be taken back; anything
    // else costs nothing.
    if (turn != Dormakel::gameType || movesQueue.Count() < 2) return;
    // The queue gives the older record first: item1 is the person's move and item2 the computer's
    // reply. The reply has to be undone first, since the person's move may not fit the board until
    // it is gone.
    const UndoMoveItem item1 = movesQueue.Dequeue();
    const UndoMoveItem item2 = movesQueue.Dequeue();
    for (int taken = 0; taken < 2 && !moveLog_.empty(); ++taken)
        moveLog_.pop_back();
    turnBeforeUndo = turn;
    // Set, like turnBeforeUndo, before the routines start: UndoWithSlideAnim overwrites turn, and
    // with an unusable record it calls EndTakeBack straight away.
    undosPending_ = 2;
    StartRoutine(UndoWithSlideAnim(item2));
    StartRoutine(WaitAndRun(item1));
    diamondCount -= kUndoPrice;
    runtime().settings().SetInt("DiamondCount", diamondCount);
    SetText(TxtDiamondCount, std::to_string(diamondCount));
}

engine::Routine OfflineGame::WaitAndRun(UndoMoveItem item1) {
    turn = -1;
    // Undoing a capture takes two slides, the tiger back and then the goat, so the older move
    // waits for both.
    co_await engine::WaitForSeconds{2 * PIECE_SLIDE_ANIM_TIME_MOVE};
    StartRoutine(UndoWithSlideAnim(item1));
}

// Called once for each of the two records. The first call brings the count from 2 to 1 and keeps
// turn at -1; the second brings it to 0 and gives the turn back to the person.
void OfflineGame::EndTakeBack() {
    if (undosPending_ > 0) --undosPending_;
    turn = undosPending_ > 0 ? -1 : turnBeforeUndo;
    // The move before the exchange is not recorded, so nothing is marked.
    if (undosPending_ == 0) MarkLastMove(-1, -1);
}

engine::Routine OfflineGame::UndoWithSlideAnim(UndoMoveItem item) {
    if (item.GottiIndex < 0 || item.GottiIndex >= Dormakel::PIECE_COUNT) {
        // An unusable record must still be counted as finished, or the count would never reach 0
        // and the turn would stay at -1.
        EndTakeBack();
        co_return;
    }
    Gotti& g = gottiList[item.GottiIndex];
    turn = -1;
    if (item.ToPosition == UndoMoveItem::TO_HAND) {
        SlideToHand(item.GottiIndex);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
        // FromPosition is the point the goat stands on now. The count in hand and lastBoardedGoat
        // change together, because a stored match is accepted only when the two agree.
        board.spotsMap[item.FromPosition] = kBlank;
        board.goatsInHand += 1;
        board.lastBoardedGoat -= 1;
        Trigger(GoatsInHandAnimator, "Change");
        FindTrappedTigers();
        DisplayGoatsInHand(board.goatsInHand);
        EndTakeBack();
        co_return;
    }
    SlideToSpot(item.GottiIndex, item.ToPosition);
    co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
    board.spotsMap[item.ToPosition] = item.GottiIndex;
    board.spotsMap[item.FromPosition] = kBlank;
    if (g.type == Dormakel::TIGER) {
        DisplayGoatsKilled(board.goatsKilled);
        FindTrappedTigers();
        if (item.KilledGottiIndex >= 0 && item.KilledGottiIndex < Dormakel::PIECE_COUNT &&
            Dormakel::IsSpot(item.KilledToPosition)) {
            // The goat returns only after the tiger has jumped back, and the trapped tigers are
            // worked out again afterwards because the returned goat can block a way.
            ReleaseKilled(item.KilledGottiIndex);
            SlideToSpot(item.KilledGottiIndex, item.KilledToPosition);
            co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
            board.spotsMap[item.KilledToPosition] = item.KilledGottiIndex;
            board.goatsKilled -= 1;
            Trigger(GoatsKilledAnimator, "Change");
            DisplayGoatsKilled(board.goatsKilled);
            FindTrappedTigers();
        }
    } else {
        FindTrappedTigers();
    }
    EndTakeBack();
}

}  // namespace game

// Taking back the person's last move and the computer's reply, for 2 diamonds.
#include "engine/scene/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/offline/OfflineGame.h"

namespace game {

namespace {
using namespace match_view;
constexpr int kBlank = Dormakel::BLANK;
constexpr int kUndoPrice = 2;
}  // namespace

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
    const UndoMoveItem item1 = movesQueue.Dequeue();
    const UndoMoveItem item2 = movesQueue.Dequeue();
    turnBeforeUndo = turn;
    undosPending_ = 2;
    StartRoutine(UndoWithSlideAnim(item2));
    StartRoutine(WaitAndRun(item1));
    diamondCount -= kUndoPrice;
    runtime().settings().SetInt("DiamondCount", diamondCount);
    SetText(TxtDiamondCount, std::to_string(diamondCount));
}

engine::Routine OfflineGame::WaitAndRun(UndoMoveItem item1) {
    turn = -1;
    co_await engine::WaitForSeconds{2 * PIECE_SLIDE_ANIM_TIME_MOVE};
    StartRoutine(UndoWithSlideAnim(item1));
}

void OfflineGame::EndTakeBack() {
    if (undosPending_ > 0) --undosPending_;
    turn = undosPending_ > 0 ? -1 : turnBeforeUndo;
    // The move before the exchange is not recorded, so nothing is marked.
    if (undosPending_ == 0) MarkLastMove(-1, -1);
}

engine::Routine OfflineGame::UndoWithSlideAnim(UndoMoveItem item) {
    if (item.GottiIndex < 0 || item.GottiIndex >= Dormakel::PIECE_COUNT) {
        EndTakeBack();
        co_return;
    }
    Gotti& g = gottiList[item.GottiIndex];
    turn = -1;
    if (item.ToPosition == UndoMoveItem::TO_HAND) {
        SlideToHand(item.GottiIndex);
        co_await engine::WaitForSeconds{PIECE_SLIDE_ANIM_TIME_MOVE};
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

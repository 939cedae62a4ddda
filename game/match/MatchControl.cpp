/*
 * Turns touches on the board into moves, runs the turn clock, records the moves and opens the
 * dialogs that the match screens share. A touched spot goes through GoatMoveAt or TigerMoveAt,
 * which either select a piece or return a move checked by Legal; carrying the move out is left to
 * the caller. A piece's status flows from the board to its picture through the callback that
 * FollowPieceStatus installs. KeepForReview looks up the result dialog in the scene, so
 * OpenGameOverDialog has to come first.
 */
#include "game/match/MatchControl.h"

#include <algorithm>
#include <utility>

#include "engine/core/MainThreadQueue.h"
#include "engine/runtime/Runtime.h"
#include "game/match/ReviewLog.h"
#include "game/ui/ConfirmDialog.h"
#include "game/ui/GameOverDlg.h"
#include "game/ui/SoundSettingsDlg.h"

namespace game {

void MatchControl::SetGottiSprite(int spotIndex, int status) {
    if (Dormakel::IsSpot(spotIndex)) ShowGottiStatus(board.spotsMap[spotIndex], status);
}

void MatchControl::OnFinishedGameOver() {
    OnGameOverFinished.Invoke();
}

void MatchControl::Select(int spot, bool& picked) {
    // Set before the early return too, so a touch on the piece already picked is not refused by
    // AnswerTouch.
    touchAnswered_ = true;
    if (picked) {
        if (pickedFrom == spot) return;
        SetGottiStatusAt(pickedFrom, Gotti::ACTIVE);
    }
    SetGottiStatusAt(spot, Gotti::PICKED);
    pickedFrom = spot;
    picked = true;
}

std::optional<int> MatchControl::TouchedSpot(engine::Runtime& runtime) {
    const engine::GameObject* selected = runtime.selected();
    if (!selected) return std::nullopt;
    return SpotFromName(selected->name());
}

std::optional<Move> MatchControl::Legal(int side, const Move& move) const {
    if (board.Check(side, move) != MoveVerdict::Applied) return std::nullopt;
    return move;
}

std::optional<Move> MatchControl::GoatMoveAt(int spot) {
    const int type = GetGottiTypeTypeAt(spot);
    if (type == Dormakel::BLANK) {
        if (goatPicked) return Legal(Dormakel::GOAT, Move(pickedFrom, spot, -1));
        if (board.goatsInHand > 0) return Legal(Dormakel::GOAT, Move(-1, spot, -1));
        return std::nullopt;
    }
    // Goats on the board can be picked only once the hand is empty; until then the touch stays
    // unanswered and AnswerTouch refuses it.
    if (type == Dormakel::GOAT && board.goatsInHand == 0) Select(spot, goatPicked);
    return std::nullopt;
}

std::optional<Move> MatchControl::TigerMoveAt(int spot) {
    const int type = GetGottiTypeTypeAt(spot);
    if (type == Dormakel::BLANK) {
        if (!tigerPicked) return std::nullopt;
        // The captured goat's spot is the midpoint of the jump: from 6 to 8 it would be 7.
        // Anything that is no valid jump gets -1, and Legal decides whether it may be played.
        const int over = isValidJump(pickedFrom, spot) ? (pickedFrom + spot) / 2 : -1;
        return Legal(Dormakel::TIGER, Move(pickedFrom, spot, over));
    }
    if (type == Dormakel::TIGER && !isTigerTrappedAt(spot)) Select(spot, tigerPicked);
    return std::nullopt;
}

void MatchControl::LandPiece(int piece, int from, int to) {
    // Both must be spots on the board and must differ: from is blanked last, and the -1 of an
    // entering goat is no valid index here.
    board.spotsMap[to] = piece;
    board.spotsMap[from] = Dormakel::BLANK;
    Shake(piece);
}

bool MatchControl::TickClock(int localSide) {
    if (turn != lastTurn) {
        // lastTurn is -1 on the first tick, so the opening turn starts the clock without calling
        // OnLocalTurnStarted.
        const bool opponentMoved = lastTurn != -1 && lastTurn != localSide;
        lastTurn = turn;
        turnStartTime = UnixTimeNow();
        isTimerOn = true;
        if (turn == localSide && opponentMoved) OnLocalTurnStarted();
    } else if (!isTimerOn) {
        return false;
    }
    if (turnTimeRemaining > 0) {
        const float elapsed = static_cast<float>(UnixTimeNow() - turnStartTime);
        // With maxTime at 60, 45 s gone leave 15. At 61 s the clock shows 0 and this call still
        // returns false; the next one hides the clocks and returns true.
        turnTimeRemaining = std::max(0.0f, maxTime - elapsed);
        ShowClock(turn == localSide, turnTimeRemaining, maxTime);
        return false;
    }
    HideClocks();
    return true;
}

void MatchControl::FollowPieceStatus() {
    // The stored status and the picture change together here. The lambda holds this, so the
    // controller must stay at its address while board can call it.
    board.onGottiStatusSet = [this](int spotIndex, int pieceIndex, int status) {
        gottiList[pieceIndex].status = status;
        SetGottiSprite(spotIndex, status);
    };
}

void MatchControl::CopyPieces() {
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        gottiList[i].type = board.pieces[i].type;
        gottiList[i].status = board.pieces[i].status;
    }
}

void MatchControl::OpenGameOverDialog(engine::Runtime& runtime, int diamonds, bool playAgain) {
    engine::GameObject* dialog =
        runtime.resources().Instantiate(runtime, "GameOverDlg", GameCanvas);
    if (!dialog || !win) return;
    if (auto* dlg = dialog->GetComponent<GameOverDlg>()) {
        dlg->Init(GameCanvas, *win, diamonds, [this] { OnFinishedGameOver(); });
        if (playAgain) {
            dlg->OfferPlayAgain([this] {
                // Set first, so that listeners of OnGameOverFinished can read it.
                playAgainChosen = true;
                OnFinishedGameOver();
            });
        }
    }
}

void MatchControl::NoteMove(int from, int to) {
    MarkLastMove(from, to);
    if (!Dormakel::IsSpot(to)) return;
    // Works before or after the piece has landed: it looks on to first, then on from. An entering
    // goat not yet on the map counts as TIGER_COUNT, the first index that is no tiger.
    const int piece = board.spotsMap[to] >= 0  ? board.spotsMap[to]
                      : Dormakel::IsSpot(from) ? board.spotsMap[from]
                                               : Dormakel::TIGER_COUNT;
    const bool tiger = piece >= 0 && piece < Dormakel::TIGER_COUNT;
    const bool jump =
        tiger && Dormakel::IsSpot(from) && Dormakel::VALID_JUMP_MAP[from].Contains(to);
    moveLog_.emplace_back(from, to, jump ? (from + to) / 2 : -1);
}

void MatchControl::KeepForReview(engine::Runtime& runtime, bool online,
                                 const std::string& opponent) {
    if (!moveLogWhole) return;
    // Kept whether or not the review is opened now: the menu offers the last ten.
    ReviewLog::Save(runtime.settings(), {moveLog_, online, opponent});
    if (engine::GameObject* dialog = runtime.FindAny("GameOverDlg")) {
        if (auto* dlg = dialog->GetComponent<GameOverDlg>()) {
            engine::Runtime* rt = &runtime;
            dlg->OfferReview([rt] {
                ReviewLog::requested = 0;
                rt->LoadScene("ReviewScene");
            });
        }
    }
}

void MatchControl::ShowPointsWon(engine::Runtime& runtime, const std::string& text) {
    if (engine::GameObject* dialog = runtime.FindAny("GameOverDlg")) {
        if (auto* dlg = dialog->GetComponent<GameOverDlg>()) dlg->ShowPointsWon(text);
    }
}

void MatchControl::OpenConfirmSurrender(engine::Runtime& runtime, std::function<void()> onQuit) {
    match_view::Cue("Click");
    ConfirmDialog::Open(runtime, GameCanvas, "Quit Game?",
                        "The game is not over: quitting now counts as a loss. Do you want to quit?",
                        "Quit", std::move(onQuit));
}

void MatchControl::OpenSoundSettings(engine::Runtime& runtime) {
    match_view::Cue("Click");
    engine::GameObject* dialog =
        runtime.resources().Instantiate(runtime, "SoundSettingsDlg", GameCanvas);
    if (!dialog) return;
    if (auto* dlg = dialog->GetComponent<SoundSettingsDlg>()) dlg->Init(GameCanvas);
}

void MatchControl::PostMenuScene(engine::Runtime& runtime) {
    engine::Runtime* rt = &runtime;
    // Only the runtime is captured, so the posted call does not depend on the controller still
    // existing.
    engine::MainThreadQueue::Post([rt] { rt->LoadScene("MenuScene"); });
}

}  // namespace game

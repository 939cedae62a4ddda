#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Event.h"
#include "game/match/MatchView.h"
#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"
#include "game/rules/Move.h"
#include "game/rules/TigerMove.h"

namespace engine {
class Runtime;
}

namespace game {

// What both match controllers keep and do alike over the view: the match state, the rule
// operations over its spot map, and the dialogs both screens open. Each screen keeps what it
// decides differently (who moves, how a match ends, what it reports).
class MatchControl : public MatchView {
  public:
    virtual ~MatchControl() = default;

    engine::Event<> OnGameOverFinished;
    engine::Event<> OnDestroyScene;

    // Match state. The board's spot map and counters are those of `board`.
    MatchRules board;
    int turn = Dormakel::GOAT;
    bool goatPicked = false;
    bool tigerPicked = false;
    int pickedFrom = -1;
    bool isGameOver = false;
    std::optional<Dormakel::Win> win;
    float PIECE_SLIDE_ANIM_TIME_MOVE = 0.5f;
    float maxTime = 60.0f;
    float turnTimeRemaining = 60.0f;
    int64_t turnStartTime = 0;
    bool isTimerOn = false;
    int lastTurn = -1;
    // PLAY AGAIN, not MENU, closed the result dialog.
    bool playAgainChosen = false;

    // Rule operations over this match's spot map.
    bool isValidMove(int fromSpot, int toSpot) const { return board.isValidMove(fromSpot, toSpot); }
    bool isValidJump(int fromSpot, int toSpot) const { return board.isValidJump(fromSpot, toSpot); }
    TigerMove checkTigerMove(int fromSpot, int toSpot) const {
        return board.checkTigerMove(fromSpot, toSpot);
    }
    bool isTigerTrappedAt(int i) const { return board.isTigerTrappedAt(i); }
    void FindTrappedTigers() { board.FindTrappedTigers(); }
    int GetGottiTypeTypeAt(int spotIndex) const { return board.GetGottiTypeTypeAt(spotIndex); }
    int GetGottyStatusAt(int spotIndex) const { return board.GetGottyStatusAt(spotIndex); }
    void SetGottiStatusAt(int spotIndex, int status) { board.SetGottiStatusAt(spotIndex, status); }
    void SetGottiSprite(int spotIndex, int status);
    int GetNextGoatInHand() const { return board.GetNextGoatInHand(); }

    // Every move of this match in order, for the review after it; `moveLogWhole` turns false
    // when moves were missed (a match laid out from a position instead of played to it).
    std::vector<Move> moveLog_;
    bool moveLogWhole = true;
    // A move from `from` (-1: a goat entering) has landed on `to`: marked on the board and
    // recorded.
    void NoteMove(int from, int to);

    void OnFinishedGameOver();
    // Seconds on the screen's clock.
    virtual int64_t UnixTimeNow() const = 0;

  protected:
    // A touch on `spot` for the side on move, played by `move`: a move starts (the turn
    // changes), a selection is made or kept, or else the touch is refused where it can be seen
    // and heard.
    template <typename MoveFn>
    void AnswerTouch(int spot, MoveFn&& move) {
        const int before = turn;
        touchAnswered_ = false;
        move(spot);
        if (turn == before && !touchAnswered_) RefuseTouch();
    }
    // Picks the piece on `spot`. A selection is never cancelled: it moves to another piece, the
    // same one again is ignored.
    void Select(int spot, bool& picked);
    // The board point the pressed control stands for; nothing for any other control.
    static std::optional<int> TouchedSpot(engine::Runtime& runtime);
    // A touch on `spot` for the goats or the tigers: a selection, or the move it makes (a goat
    // entering has no start point, a capture names the captured goat's point). Nothing when the
    // touch only selects or is not allowed.
    std::optional<Move> GoatMoveAt(int spot);
    // The move when the rules let `side` play it here.
    std::optional<Move> Legal(int side, const Move& move) const;
    std::optional<Move> TigerMoveAt(int spot);
    // A piece's slide from `from` has ended on `to`: the board follows and the piece shakes.
    void LandPiece(int piece, int from, int to);
    // The turn clock: restarts when the side on move changes and counts down on the side's own
    // clock (`localSide`'s shows as the local one). True once the time of the side on move is up,
    // the clocks hidden; what that ends is the screen's.
    bool TickClock(int localSide);
    // The local player's turn has just begun (after the opponent's move); a screen where one
    // player plays asks for the window's attention here.
    virtual void OnLocalTurnStarted() {}

    // A status the rules set shows on the piece's view.
    void FollowPieceStatus();
    // The piece views take the types and statuses of the board's pieces.
    void CopyPieces();

    // The result dialog for `win`; its end calls OnFinishedGameOver. With `playAgain` it also
    // offers PLAY AGAIN, which ends the same way with `playAgainChosen` set.
    void OpenGameOverDialog(engine::Runtime& runtime, int diamonds, bool playAgain = false);
    // Keeps the finished match for the review and offers REVIEW on the result dialog; a match
    // with moves missing is neither kept nor offered.
    void KeepForReview(engine::Runtime& runtime, bool online, const std::string& opponent);
    // What the match earned, on the result dialog if it is still open.
    static void ShowPointsWon(engine::Runtime& runtime, const std::string& text);
    // "Quit Game?"; `onQuit` runs when the player confirms.
    void OpenConfirmSurrender(engine::Runtime& runtime, std::function<void()> onQuit);
    void OpenSoundSettings(engine::Runtime& runtime);
    // The menu loads on the next turn of the main loop, not inside the handler that asked.
    static void PostMenuScene(engine::Runtime& runtime);

  private:
    bool touchAnswered_ = false;
};

}  // namespace game

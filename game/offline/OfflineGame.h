#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Animator.h"
#include "engine/scene/Component.h"
#include "engine/scene/Resources.h"
#include "game/backend/UserData.h"
#include "game/match/MatchControl.h"
#include "game/offline/ClassicalMoves.h"
#include "game/offline/SavedMatch.h"
#include "game/offline/UndoMoveItem.h"
#include "game/rules/Dormakel.h"
#include "game/rules/DormakelAI.h"
#include "game/rules/Move.h"
#include "game/solver/BoardMasks.h"

namespace game {

// The offline match screen: two people on one device, or one person against the computer.
class OfflineGame : public engine::Component, public MatchControl {
    DK_COMPONENT(OfflineGame)
  public:
    using GameObject = engine::GameObject;

    // Screen references of this screen alone, set by the scene; the rest are the view's.
    GameObject* TxtDiamondCount = nullptr;
    GameObject* PnlUndoMove = nullptr;
    GameObject* PnlHint = nullptr;
    // The hinted move's spots, shown until the next move.
    GameObject *HintFrom = nullptr, *HintTo = nullptr;
    engine::Animator* NotEnoughDiamondAnimator = nullptr;

    // Match state of this screen alone; the rest is the shared controller's.
    int diamondCount = 0;
    int MiniMaxDepth = 2;
    std::unique_ptr<DormakelAI> dormakelAI;
    UndoMoveQueue movesQueue{2};
    int turnBeforeUndo = -1;
    // The edge points, where the computer's goats prefer to enter.
    static constexpr std::array<int, 16> borders = {0,  1,  2,  3,  4,  5,  9,  10,
                                                    14, 15, 19, 20, 21, 22, 23, 24};

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

    // Bound to the scene's controls.
    void HandleTouchSpot();
    void UndoMove();
    // The best move for the person to move, for 1 diamond, worked out off the main thread.
    void ShowHint();
    void ShowConfirmSurrender();
    void QuitGame();
    void ShowSoundSettingDialog();
    void GoToMenuScene();
    // A new match of the same kind, from the result dialog.
    void PlayAgain();

    void checkGameOver();

    void moveGoat(int spot);
    void moveTiger(int spot);
    void onMoveFinished();

    // The computer opponent.
    void handleAIMove();
    // Runs on the search thread: hands the move to the main thread.
    void HandleAIMoveReady(const Move& aiMove);
    std::optional<Move> getGoatMove() const;
    std::optional<Move> getTigerMove() const;
    std::vector<int> getTigerSpots() const;
    SafeUnsafe GetSafeUnsafeSpots(const std::vector<int>& tigerSpots) const;
    bool IsDangerAfterMove(int plannedFrom, int plannedTo, int plannedKilled) const;
    std::optional<Move> getBestJump(const std::vector<int>& tigerSpots) const;
    std::optional<Move> getSpotNearGoat(const std::vector<int>& tigerSpots) const;
    std::optional<Move> getBestTigerMove(const std::vector<int>& tigerSpots) const;

    // Hint.
    void UpdateHint();
    bool PersonToMove() const;
    void OnHintReady(uint64_t position, const Move& move);
    // The service's answer where the game's own search did not know the value in time.
    engine::Routine HintFromService(uint64_t key, solver::MaskBoard position, UserData user,
                                    Move local);
    void MarkHint(int from, int to);
    Move hint_ = Move::None();
    uint64_t hintPosition_ = 0;
    bool hintPending_ = false;

    // Undo.
    engine::Routine UndoWithSlideAnim(UndoMoveItem item);
    engine::Routine WaitAndRun(UndoMoveItem item1);

    // Presentation; the rest is the view's.
    void SetBoard(const std::string& boardCode);
    void SetAvatar(const std::string& avatarcode);
    void ShowGameOverDialog();
    int64_t UnixTimeNow() const override;

  protected:
    void OnLocalTurnStarted() override;

  private:
    void CreateComputer();
    void PlaceStartPosition();
    // The stored match, when the screen was opened to continue it; a new match replaces it.
    std::optional<SavedMatch> TakeStoredMatch();
    // The stored match's position, clock, captured goats and undo records, shown at once.
    void RestoreMatch(const SavedMatch& match);
    // The match as it stands, kept in the settings store whenever it has changed; nothing while
    // a move is under way, since only a settled position can be continued.
    void KeepMatch();
    std::optional<SavedMatch> kept_;
    // Wallet, points, names, counters and the sides.
    void ShowPlayers();
    void OnAIMove(const Move& aiMove);
    // PERFECT's move from the service's analysis; its own search when that gives none.
    engine::Routine ComputerMoveFromService(solver::MaskBoard position, UserData user);
    bool askingService_ = false;
    engine::Routine SlideGoatAI(Move move);
    engine::Routine SlideTigerAI(Move move);
    // Undo keeps `turn` at -1 until every take-back of the exchange has landed.
    void EndTakeBack();
    int undosPending_ = 0;

    void OnConfirmSurrender();
    void RunClock();
    void UpdateUndoButton();
    // The side shown on the left (the local player's panel) in this game type.
    int LeftSide() const;

    engine::Routine PlacementSequence(int spot);
    engine::Routine GoatStepSequence(int from, int to);
    engine::Routine TigerStepSequence(int from, int to);
    engine::Routine CaptureSequence(int from, int to, int killed);
};

}  // namespace game

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Resources.h"
#include "game/match/Gotti.h"
#include "game/rules/Dormakel.h"

namespace engine {
class SettingsStore;
}

namespace game {

// What both match screens show: the board with its 25 touch points and 24 pieces, the
// selection markers, the counters and the areas of the goats off the board, the turn texts,
// the clock, the two player panels and the top bar sliding in, and the theme pictures. The
// scene builder fills the references; the match controllers keep the match state and drive
// the view through these operations. A reference the scene leaves empty is skipped.
class MatchView {
  public:
    using GameObject = engine::GameObject;
    using SpritePtr = std::shared_ptr<const engine::Sprite>;

    // The board.
    std::array<GameObject*, Dormakel::SPOT_COUNT> spots{};
    std::array<Gotti, Dormakel::PIECE_COUNT> gottiList{};
    GameObject* SelectionGoat = nullptr;
    GameObject* SelectionTiger = nullptr;
    // Marks of the last move: where it started (none for a goat entering) and where it ended.
    GameObject *LastMoveFrom = nullptr, *LastMoveTo = nullptr;
    GameObject* BoardImg = nullptr;
    SpritePtr TigerSprite, GoatSprite, TigerSpriteTrapped;
    SpritePtr GoatBackImg, TigerBackImg;

    // The player panels.
    GameObject* PieceBack = nullptr;
    GameObject* PieceBackOpp = nullptr;  // the opponent's side, in the opponent's panel
    GameObject *PlayerNameMe = nullptr, *PlayerTypeMe = nullptr, *PlayerImgMe = nullptr;
    GameObject *PlayerNameOpp = nullptr, *PlayerTypeOpp = nullptr, *PlayerImgOpp = nullptr;
    GameObject* TxtPoints = nullptr;

    // Counters and the goats off the board.
    GameObject *TxtGoatsInHand = nullptr, *TxtGoatsKilled = nullptr;
    GameObject *GoatsRemainingLabel = nullptr, *GoatsKilledLabel = nullptr;
    GameObject *RemainingBg = nullptr, *KIlledBg = nullptr;
    engine::Animator *GoatsInHandAnimator = nullptr, *GoatsKilledAnimator = nullptr;

    // Turn texts and the clock.
    GameObject *TxtTurnGoat = nullptr, *TxtTurnTiger = nullptr;
    engine::Animator *GoatTurnAnimator = nullptr, *TigerTurnAnimator = nullptr;
    GameObject *ImgTimerCircleMe = nullptr, *ImgTimerCircleOpp = nullptr;
    GameObject *TxtTimerMe = nullptr, *TxtTimerOpponent = nullptr;

    // Panels that slide in, each to the position of its target.
    GameObject *PnlTop = nullptr, *PnlTopDesc = nullptr;
    GameObject *PnlMe = nullptr, *PnlMeDesc = nullptr;
    GameObject *PnlOpponent = nullptr, *PnlOpponentDesc = nullptr;
    GameObject* GameCanvas = nullptr;  // parent of the dialogs

    // The board picture of the setting "BoardBg" and the piece pictures of "TigerBg" and
    // "GoatBg" (a trapped tiger has a picture of its own); a picture that is missing keeps the
    // one the scene gave.
    void LoadThemes(const engine::SettingsStore& settings, engine::Resources& resources);
    // "themes/" + code into BoardImg.
    void SetBoardPicture(engine::Resources& resources, const std::string& boardCode);
    // "avatar/" + code into PlayerImgMe (`meZeroTheyOne` 0 or less) or PlayerImgOpp (above 0).
    void SetAvatarPicture(engine::Resources& resources, const std::string& avatarcode,
                          int meZeroTheyOne);

    // The tigers of `spotsMap` slide to their points and show the tiger picture.
    void PlaceTigers(const std::array<int, Dormakel::SPOT_COUNT>& spotsMap);
    // Names the sides in the panels. For the goats, the counters, their labels, the turn texts
    // and the two goat areas stand exchanged: the goats in hand are then the local player's.
    void ShowSides(int localSide);
    // One player against the computer or online reads the turns as theirs or the opponent's;
    // two on one device keep the sides' names.
    void NameTurnsForOnePlayer(int localSide);
    // Every goat view waits, shrunk to fit, on RemainingBg, with the goat picture.
    void PutGoatsInHand();
    void SlideInPanels();

    // The look of piece `piece` for `status`: the marker of a picked piece, the trapped tiger's
    // picture, or the plain picture for ACTIVE (which leaves a marker where it is).
    void ShowGottiStatus(int piece, int status);
    void StopGoatSelection();
    void StopTigerSelection();
    void ToggleTurnTexts(int side);
    void DisplayGoatsInHand(int n);
    void DisplayGoatsKilled(int n);

    // The clock of one side, the other's hidden; or neither. In the last `kLowTime` seconds the
    // circle turns `clockWarning`, and on the local player's clock each second ticks ("LowTime")
    // and pulses its text ("Warn").
    static constexpr float kLowTime = 10.0f;
    engine::Color clockNormal = engine::Color::Rgb(0x4CAF50);
    engine::Color clockWarning = engine::Color::Rgb(0xFF6E40);
    // Two people on one device: each clock is someone's own.
    bool bothClocksLocal = false;
    void ShowClock(bool mine, float remaining, float maxTime);
    void HideClocks();

    // Piece slides: to a board point, back to the goats in hand, or to the captured goats, which
    // lie in a row across KIlledBg in the order they were taken. The caller waits for the slide.
    void SlideToSpot(int piece, int spot);
    void SlideToHand(int piece);
    void SlideToKilled(int piece);
    // A captured goat that comes back to the board leaves the row.
    void ReleaseKilled(int piece);
    void Shake(int piece);
    // A touch the rules do not allow: the board shakes briefly and "Refused" plays.
    void RefuseTouch();
    // Marks the move from `from` (-1 for a goat entering) to `to`; -1 and -1 clear the marks.
    void MarkLastMove(int from, int to);
    int lastMoveFrom() const { return lastMoveFrom_; }
    int lastMoveTo() const { return lastMoveTo_; }
    // The captured goats in the order they were taken.
    const std::vector<int>& KilledGoats() const { return killedGoats_; }

    // The board point of an object named "spot<N>"; nothing for any other name.
    static std::optional<int> SpotFromName(const std::string& name);

  private:
    void LayOutKilled();
    float OffBoardScale(const GameObject* area) const;
    Gotti* Piece(int piece);

    std::vector<int> killedGoats_;
    int lastMoveFrom_ = -1, lastMoveTo_ = -1;
    int lastWarnedSecond_ = -1;
};

// Small presentation helpers for the match screens.
namespace match_view {
void Cue(const char* name);
void SetText(engine::GameObject* object, const std::string& text);
void SetSprite(engine::GameObject* object, const std::shared_ptr<const engine::Sprite>& sprite);
void Show(engine::GameObject* object, bool shown);
void Trigger(engine::Animator* animator, const char* trigger);
}  // namespace match_view

}  // namespace game

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/scene/Routine.h"
#include "game/rules/Dormakel.h"
#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace game {

// The result of a finished match: names the winner and the reason, plays the winner's or the
// loser's sound, shows up to three stars, credits what an offline game against the computer
// earns, and on OK closes and hands back to the match screen.
class GameOverDlg : public PopupDialog {
    DK_COMPONENT(GameOverDlg)
  public:
    static constexpr double kStarInterval = 0.5;

    engine::Text* GameOverTitle = nullptr;
    engine::Text* GameOverMessage = nullptr;
    engine::Button* GameOverOK = nullptr;  // MENU: back to where games are chosen
    engine::Button* BtnPlayAgain = nullptr;
    engine::Button* BtnReview = nullptr;
    engine::Text* TxtPointsWon = nullptr;
    // Online: a new match against the same opponent, sides swapped.
    engine::Button* BtnRematch = nullptr;
    engine::Button* BtnAcceptRematch = nullptr;
    engine::Text* TxtRematch = nullptr;
    engine::Animator* StarAnim1 = nullptr;
    engine::Animator* StarAnim2 = nullptr;
    engine::Animator* StarAnim3 = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::GameObject* PanelGameOver = nullptr;
    engine::Image* BgWheel = nullptr;
    std::optional<Dormakel::Win> win;
    std::function<void()> OnGameOverClosed;
    int diamondCount = 0;

    void Init(engine::GameObject* canvas, Dormakel::Win win_, int cntDiamond,
              std::function<void()> OnGameOverCloseAction);

    // Offers PLAY AGAIN, whose action runs once the dialog has closed, in place of the one
    // given to Init; made right after Init. Without it the button stays hidden.
    void OfferPlayAgain(std::function<void()> action);
    // Offers REVIEW the same way.
    void OfferReview(std::function<void()> action);
    // Offers REMATCH and, once the opponent has offered one, ACCEPT; neither closes the dialog.
    // Made right after Init; without it both stay hidden.
    void OfferRematch(std::function<void()> rematch, std::function<void()> accept);
    // Where a rematch stands: the line under the result, and which of the two buttons shows.
    void ShowRematch(const std::string& text, bool rematchShown, bool acceptShown);
    // What the match earned, when it is known only later (an online score comes after the end).
    void ShowPointsWon(const std::string& text);

    // Bound to GameOverOK.
    void OnGameOverOK();
    void OnPlayAgain();
    void OnReview();
    void OnRematch();
    void OnAcceptRematch();

    nlohmann::json Inspect() const override;

  protected:
    engine::GameObject* Body() const override { return PanelGameOver; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return GameOverOK; }
    void Open() override;

  private:
    // Diamonds a one-player offline game earns: by the end reason, for a win or a loss.
    // Nothing for a reason outside the table.
    static int DiamondAward(bool localWon, int reason);
    engine::Routine AnimateStars();
    void ShowWheel(bool show);
    void Credit(int award);

    std::function<void()> OnPlayAgainAction;
    std::function<void()> OnReviewAction;
    std::function<void()> OnRematchAction;
    std::function<void()> OnAcceptRematchAction;
};

}  // namespace game

#pragma once

#include <functional>
#include <optional>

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
    engine::Button* GameOverOK = nullptr;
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

    // Bound to GameOverOK.
    void OnGameOverOK();

    nlohmann::json Inspect() const override;

  protected:
    engine::GameObject* Body() const override { return PanelGameOver; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    void Open() override;

  private:
    // Diamonds a one-player offline game earns: by the end reason, for a win or a loss.
    // Nothing for a reason outside the table.
    static int DiamondAward(bool localWon, int reason);
    engine::Routine AnimateStars();
    void ShowWheel(bool show);
    void Credit(int award);
};

}  // namespace game

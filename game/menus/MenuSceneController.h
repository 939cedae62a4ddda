#pragma once

#include <string>

#include "engine/scene/Animator.h"
#include "game/menus/ProfileScreen.h"

namespace game {

// The main menu: every game is launched from here.
class MenuSceneController : public ProfileScreen {
    DK_COMPONENT(MenuSceneController)
  public:
    engine::GameObject *PnlTop = nullptr, *PnlTopDest = nullptr;
    engine::GameObject *PnlLeft = nullptr, *PnlLeftDest = nullptr;
    engine::GameObject *PnlRight = nullptr, *PnlRightDest = nullptr;
    engine::GameObject *BtnLogin = nullptr, *BtnLoginTop = nullptr;
    engine::GameObject *BtnOnline = nullptr, *BtnLeaderboard = nullptr, *BtnFriends = nullptr;
    engine::GameObject* MenuCanvas = nullptr;
    engine::GameObject* PnlDifficulty = nullptr;
    // Shown while an offline match is stored, to continue it.
    engine::GameObject* BtnContinue = nullptr;
    // The animator's object also carries the image that dims the menu behind the chooser.
    engine::Animator* DifficultyDimAnimator = nullptr;

    void Awake() override;
    void Start() override;
    void Update() override;
    nlohmann::json Inspect() const override;

    void LoadGame(const std::string& game);
    // The stored offline match, on its own board and clocks, at its own level.
    void ContinueGame();
    void OnDifficultySelected(int difficulty);
    void ShowDifficultyPanel();
    void CloseDifficultyDlg();
    void DisplayUserProfile() override;

  protected:
    engine::GameObject* DialogCanvas() const override { return MenuCanvas; }
    void OnDiamondRefill(const std::string& type) override;

  private:
    void ShowSignedIn(bool signedIn);
    engine::Routine ShowDifficultyPanelIterator();
    engine::Routine CloseDifficultyPanel();

    // Kept apart from the run-wide Dormakel values, so closing the chooser without a pick leaves
    // those unchanged.
    int selectedGameMode = 0;
    int selectedGameType = 0;
};

}  // namespace game

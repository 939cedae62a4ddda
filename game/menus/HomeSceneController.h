#pragma once

#include "game/menus/ProfileScreen.h"

namespace game {

// The home screen: profile, sound and theme settings, sign-out, and the way to other screens.
class HomeSceneController : public ProfileScreen {
    DK_COMPONENT(HomeSceneController)
  public:
    engine::GameObject* HomeCamvas = nullptr;

    void Start() override;
    void Update() override;
    nlohmann::json Inspect() const override;

    void ShowSoundSettingDialog();
    void ShowThemeSettingDialog();
    // Asks before signing out; a guest is told that the guest account and its points go for
    // good, and offered to make an account of it instead.
    void AskLogout();
    // Asks before leaving the game (the back key here).
    void AskQuit();
    // Forgets the user and the wallet; sound, themes and the wheel's time stay.
    void Logout();
    void DisplayUserProfile() override;
    // Asks the server for the signed-in user's record; on success the name and points show
    // the answer and the stored record is replaced by it. Failures change nothing.
    engine::Routine SendGetRequest();

  protected:
    engine::GameObject* DialogCanvas() const override { return HomeCamvas; }

  private:
    bool refreshInFlight = false;
    bool refreshAgain = false;
};

}  // namespace game

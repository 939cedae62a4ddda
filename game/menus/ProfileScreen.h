#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/scene/Event.h"
#include "engine/scene/Routine.h"
#include "game/backend/UserData.h"
#include "game/economy/DiamondHost.h"

namespace engine {
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace game {

// What the main menu and the home screen share: the profile area (signed out or signed in),
// the sign-in and profile dialogs, and navigation by scene name.
class ProfileScreen : public DiamondHost {
  public:
    engine::GameObject* LoginPanel = nullptr;
    engine::GameObject* UserInfoPanel = nullptr;
    engine::Text* LabelUserName = nullptr;
    engine::Text* labelPoints = nullptr;
    engine::Image* ImageAvatar = nullptr;
    // Shown while the service says the player has a live match (after a crash, a kill or a
    // closed window): it opens that match again.
    engine::GameObject* BtnReturnToMatch = nullptr;
    engine::Event<> OnDestroyScene;

    void OnDestroy() override;

    // The sign-in dialog; `registerFace` opens it on the form that makes an account.
    void ShowLoginPopup(bool registerFace = false);
    void ShowProfileSettingsDlg();
    void ActionAfterLoginOrRegister() { DisplayUserProfile(); }
    void AfterProfileUpdated() { DisplayUserProfile(); }
    // Account deletion: every setting goes, then the signed-out state shows.
    void OnProfileDeleted();
    void GoToScene(const std::string& sceneName);
    // Opens the online screen on the live match the service named.
    void ReturnToMatch();
    void PlayClickSound();

    virtual void DisplayUserProfile() = 0;
    bool isGuest() const { return isGuestUser; }

  protected:
    // Where the screen's dialogs open.
    virtual engine::GameObject* DialogCanvas() const = 0;
    // Shows the stored record in the profile area; false (and the signed-out panels) without one.
    bool ShowStoredProfile();
    void SetAvatar(const std::string& avatarcode);
    // The operation, for a dialog to call back: it does nothing once the screen is gone.
    std::function<void()> WhileAlive(void (ProfileScreen::*operation)());
    // The live match of a get-user-info answer (empty: none), and RETURN TO MATCH with it.
    void ShowLiveMatch(const std::string& session);
    // Asks the service whether the signed-in player has a live match; only that is taken.
    engine::Routine AskForLiveMatch();
    std::string liveSession;

    bool isGuestUser = false;
    std::optional<UserData> userData;
};

}  // namespace game

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/backend/UserData.h"
#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Image;
class InputField;
class Text;
}  // namespace engine

namespace game {

// A registered player's avatar and name, and the deletion of the account. Nothing changes
// until the server accepts it; its answer then replaces the stored record.
class ProfileSettingsDlg : public PopupDialog {
    DK_COMPONENT(ProfileSettingsDlg)
  public:
    static constexpr int kAvatarCount = 31;  // "dk0" to "dk30"

    engine::Image* ImgProfile = nullptr;
    engine::Button* BtnSaveProfile = nullptr;
    engine::Button* BtnClose = nullptr;
    engine::Text* LabelErrorMessage = nullptr;
    engine::InputField* InpputUsername = nullptr;
    engine::Button* BtnPrevious = nullptr;
    engine::Button* BtnNext = nullptr;
    engine::GameObject* PnlProfileSettings = nullptr;
    engine::GameObject* PnlConfirmDeleteProfile = nullptr;
    engine::Button* BtnDeleteProfilePnl = nullptr;
    engine::Button* BtnDeleteProfileOK = nullptr;
    engine::Button* BtnDeleteProfileCancel = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::Text* ErroMsgDeleteAcc = nullptr;
    engine::Animator* ErroMsgAnim = nullptr;

    void Init(engine::GameObject* canvas, std::function<void()> AfterProfileUpdated,
              std::function<void()> OnProfileDeleted_);

    void Awake() override;
    nlohmann::json Inspect() const override;

    void SetAvatar(const std::string& avatarcode);
    void ShowNextAvatar();
    void showPreviousAvatar();

    // The number after "dk" in a stored avatar code; 0 for a code of another form.
    static int AvatarNumber(const std::string& avatar_code);

  protected:
    engine::GameObject* Body() const override { return PnlProfileSettings; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return BtnClose; }

  private:
    void OnSaveProfile();
    engine::Routine SaveProfileChanges(std::function<void()> AfterProfileUpdated);
    engine::Routine DeleteProfileRequest();
    void ClosePopup();
    void ShowMainError(const std::string& message);

    std::optional<UserData> userData;
    std::function<void()> OnProfileDeleted;
    std::function<void()> afterProfileUpdated;
    int CurrentAvatar = 0;
};

}  // namespace game

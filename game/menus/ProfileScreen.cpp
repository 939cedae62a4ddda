/*
 * Fills the profile area from the stored user record and opens the dialogs that can change that
 * record. ShowStoredProfile loads it into userData and isGuestUser, by which
 * ShowProfileSettingsDlg chooses its dialog. The dialogs get callbacks that end in
 * DisplayUserProfile, so the area is drawn from the store again after a sign-in, an edit or a
 * deletion. AskForLiveMatch brings the session that ShowLiveMatch keeps and ReturnToMatch passes
 * to the online scene.
 */
#include "game/menus/ProfileScreen.h"

#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/LoginDialog.h"
#include "game/backend/ProfileSettingsDlg.h"
#include "game/backend/Responses.h"
#include "game/online/OnlineGame.h"
#include "game/rules/Dormakel.h"
#include "game/ui/AudioManager.h"
#include "game/ui/FittedText.h"

namespace game {

void ProfileScreen::OnDestroy() {
    OnDestroyScene.Invoke();
}

std::function<void()> ProfileScreen::WhileAlive(void (ProfileScreen::*operation)()) {
    // A dialog's close routine may outlast the screen by a frame; its actions must not.
    return [this, alive = Alive(), operation] {
        // The token is tested before `this` is used, because the captured pointer alone cannot
        // tell whether the screen still exists.
        if (!alive.expired()) (this->*operation)();
    };
}

void ProfileScreen::ShowLoginPopup(bool registerFace) {
    AudioManager::Play("Click");
    engine::GameObject* dialog =
        runtime().resources().Instantiate(runtime(), "LoginDialog", DialogCanvas());
    if (!dialog) return;
    if (auto* login = dialog->GetComponent<LoginDialog>()) {
        login->Init(DialogCanvas(), WhileAlive(&ProfileScreen::ActionAfterLoginOrRegister));
        if (registerFace) login->ToggleRegisterLogin(true);
    }
}

void ProfileScreen::ShowProfileSettingsDlg() {
    // Guests, and players not signed in at all, have no profile to edit: they sign in.
    if (isGuestUser || !userData) {
        ShowLoginPopup();
        return;
    }
    AudioManager::Play("Click");
    engine::GameObject* dialog =
        runtime().resources().Instantiate(runtime(), "ProfileSettingsDlg", DialogCanvas());
    if (!dialog) return;
    if (auto* profile = dialog->GetComponent<ProfileSettingsDlg>()) {
        profile->Init(DialogCanvas(), WhileAlive(&ProfileScreen::AfterProfileUpdated),
                      WhileAlive(&ProfileScreen::OnProfileDeleted));
    }
}

void ProfileScreen::OnProfileDeleted() {
    // The same store holds the offline match and the diamond count, so these go too. The display
    // comes after the deletion because it reads the record again.
    runtime().settings().DeleteAll();
    DisplayUserProfile();
}

void ProfileScreen::GoToScene(const std::string& sceneName) {
    AudioManager::Play("Click");
    runtime().LoadScene(sceneName);
}

void ProfileScreen::ShowLiveMatch(const std::string& session) {
    // Without a user the session is dropped, so after this call the button is active exactly when
    // liveSession has something for ReturnToMatch to open.
    liveSession = userData ? session : std::string();
    if (BtnReturnToMatch) BtnReturnToMatch->SetActive(!liveSession.empty());
}

engine::Routine ProfileScreen::AskForLiveMatch() {
    // A local copy of the record stays fixed while the request is under way, which lets the user
    // ids be compared afterwards even if userData has changed.
    const std::optional<UserData> asked = UserData::Load(runtime().settings());
    if (!asked) co_return;
    BackendRequest request = BackendRequest::Get(DormakelAPI::Current().USER_INFO_REQUEST, asked);
    co_await request.Send();
    std::optional<AuthorizeResponse> answer;
    // Any outcome but Success leaves liveSession and the button as they were.
    if (request.Classify(answer) != BackendOutcome::Success) co_return;
    // Signed out or someone else meanwhile: not that player's match.
    const std::optional<UserData> now = UserData::Load(runtime().settings());
    if (!now || now->user_id != asked->user_id) co_return;
    ShowLiveMatch(answer->live_session);
}

void ProfileScreen::ReturnToMatch() {
    AudioManager::Play("Click");
    if (liveSession.empty()) return;
    OnlineGame::returnSession = liveSession;
    // The side comes with the match's state; the mode only has to be an online one.
    Dormakel::gameMode = Dormakel::ONLINE_AUTOMATCH;
    runtime().LoadScene("OnlineGameScene");
}

void ProfileScreen::PlayClickSound() {
    AudioManager::Play("Click");
}

void ProfileScreen::SetAvatar(const std::string& avatarcode) {
    if (!ImageAvatar) return;
    // When no sprite is found for the code, the picture shown before stays.
    if (auto sprite = runtime().resources().LoadSprite("avatar/" + avatarcode)) {
        ImageAvatar->sprite = sprite;
    }
}

bool ProfileScreen::ShowStoredProfile() {
    userData = UserData::Load(runtime().settings());
    if (LoginPanel) LoginPanel->SetActive(!userData);
    if (UserInfoPanel) UserInfoPanel->SetActive(userData.has_value());
    // Without a record the name, the points and isGuestUser keep their earlier values. A test of
    // isGuestUser therefore needs one of userData beside it, as in ShowProfileSettingsDlg.
    if (!userData) return false;
    if (LabelUserName) ShowText(&LabelUserName->gameObject(), userData->username);
    if (labelPoints) labelPoints->text = userData->score;
    isGuestUser = userData->guest;
    SetAvatar(userData->avatar_code);
    return true;
}

}  // namespace game

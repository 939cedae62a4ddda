#include "game/menus/HomeSceneController.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Text.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/ui/AudioManager.h"
#include "game/ui/ConfirmDialog.h"
#include "game/ui/FittedText.h"
#include "game/ui/SoundSettingsDlg.h"
#include "game/ui/ThemeSettingsDlg.h"

namespace game {

void HomeSceneController::Start() {
    ShowLiveMatch("");
    DisplayUserProfile();
    DiamondStartUp();
}

void HomeSceneController::Update() {
    // The desktop plays the phone's part: its Esc key is the back key, and here it leaves the
    // game once the player says so. An open dialog takes the key first, this question too.
    if (runtime().input().BackKeyDown()) AskQuit();
}

void HomeSceneController::AskQuit() {
    AudioManager::Play("Click");
    engine::Runtime* rt = &runtime();
    ConfirmDialog::Open(runtime(), HomeCamvas, "Quit Dormakel?",
                        "Do you want to leave the game? Your diamonds and settings are kept.",
                        "Quit", [rt] { rt->Quit(); });
}

void HomeSceneController::DisplayUserProfile() {
    if (!ShowStoredProfile()) return;
    // One refresh at a time. A redraw during one (a sign-in redraws twice) asks once more when
    // it is over: the answer in flight may predate what the redraw showed.
    if (refreshInFlight) {
        refreshAgain = true;
        return;
    }
    StartRoutine(SendGetRequest());
}

engine::Routine HomeSceneController::SendGetRequest() {
    const std::optional<UserData> asked = UserData::Load(runtime().settings());
    BackendRequest request = BackendRequest::Get(DormakelAPI::Current().USER_INFO_REQUEST, asked);
    refreshInFlight = true;
    co_await request.Send();
    refreshInFlight = false;
    if (refreshAgain) {
        refreshAgain = false;
        if (UserData::Load(runtime().settings())) StartRoutine(SendGetRequest());
        co_return;
    }
    // Signed out or deleted meanwhile: the answer must not sign anyone in again.
    const std::optional<UserData> now = UserData::Load(runtime().settings());
    if (!asked || !now || now->user_id != asked->user_id) co_return;
    // The service no longer takes the token (unused for months, or the password was reset):
    // the player is signed out and asked to sign in, rather than shown a network error.
    const engine::HttpResult& result = request.Result();
    if (result.outcome == engine::HttpOutcome::HttpError && result.status == 401) {
        engine::Log::Info("the stored sign-in is no longer valid; asking to sign in again");
        runtime().settings().DeleteKey(UserData::kSettingsKey);
        ShowStoredProfile();
        ShowLoginPopup();
        co_return;
    }
    std::optional<AuthorizeResponse> answer;
    // A success without a record to keep is no reason to sign the player out.
    if (request.Classify(answer) != BackendOutcome::Success || !answer->user_data) co_return;
    const UserData& user = *answer->user_data;
    if (LabelUserName) ShowText(&LabelUserName->gameObject(), user.username);
    if (labelPoints) labelPoints->text = user.score;
    user.Save(runtime().settings());
    userData = user;
    ShowLiveMatch(answer->live_session);
}

void HomeSceneController::ShowSoundSettingDialog() {
    AudioManager::Play("Click");
    engine::GameObject* dialog =
        runtime().resources().Instantiate(runtime(), "SoundSettingsDlg", HomeCamvas);
    if (!dialog) return;
    if (auto* dlg = dialog->GetComponent<SoundSettingsDlg>()) dlg->Init(HomeCamvas);
}

void HomeSceneController::ShowThemeSettingDialog() {
    AudioManager::Play("Click");
    engine::GameObject* dialog =
        runtime().resources().Instantiate(runtime(), "ThemeSettingsDlg", HomeCamvas);
    if (!dialog) return;
    if (auto* dlg = dialog->GetComponent<ThemeSettingsDlg>()) dlg->Init(HomeCamvas);
}

void HomeSceneController::AskLogout() {
    AudioManager::Play("Click");
    engine::Runtime* rt = &runtime();
    const engine::AliveRef alive = Alive();
    ConfirmDialog* confirm = ConfirmDialog::Open(
        runtime(), HomeCamvas, "Sign out?",
        isGuestUser ? "Signing out deletes this guest account and its points for good, "
                      "unless you make an account first."
                    : "Your points stay with your account. Sign in again to play on.",
        "Sign Out", [this, rt, alive] {
            if (alive.expired()) return;
            Logout();
            rt->LoadScene("HomeScene");  // show the signed-out screen at once
        });
    if (!confirm) return;
    if (isGuestUser) {
        confirm->OfferAlternative("MAKE AN ACCOUNT", [this, alive] {
            if (!alive.expired()) ShowLoginPopup(true);
        });
    }
}

void HomeSceneController::Logout() {
    engine::SettingsStore& settings = runtime().settings();
    for (const char* key : {"userData", "DiamondCount", "DiamondInitDone", "LeaderboardInfo"}) {
        settings.DeleteKey(key);
    }
}

nlohmann::json HomeSceneController::Inspect() const {
    return {{"isGuestUser", isGuestUser},    {"signedIn", userData.has_value()},
            {"refreshing", refreshInFlight}, {"liveSession", liveSession},
            {"DiamondCount", DiamondCount},  {"DiamondInitDone", DiamondInitDone}};
}

}  // namespace game

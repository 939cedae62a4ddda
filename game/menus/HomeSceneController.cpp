#include "game/menus/HomeSceneController.h"

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/ui/AudioManager.h"
#include "game/ui/SoundSettingsDlg.h"
#include "game/ui/ThemeSettingsDlg.h"

namespace game {

void HomeSceneController::Start() {
    DisplayUserProfile();
    DiamondStartUp();
}

void HomeSceneController::Update() {
    // The desktop plays the phone's part: its Esc key is the back key, and here it quits.
    if (runtime().input().BackKeyDown()) runtime().Quit();
}

void HomeSceneController::DisplayUserProfile() {
    // The refresh from the server joins here when the backend client lands.
    ShowStoredProfile();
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

void HomeSceneController::Logout() {
    engine::SettingsStore& settings = runtime().settings();
    for (const char* key : {"userData", "DiamondCount", "DiamondInitDone", "LeaderboardInfo"}) {
        settings.DeleteKey(key);
    }
}

nlohmann::json HomeSceneController::Inspect() const {
    return {{"isGuestUser", isGuestUser},
            {"DiamondCount", DiamondCount},
            {"DiamondInitDone", DiamondInitDone}};
}

}  // namespace game

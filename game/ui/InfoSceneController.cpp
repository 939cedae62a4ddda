#include "game/ui/InfoSceneController.h"

#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "game/config/Config.h"
#include "game/ui/AudioManager.h"

namespace game {

void InfoSceneController::Update() {
    // The desktop plays the phone's part: its Esc key is the back key.
    if (runtime().input().BackKeyDown()) runtime().LoadScene("OpeningScene");
}

void InfoSceneController::GoHome() {
    AudioManager::Play("Click");
    runtime().LoadScene("OpeningScene");
}

void InfoSceneController::OpenPrivacyPolicy() {
    runtime().platform().OpenURL(Config::Get().backend_privacy_policy_url);
}

void LoadingAnim::Start() {
    if (auto* animator = GetComponent<engine::Animator>()) animator->Play("WaitingForAnimation");
}

}  // namespace game

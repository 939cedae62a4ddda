/*
 * Runs the main menu: it slides three panels in, shows the buttons that suit a signed-in or
 * signed-out player, and turns a game code or a stored match into a scene change. The choice
 * reaches the next scene through static fields of Dormakel and SavedMatch, so these are written
 * before the scene is loaded. A game against the computer goes through the difficulty chooser
 * first: LoadGame keeps the two digits of the code, and OnDifficultySelected copies them to
 * Dormakel once a level is picked.
 */
#include "game/menus/MenuSceneController.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"
#include "engine/ui/Image.h"
#include "game/offline/SavedMatch.h"
#include "game/rules/Dormakel.h"
#include "game/telemetry/Analytics.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
void Show(engine::GameObject* object, bool shown) {
    if (object) object->SetActive(shown);
}

// The dimming layer of the difficulty chooser is the image on its animator's object.
void ShowDim(engine::Animator* dim, bool shown) {
    if (!dim) return;
    if (auto* image = dim->GetComponent<engine::Image>()) image->SetEnabled(shown);
    dim->gameObject().SetActive(shown);
}
}  // namespace

void MenuSceneController::Awake() {
    DiamondStartUp();
    DisplayUserProfile();
    Show(BtnContinue, SavedMatch::Load(runtime().settings()).has_value());
    // The empty session hides the return button until the request begun in Start brings an answer.
    // Start makes that request only if DisplayUserProfile found a stored user.
    ShowLiveMatch("");
}

void MenuSceneController::Start() {
    const std::pair<engine::GameObject*, engine::GameObject*> slides[] = {
        {PnlLeft, PnlLeftDest}, {PnlRight, PnlRightDest}, {PnlTop, PnlTopDest}};
    for (const auto& [panel, target] : slides) {
        if (panel && target) {
            engine::Tween::Move(*panel, target->WorldPosition(), 0.5)
                .SetEase(engine::Ease::OutSine);
        }
    }
    Analytics::StartSceneEvent("Menu");
    if (userData) StartRoutine(AskForLiveMatch());
}

void MenuSceneController::Update() {
    // The desktop plays the phone's part: its Esc key is the back key, and it goes back to the
    // home screen that leads here.
    if (runtime().input().BackKeyDown()) runtime().LoadScene("HomeScene");
}

void MenuSceneController::ShowSignedIn(bool signedIn) {
    Show(LoginPanel, !signedIn);
    Show(UserInfoPanel, signedIn);
    Show(BtnLogin, !signedIn);
    Show(BtnLoginTop, !signedIn);
    Show(BtnOnline, signedIn);
    Show(BtnLeaderboard, signedIn);
    Show(BtnFriends, signedIn);
}

void MenuSceneController::DisplayUserProfile() {
    ShowSignedIn(ShowStoredProfile());
}

void MenuSceneController::OnDiamondRefill(const std::string& type) {
    Analytics::DiamondRechargeEvent(type);
}

// The code is a decimal number: the tens give the game mode and the units the game type, so "71"
// means mode 7 and type 1.
void MenuSceneController::LoadGame(const std::string& game) {
    AudioManager::Play("Click");
    int16_t n = 0;
    const auto [ptr, ec] = std::from_chars(game.data(), game.data() + game.size(), n);
    // The whole text has to be a number that fits int16_t. "61x" stops at the x and "99999" is out
    // of range; both are refused here, before the selection changes.
    if (game.empty() || ec != std::errc() || ptr != game.data() + game.size()) {
        engine::Log::Warning("'" + game + "' is not a game code");
        return;
    }
    selectedGameMode = n / 10;
    selectedGameType = n % 10;
    // Codes 60 to 69 are played on this device and 70 to 89 online. Any other number loads no
    // scene, though its digits are kept as the selection.
    if (n >= 60 && n <= 69) {
        if (selectedGameType != Dormakel::TWOPLAYERGAME) {
            ShowDifficultyPanel();
            return;
        }
        Dormakel::gameType = Dormakel::TWOPLAYERGAME;
        Dormakel::gameMode = Dormakel::OFFLINE;
        runtime().LoadScene("OfflineGameScene");
    } else if (n >= 70 && n <= 89) {
        Dormakel::gameType = selectedGameType;
        Dormakel::gameMode = selectedGameMode;
        runtime().LoadScene("OnlineGameScene");
    }
}

void MenuSceneController::ContinueGame() {
    AudioManager::Play("Click");
    // The store is read again, since the button only tells what was there at Awake. The position
    // itself does not travel: OfflineGame loads it when it finds continueStored set, and drops it
    // if its game type differs from Dormakel::gameType.
    const std::optional<SavedMatch> stored = SavedMatch::Load(runtime().settings());
    if (!stored) {
        Show(BtnContinue, false);
        return;
    }
    Dormakel::gameType = stored->gameType;
    Dormakel::gameMode = Dormakel::OFFLINE;
    Dormakel::difficulty = stored->difficulty;
    SavedMatch::continueStored = true;
    runtime().LoadScene("OfflineGameScene");
}

void MenuSceneController::OnDifficultySelected(int difficulty) {
    AudioManager::Play("Click");
    // These are the digits kept by the last LoadGame call, so the chooser has to be opened through
    // it.
    Dormakel::gameType = selectedGameType;
    Dormakel::gameMode = selectedGameMode;
    Dormakel::difficulty = difficulty;
    StartRoutine(CloseDifficultyPanel());
    runtime().LoadScene("OfflineGameScene");
}

void MenuSceneController::ShowDifficultyPanel() {
    AudioManager::Play("Click");
    StartRoutine(ShowDifficultyPanelIterator());
}

void MenuSceneController::CloseDifficultyDlg() {
    AudioManager::Play("Click");
    StartRoutine(CloseDifficultyPanel());
}

engine::Routine MenuSceneController::ShowDifficultyPanelIterator() {
    if (!PnlDifficulty) co_return;
    PnlDifficulty->SetActive(true);
    // Starting from zero lets the tween grow the panel; the dimming joins 0.3 seconds into the
    // half-second animation.
    PnlDifficulty->rect.localScale = {0.0f, 0.0f};
    engine::Tween::Scale(*PnlDifficulty, {1.0f, 1.0f}, 0.5);
    engine::Tween::Fade(*PnlDifficulty, 1.0f, 0.5);
    co_await engine::WaitForSeconds{0.3};
    ShowDim(DifficultyDimAnimator, true);
}

engine::Routine MenuSceneController::CloseDifficultyPanel() {
    ShowDim(DifficultyDimAnimator, false);
    if (!PnlDifficulty) co_return;
    engine::Tween::Scale(*PnlDifficulty, {0.0f, 0.0f}, 0.5);
    engine::Tween::Fade(*PnlDifficulty, 0.0f, 0.5);
    co_await engine::WaitForSeconds{0.3};
    PnlDifficulty->SetActive(false);
}

nlohmann::json MenuSceneController::Inspect() const {
    return {{"isGuestUser", isGuestUser},
            {"signedIn", userData.has_value()},
            {"selectedGameMode", selectedGameMode},
            {"selectedGameType", selectedGameType},
            {"DiamondCount", DiamondCount},
            {"DiamondInitDone", DiamondInitDone},
            {"gameType", Dormakel::gameType},
            {"gameMode", Dormakel::gameMode},
            {"difficulty", Dormakel::difficulty},
            {"continueShown", BtnContinue && BtnContinue->activeSelf()},
            {"liveSession", liveSession}};
}

}  // namespace game

/*
 * Fills the leaderboard screen from two sources: the user record kept in the settings store, drawn
 * at once, and one backend request for fresh rankings. Start draws the saved player and launches
 * the SendGetRequest coroutine, which waits for the reply, classifies it and ends in ShowAnswer or
 * ShowFailure. The settings store links the parts: a new ranking is written there before the list
 * views are told to redraw. Widget pointers are tested before use, so a scene may leave them
 * unbound.
 */
#include "game/backend/leaderboards/LeaderBoardController.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/leaderboards/LBLoader.h"
#include "game/telemetry/Analytics.h"
#include "game/ui/AudioManager.h"
#include "game/ui/FittedText.h"

namespace game {

namespace {
// The two network messages differ in spacing and in the final full stop, so merging them would
// change what the screen shows.
constexpr const char* kHttpError = "Failed: Network Error.";
constexpr const char* kNoAnswer = "Failed:  Network Error";
constexpr const char* kRefusedPrefix = "Failed:  ";

void SetText(engine::Text* label, const std::string& text) {
    if (label) ShowText(&label->gameObject(), text);
}

// Every list view of the scene, the inactive ones too.
void CollectViews(engine::GameObject& object, std::vector<LBLoader*>& views) {
    for (const auto& c : object.components()) {
        if (auto* view = dynamic_cast<LBLoader*>(c.get())) views.push_back(view);
    }
    for (const auto& child : object.children())
        CollectViews(*child, views);
}
}  // namespace

void LeaderBoardController::Start() {
    ShowPlayer();
    engine::Log::Info("Start");
    engine::Log::Info("Call send request");
    StartRoutine(SendGetRequest());
    Analytics::StartSceneEvent("Leaderboard");
}

void LeaderBoardController::Update() {
    // The desktop plays the phone's part: its Esc key is the back key.
    if (runtime().input().BackKeyDown()) runtime().LoadScene("MenuScene");
}

void LeaderBoardController::OnDestroy() {
    OnDestroyScene.Invoke();
}

void LeaderBoardController::GoToScene(const std::string& sceneName) {
    AudioManager::Play("Click");
    runtime().LoadScene(sceneName);
}

void LeaderBoardController::ShowPlayer() {
    const std::optional<UserData> user = UserData::Load(runtime().settings());
    // Without a saved record the labels and the picture keep what the scene gave them.
    if (!user) return;
    SetText(TxtUserNameMe, user->username);
    SetText(TxtUserPointsMe, user->score + " points");
    if (ImgProfilePic) {
        // The picture changes only when the sprite loads, so an avatar code with no image leaves
        // the scene's own picture in place.
        if (auto sprite = runtime().resources().LoadSprite("avatar/" + user->avatar_code)) {
            ImgProfilePic->sprite = std::move(sprite);
        }
    }
}

// Hides the circle but leaves PnlLoading as it is, so after a failure Inspect can still report
// "loading" as true.
void LeaderBoardController::ShowFailure(const std::string& message) {
    SetText(TxtErrorMsg, message);
    if (TxtErrorMsgAnim) TxtErrorMsgAnim->SetTrigger("Change");
    if (PnlLoadingCircle) PnlLoadingCircle->SetActive(false);
}

void LeaderBoardController::ShowAnswer(const LeaderboardResponse& answer) {
    engine::SettingsStore& settings = runtime().settings();
    if (answer.lb_info) {
        // Must come before the redraw below, because the views show the cached ranking.
        settings.SetString(LBLoader::kCacheKey, answer.lb_info->ToJson());
        std::vector<LBLoader*> views;
        for (engine::GameObject* root : runtime().Roots())
            CollectViews(*root, views);
        for (LBLoader* view : views) {
            // Inactive views are skipped; the ranking is already stored for them.
            if (view->isActiveAndEnabled()) view->ShowLeaderbaords();
        }
    }
    // Only stored: ShowPlayer is not run again here, so the name and points drawn by Start stay on
    // screen.
    if (answer.user_data) answer.user_data->Save(settings);
    // Each part of the answer is optional, and a missing one leaves its labels untouched.
    if (answer.my_rank) {
        SetText(RankToday, "Today: " + answer.my_rank->today);
        SetText(RankMonthly, "This Month: " + answer.my_rank->this_month);
        SetText(RankAllTime, "All Time: " + answer.my_rank->all_time);
    }
    if (PnlLoading) PnlLoading->SetActive(false);
}

engine::Routine LeaderBoardController::SendGetRequest() {
    engine::Log::Info("Preparing request");
    const std::optional<UserData> user = UserData::Load(runtime().settings());
    if (!user) {
        // Only signed-in players reach this screen; without a record there is nobody to ask for.
        engine::Log::Warning("leaderboards: nobody is signed in; nothing is asked");
        // The outcome stays an empty string on this path, which tells it apart from a request that
        // was made.
        if (PnlLoadingCircle) PnlLoadingCircle->SetActive(false);
        co_return;
    }
    engine::Log::Info("got saved user data");
    BackendRequest request = BackendRequest::Get(DormakelAPI::Current().LEADERBOARDS, user);
    engine::Log::Info("Prepared request");
    engine::Log::Info("Made Request");
    // Start has long returned when this resumes; the request and the user record live in the
    // coroutine's frame across the wait.
    co_await request.Send();
    std::optional<LeaderboardResponse> answer;
    // The Success and Refused cases dereference the answer without a test, so they rely on
    // Classify having filled it.
    const BackendOutcome outcome = request.Classify(answer);
    outcome_ = BackendOutcomeName(outcome);
    if (outcome != BackendOutcome::HttpError) engine::Log::Info("Received Response");
    switch (outcome) {
        case BackendOutcome::HttpError:
            ShowFailure(kHttpError);
            break;
        case BackendOutcome::NoAnswer:
            ShowFailure(kNoAnswer);
            break;
        case BackendOutcome::Success:
            ShowAnswer(*answer);
            break;
        case BackendOutcome::Refused:
            // A refusal with the message "Try later" reads "Failed:  Try later".
            ShowFailure(kRefusedPrefix + answer->message);
            break;
    }
}

nlohmann::json LeaderBoardController::Inspect() const {
    auto text = [](const engine::Text* t) { return t ? t->text : std::string(); };
    return {{"outcome", outcome_},
            {"loading", PnlLoading && PnlLoading->activeSelf()},
            {"error", text(TxtErrorMsg)},
            {"name", text(TxtUserNameMe)},
            {"points", text(TxtUserPointsMe)},
            {"today", text(RankToday)},
            {"month", text(RankMonthly)},
            {"allTime", text(RankAllTime)}};
}

}  // namespace game

#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"
#include "engine/scene/Routine.h"
#include "game/backend/Responses.h"

namespace engine {
class Animator;
class GameObject;
class Image;
class Text;
}  // namespace engine

namespace game {

// The leaderboard screen: the signed-in player's area, one request for the three rankings and
// the player's positions, and the way back. The list views show the cached rankings meanwhile.
class LeaderBoardController : public engine::Component {
    DK_COMPONENT(LeaderBoardController)
  public:
    engine::Image* ImgProfilePic = nullptr;
    engine::Text* TxtUserNameMe = nullptr;
    engine::Text* TxtUserPointsMe = nullptr;
    engine::Text* RankMonthly = nullptr;
    engine::Text* RankToday = nullptr;
    engine::Text* RankAllTime = nullptr;
    engine::GameObject* PnlLoading = nullptr;
    engine::Text* TxtErrorMsg = nullptr;
    engine::Animator* TxtErrorMsgAnim = nullptr;
    engine::GameObject* PnlLoadingCircle = nullptr;
    engine::Event<> OnDestroyScene;

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

    void GoToScene(const std::string& sceneName);

  private:
    void ShowPlayer();
    engine::Routine SendGetRequest();
    void ShowFailure(const std::string& message);
    void ShowAnswer(const LeaderboardResponse& answer);

    std::string outcome_;  // of the request, for inspection: "", or a BackendOutcome's name
};

}  // namespace game

#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"

namespace game {

// Usage events for the analytics service. Every event is dropped, not queued, until
// Dormakel::IsTelemetryReady is set, which the component does once the shared start-up has
// succeeded. An event carries its name, its one parameter and the time: nothing about the
// player.
class Analytics : public engine::Component {
    DK_COMPONENT(Analytics)
  public:
    // "StartScene" with StartedScene = the screen ("Menu", "OfflineGame", ...).
    static void StartSceneEvent(const std::string& sceneName);
    // "DiamondRefill" with StartedScene = "Ad" or "Spin" (the service knows it by that name).
    static void DiamondRechargeEvent(const std::string& rechargeType);
    // "ClickButton" with ClickedButton = the button's name.
    static void ClickedButtonEvent(const std::string& whichButton);

    // Waits for the start-up; when it succeeded, switches collection and fatal reporting of
    // uncaught exceptions on and marks analytics ready. After a failure nothing would receive
    // the events, so they stay off.
    void Start() override;

  private:
    engine::Routine StartUp();
};

}  // namespace game

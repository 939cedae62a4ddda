#pragma once

#include <string>

namespace game {

// Usage events for the analytics service. Every event is dropped, not queued, until
// Dormakel::IsTelemetryReady is set.
class Analytics {
  public:
    // "StartScene" with StartedScene = the screen ("Menu", "OfflineGame", ...).
    static void StartSceneEvent(const std::string& sceneName);
    // "DiamondRefill" with StartedScene = "Ad" or "Spin" (the service knows it by that name).
    static void DiamondRechargeEvent(const std::string& rechargeType);
    // "ClickButton" with ClickedButton = the button's name.
    static void ClickedButtonEvent(const std::string& whichButton);
};

}  // namespace game

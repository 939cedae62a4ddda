#include "game/telemetry/Analytics.h"

#include "engine/core/Log.h"
#include "game/rules/Dormakel.h"

namespace game {

namespace {
// Until the SDK is wired in, an event goes to the log as one information line.
void LogEvent(const char* event, const char* parameter, const std::string& value) {
    if (!Dormakel::IsTelemetryReady) return;
    engine::Log::Info(std::string("analytics: ") + event + " " + parameter + "=" + value);
}
}  // namespace

void Analytics::StartSceneEvent(const std::string& sceneName) {
    LogEvent("StartScene", "StartedScene", sceneName);
}

void Analytics::DiamondRechargeEvent(const std::string& rechargeType) {
    LogEvent("DiamondRefill", "StartedScene", rechargeType);
}

void Analytics::ClickedButtonEvent(const std::string& whichButton) {
    LogEvent("ClickButton", "ClickedButton", whichButton);
}

}  // namespace game

/*
 * Sends usage events with one parameter each to the telemetry SDK and switches collection on after
 * the shared start-up. The static event methods all pass through LogEvent, which tests the ready
 * flag that StartUp sets as its last step.
 */
#include "game/telemetry/Analytics.h"

#include "engine/core/Log.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/rules/Dormakel.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

namespace {
void LogEvent(const char* event, const char* parameter, const std::string& value) {
    if (!Dormakel::IsTelemetryReady) return;
    // The local shared pointer keeps the SDK alive for the length of the call, even if UseSdk
    // swaps it meanwhile.
    if (auto sdk = TelemetryInit::Sdk()) sdk->LogEvent(event, {{parameter, value}});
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

void Analytics::Start() {
    StartRoutine(StartUp());
}

engine::Routine Analytics::StartUp() {
    const TelemetryInit::Task task = TelemetryInit::InitializeAsync();
    co_await task.Wait();
    auto sdk = TelemetryInit::Sdk();
    if (!task.Succeeded() || !sdk) {
        engine::Log::Warning("Analytics stays off: the telemetry start-up failed.");
        co_return;
    }
    sdk->SetAnalyticsCollectionEnabled(true);
    sdk->SetReportUncaughtExceptionsAsFatal(true);
    // Set after collection is switched on, since from here on LogEvent lets events through.
    Dormakel::IsTelemetryReady = true;
    engine::Log::Info("Analytics and crash reporting initialised.");
}

}  // namespace game

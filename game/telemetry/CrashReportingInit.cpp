/*
 * Keeps the crash handler informed of the current scene from Start onwards, while a separate
 * routine waits for the shared telemetry start-up.
 */
#include "game/telemetry/CrashReportingInit.h"

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/telemetry/CrashHandler.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

void CrashReportingInit::Start() {
    TrackScene();
    StartRoutine(StartUp());
}

void CrashReportingInit::Update() {
    TrackScene();
}

// Calls the handler only on a change of name, so running it each frame costs one string
// comparison.
void CrashReportingInit::TrackScene() {
    const std::string& scene = runtime().sceneName();
    if (scene == scene_) return;
    scene_ = scene;
    engine::CrashHandler::SetScene(scene_);
}

engine::Routine CrashReportingInit::StartUp() {
    const TelemetryInit::Task task = TelemetryInit::InitializeAsync();
    co_await task.Wait();
    engine::CrashHandler::SetReportUncaughtExceptionsAsFatal(true);
    engine::Log::Info("Crash reporting initialised.");
    auto sdk = TelemetryInit::Sdk();
    // Without an SDK there are no reports to fetch, but fatal reporting is already on.
    if (!sdk) co_return;
    for (const auto& report : sdk->TakeUnreportedCrashReports()) {
        engine::Log::Warning("The previous run crashed; its report is kept in " + report.string());
    }
}

}  // namespace game

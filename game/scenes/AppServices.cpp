/*
 * Starts the services of a run and takes them down again in a fixed order. CreateAppServices
 * builds the objects inside a build scope, and Open makes the SDKs and lends them to the runtime
 * as plain pointers while AppServices keeps ownership. OnDestroy withdraws those pointers before
 * it frees what they point to.
 */
#include "game/scenes/AppServices.h"

#include <nlohmann/json.hpp>

#include "engine/ads/AdsSdk.h"
#include "engine/ads/ConsentSdk.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/config/Config.h"
#include "game/economy/ConsentManager.h"
#include "game/scenes/AdOverlays.h"
#include "game/telemetry/Analytics.h"
#include "game/telemetry/CrashReportingInit.h"
#include "game/telemetry/CrashReportingTester.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

// Defined here because the header only declares the SDK types, and the unique_ptr members need
// them complete to be destroyed.
AppServices::AppServices() = default;
AppServices::~AppServices() = default;

void AppServices::Open(const AppServicesOptions& options) {
    engine::Runtime& rt = runtime();
    telemetry_ =
        std::make_shared<engine::TelemetrySdk>(engine::TelemetrySdk::Options{options.dataDir});
    // The run's clock: virtual in a headless run, so its events carry repeatable times.
    telemetry_->SetTimeSource([&rt] { return rt.UnixTimeNow(); });
    TelemetryInit::UseSdk(telemetry_);

    const Config& config = Config::Get();
    // Made before both SDKs, which are given a reference to it, and so released after them in
    // OnDestroy.
    surface_ = std::make_unique<SceneAdSurface>(rt);
    engine::ads::AdsSdk::Options ads;
    ads.catalog = HouseAds();
    ads.fail_loads = config.ads_fail_to_load;
    ads_ = std::make_unique<engine::ads::AdsSdk>(*surface_, std::move(ads));
    consent_ = std::make_unique<engine::ads::ConsentSdk>(
        rt.settings(), *surface_, engine::ads::ConsentSdk::Options{config.consent_required});
    rt.AttachService<engine::ads::AdsSdk>(ads_.get());
    rt.AttachService<engine::ads::ConsentSdk>(consent_.get());
}

// Detaches first, so that nobody can fetch a service from the runtime that is about to be freed.
void AppServices::OnDestroy() {
    engine::Runtime& rt = runtime();
    rt.AttachService<engine::ads::AdsSdk>(nullptr);
    rt.AttachService<engine::ads::ConsentSdk>(nullptr);
    // Ads still held elsewhere answer nothing from here on; the SDK's thread stops.
    ads_.reset();
    consent_.reset();
    surface_.reset();
    // The telemetry is shared and may outlive this object, so the clock, which refers to the
    // runtime, is taken out of it.
    if (telemetry_) telemetry_->SetTimeSource(nullptr);
    TelemetryInit::UseSdk(nullptr);
    telemetry_.reset();
}

nlohmann::json AppServices::Inspect() const {
    // Reports 0 requests and false when the ads service is not there.
    return {{"adRequests", ads_ ? ads_->RequestHistory().size() : 0u},
            {"adsInitialized", ads_ && ads_->initialized()}};
}

void CreateAppServices(engine::Runtime& runtime, const AppServicesOptions& options) {
    // Every piece is in place before anything wakes.
    engine::Runtime::BuildScope scope(runtime);
    engine::GameObject* services = runtime.CreateObject("AppServices");
    // Runs before the telemetry components are added, so the SDK is already set for them.
    services->AddComponent<AppServices>().Open(options);
    runtime.DontDestroyOnLoad(services);

    engine::GameObject* telemetry = runtime.CreateObject("Telemetry");
    telemetry->AddComponent<TelemetryInit>();
    telemetry->AddComponent<Analytics>();
    telemetry->AddComponent<CrashReportingInit>();
    if (options.crashTest) telemetry->AddComponent<CrashReportingTester>();
    runtime.DontDestroyOnLoad(telemetry);

    runtime.CreateObject("ConsentManager")->AddComponent<ConsentManager>();
}

}  // namespace game

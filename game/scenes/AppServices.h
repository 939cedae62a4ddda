#pragma once

#include <filesystem>
#include <memory>

#include "engine/scene/Component.h"

namespace engine {
class Runtime;
class TelemetrySdk;
namespace ads {
class AdsSdk;
class ConsentSdk;
}  // namespace ads
}  // namespace engine

namespace game {

class SceneAdSurface;

struct AppServicesOptions {
    std::filesystem::path dataDir;  // analytics events and crash reports go here
    bool crashTest = false;         // the process dies on purpose after the start-up
};

// The services of a run of the app that live as long as it: telemetry (its start-up,
// analytics, crash reporting), the consent flow and the ads service. Each is on an object that
// survives scene changes. The app makes them; a test that builds screens alone goes without
// them, and its screens then have no ads and log no events.
void CreateAppServices(engine::Runtime& runtime, const AppServicesOptions& options);

// Owns the SDKs of the run and hands them to the runtime; takes them back when it goes, before
// the runtime's own services.
class AppServices : public engine::Component {
    DK_COMPONENT(AppServices)
  public:
    AppServices();
    ~AppServices() override;

    void Open(const AppServicesOptions& options);
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

  private:
    std::shared_ptr<engine::TelemetrySdk> telemetry_;
    std::unique_ptr<SceneAdSurface> surface_;
    std::unique_ptr<engine::ads::AdsSdk> ads_;
    std::unique_ptr<engine::ads::ConsentSdk> consent_;
};

}  // namespace game

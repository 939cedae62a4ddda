/*
 * Takes the player through the consent flow and tells listeners when it is over. After the
 * telemetry start-up, RequestConsent asks the service for current information and OnInfoUpdated
 * shows a form if one is required; errors and successes alike end in Finish. One instance, held in
 * instance_, survives scene changes.
 */
#include "game/economy/ConsentManager.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/ads/ConsentSdk.h"
#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "game/telemetry/TelemetryInit.h"

namespace game {

void ConsentManager::Awake() {
    // A second manager brought in by a later scene removes itself, so the first one keeps its
    // handled state.
    if (instance_ && instance_ != this) {
        runtime().Destroy(&gameObject());
        return;
    }
    instance_ = this;
    runtime().DontDestroyOnLoad(&gameObject());
}

void ConsentManager::OnDestroy() {
    // A duplicate that removed itself must not take the live manager's place with it.
    if (instance_ == this) instance_ = nullptr;
}

void ConsentManager::Start() {
    StartRoutine(StartUp());
}

engine::Routine ConsentManager::StartUp() {
    // Whatever the start-up's outcome: consent does not depend on analytics.
    co_await TelemetryInit::InitializeAsync().Wait();
    RequestConsent();
}

void ConsentManager::RequestConsent() {
    auto* consent = runtime().FindService<engine::ads::ConsentSdk>();
    if (!consent) {
        engine::Log::Warning("Consent info update error: no consent service in this run");
        Finish();
        return;
    }
    consent->Update({}, [this, alive = Alive()](std::optional<engine::ads::FormError> error) {
        // The answer may arrive after the manager has gone, so the token is tested before any
        // member is touched.
        if (!alive.expired()) OnInfoUpdated(error);
    });
}

void ConsentManager::OnInfoUpdated(const std::optional<engine::ads::FormError>& error) {
    if (error) {
        engine::Log::Warning("Consent info update error: " + error->message);
        Finish();
        return;
    }
    auto* consent = runtime().FindService<engine::ads::ConsentSdk>();
    if (!consent || consent->GetConsentStatus() == engine::ads::ConsentStatus::Obtained) {
        Finish();
        return;
    }
    consent->LoadAndShowConsentFormIfRequired(
        [this, alive = Alive()](std::optional<engine::ads::FormError> formError) {
            if (alive.expired()) return;
            // A form error is only logged; the flow still finishes, so that waiting screens are
            // not left hanging.
            if (formError) engine::Log::Warning("Consent form error: " + formError->message);
            Finish();
        });
}

void ConsentManager::Finish() {
    // Set before the event, so a listener that checks the state already finds it handled.
    handled_ = true;
    OnConsentHandled.Invoke();
}

nlohmann::json ConsentManager::Inspect() const {
    return {{"IsConsentHandled", handled_}};
}

}  // namespace game

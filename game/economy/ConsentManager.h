#pragma once

#include <optional>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"
#include "engine/scene/Routine.h"

namespace engine::ads {
struct FormError;
}

namespace game {

// Gathers the player's consent to ads once per run, through the consent service of the
// runtime: it updates the consent information and, unless consent was obtained before, shows
// the consent form when the service deems it required. Errors are logged as warnings and end
// the flow as handled; they never stop the game. One manager lives for the whole run: a second
// one removes itself as it is created.
class ConsentManager : public engine::Component {
    DK_COMPONENT(ConsentManager)
  public:
    static ConsentManager* Instance() { return instance_; }
    // True once this run's flow has finished, whatever its outcome.
    bool IsConsentHandled() const { return handled_; }
    // Raised each time the flow finishes.
    engine::Event<> OnConsentHandled;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

    void RequestConsent();

  private:
    engine::Routine StartUp();
    void OnInfoUpdated(const std::optional<engine::ads::FormError>& error);
    void Finish();

    static inline ConsentManager* instance_ = nullptr;
    bool handled_ = false;
};

}  // namespace game

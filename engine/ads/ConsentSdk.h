#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/ads/AdSurface.h"
#include "engine/core/MainThreadQueue.h"

namespace engine {
class SettingsStore;
}

namespace engine::ads {

enum class ConsentStatus { Unknown, NotRequired, Required, Obtained };

struct FormError {
    int code = 0;
    std::string message;
};

// The default parameters of a consent update; there is nothing to choose.
struct ConsentRequestParameters {};

// The user-consent SDK: whether the player has said that ads may use their data, asked once
// through the consent form and kept in the settings store under kConsentKey. A stored answer
// holds in later runs until it is reset (the key deleted, or Reset()). Where consent is not
// required, the first update stores that, and ads may be requested from then on. Everything
// is on the main thread; callbacks come in a later frame.
class ConsentSdk {
  public:
    static constexpr const char* kConsentKey = "AdConsent";
    // What kConsentKey holds.
    static constexpr int kAgreed = 1;
    static constexpr int kDeclined = 2;
    static constexpr int kNotRequired = 3;

    struct Options {
        bool consent_required = true;
    };

    ConsentSdk(SettingsStore& settings, AdSurface& surface, Options options);

    using Done = std::function<void(std::optional<FormError>)>;
    // Reads what is stored and decides the status.
    void Update(const ConsentRequestParameters& parameters, Done done);
    ConsentStatus GetConsentStatus() const { return status_; }
    // From the stored answer: agreed, or not required. A declined answer, or none, is no.
    bool CanRequestAds() const;
    // Shows the form when the status is Required and stores the answer; otherwise answers at
    // once. Before an update it answers with an error.
    void LoadAndShowConsentFormIfRequired(Done done);
    // Forgets the stored answer: the next update asks again.
    void Reset();

  private:
    void Answer(Done done, std::optional<FormError> error);

    SettingsStore& settings_;
    AdSurface& surface_;
    const Options options_;
    ConsentStatus status_ = ConsentStatus::Unknown;
    bool updated_ = false;
    bool form_showing_ = false;
    // Answers are posted with this, so that none reaches an SDK that has gone.
    AliveToken alive_ = MakeAliveToken();
};

}  // namespace engine::ads

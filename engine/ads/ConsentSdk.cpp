/*
 * Decides whether ads may be requested, from the answer kept in the settings store and the
 * consent_required option. Update has to come first: it turns the stored value into a status, and
 * the form is shown only for Required. The form's answer is then written back to the store, which
 * CanRequestAds reads directly.
 */
#include "engine/ads/ConsentSdk.h"

#include <utility>

#include "engine/store/SettingsStore.h"

namespace engine::ads {

ConsentSdk::ConsentSdk(SettingsStore& settings, AdSurface& surface, Options options)
    : settings_(settings), surface_(surface), options_(options) {}

void ConsentSdk::Answer(Done done, std::optional<FormError> error) {
    MainThreadQueue::Post([done = std::move(done), error = std::move(error)] {
        if (done) done(error);
    });
}

void ConsentSdk::Update(const ConsentRequestParameters&, Done done) {
    const int stored = settings_.GetInt(kConsentKey, 0);
    if (stored == kAgreed || stored == kDeclined) {
        status_ = ConsentStatus::Obtained;
    } else if (!options_.consent_required) {
        status_ = ConsentStatus::NotRequired;
        if (stored != kNotRequired) settings_.SetInt(kConsentKey, kNotRequired);
    } else {
        // Nothing stored, or "not required" stored where it now is.
        status_ = ConsentStatus::Required;
    }
    updated_ = true;
    Answer(std::move(done), std::nullopt);
}

bool ConsentSdk::CanRequestAds() const {
    const int stored = settings_.GetInt(kConsentKey, 0);
    // A stored "not required" stops counting once consent is required, until the player agrees.
    // With nothing stored the answer is no, even where consent is not required, until Update has
    // written kNotRequired.
    return stored == kAgreed || (stored == kNotRequired && !options_.consent_required);
}

void ConsentSdk::LoadAndShowConsentFormIfRequired(Done done) {
    // Checked first, because the initial Unknown status would otherwise pass the next test as
    // "nothing to ask" and answer without an error.
    if (!updated_) {
        Answer(std::move(done), FormError{1, "the consent information has not been updated"});
        return;
    }
    if (status_ != ConsentStatus::Required) {
        Answer(std::move(done), std::nullopt);
        return;
    }
    if (form_showing_) {
        Answer(std::move(done), FormError{2, "the consent form is already showing"});
        return;
    }
    form_showing_ = true;
    surface_.ShowConsentForm([this, alive = AliveRef(alive_), done = std::move(done)](bool agreed) {
        // The form can be answered after this object is gone, so the check comes before any member
        // is touched.
        if (alive.expired()) return;
        form_showing_ = false;
        settings_.SetInt(kConsentKey, agreed ? kAgreed : kDeclined);
        status_ = ConsentStatus::Obtained;
        if (done) done(std::nullopt);
    });
}

void ConsentSdk::Reset() {
    settings_.DeleteKey(kConsentKey);
    status_ = ConsentStatus::Unknown;
    updated_ = false;
}

}  // namespace engine::ads

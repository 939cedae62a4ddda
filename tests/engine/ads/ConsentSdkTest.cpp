/*
 * Runs the consent flow on in-memory settings and a headless surface whose reply to the form is
 * preset. Update comes first and determines the status; LoadAndShowConsentFormIfRequired then
 * shows a form if one is needed and stores the reply. Both answer through the main-thread queue,
 * so the tests call Drain before reading an Answer. CanRequestAds is checked before and after the
 * flow, since it depends on the stored reply and on whether consent is required now.
 */
#include "engine/ads/ConsentSdk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestRuntime.h"
#include "engine/ads/AdSurface.h"
#include "engine/store/SettingsStore.h"

namespace {

using namespace engine::ads;

// `came` separates a callback that ran without an error from one that never ran; `error` is empty
// in both cases.
struct Answer {
    bool came = false;
    std::optional<FormError> error;
};

// The callback keeps a reference, so the Answer must outlive any Drain that could still run it.
ConsentSdk::Done Into(Answer& answer) {
    return [&answer](std::optional<FormError> error) {
        answer.came = true;
        answer.error = std::move(error);
    };
}

// The second pass gives a turn to an answer that was queued by a callback of the first.
void Drain(int frames = 2) {
    for (int i = 0; i < frames; ++i)
        engine::MainThreadQueue::Drain();
}

TEST(ConsentSdkTest, TheStoredAnswerDecidesStatusFormAndAds) {
    struct Case {
        const char* name;
        // Empty means the key is not written at all, as on a first run.
        std::optional<int> stored;
        bool required;
        bool agrees;  // to a form, if one is shown
        ConsentStatus status;
        bool ads_before_form;  // what an earlier run left
        int forms;
        std::optional<int> stored_after;
        bool ads_after;
    };
    // In the two rows with an earlier reply, `agrees` is the opposite of what is stored, so a form
    // shown by mistake would flip the stored value and be noticed. A stored kNotRequired does not
    // count once consent is required: ads are refused at first, one form is shown, and agreeing
    // replaces the value with kAgreed.
    const Case cases[] = {
        {"first run, required, agrees", std::nullopt, true, true, ConsentStatus::Required, false, 1,
         ConsentSdk::kAgreed, true},
        {"first run, required, does not agree", std::nullopt, true, false, ConsentStatus::Required,
         false, 1, ConsentSdk::kDeclined, false},
        {"first run, not required", std::nullopt, false, true, ConsentStatus::NotRequired, false, 0,
         ConsentSdk::kNotRequired, true},
        {"agreed before", ConsentSdk::kAgreed, true, false, ConsentStatus::Obtained, true, 0,
         ConsentSdk::kAgreed, true},
        {"declined before", ConsentSdk::kDeclined, true, true, ConsentStatus::Obtained, false, 0,
         ConsentSdk::kDeclined, false},
        {"not required before, required now", ConsentSdk::kNotRequired, true, true,
         ConsentStatus::Required, false, 1, ConsentSdk::kAgreed, true},
        {"not required before and now", ConsentSdk::kNotRequired, false, true,
         ConsentStatus::NotRequired, true, 0, ConsentSdk::kNotRequired, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::MainThreadQueue::Clear();
        engine::MemorySettingsStore settings;
        if (c.stored) settings.SetInt(ConsentSdk::kConsentKey, *c.stored);
        // The first flag is the reply the surface gives to a consent form.
        HeadlessAdSurface surface({c.agrees, true, true});
        ConsentSdk consent(settings, surface, {c.required});
        EXPECT_EQ(consent.CanRequestAds(), c.ads_before_form);

        Answer updated;
        consent.Update({}, Into(updated));
        EXPECT_FALSE(updated.came) << "answered inside the call";
        Drain();
        ASSERT_TRUE(updated.came);
        EXPECT_FALSE(updated.error);
        EXPECT_EQ(consent.GetConsentStatus(), c.status);

        Answer formed;
        consent.LoadAndShowConsentFormIfRequired(Into(formed));
        Drain();
        ASSERT_TRUE(formed.came);
        EXPECT_FALSE(formed.error);
        EXPECT_EQ(surface.consentForms(), c.forms);
        // std::get throws if the setting holds another type, so this also checks that the reply
        // was stored as an int.
        const auto stored = settings.Get(ConsentSdk::kConsentKey);
        EXPECT_EQ(stored ? std::optional<int>(std::get<int>(*stored)) : std::nullopt,
                  c.stored_after);
        EXPECT_EQ(consent.CanRequestAds(), c.ads_after);
    }
}

TEST(ConsentSdkTest, AResetAsksAgain) {
    engine::MainThreadQueue::Clear();
    engine::MemorySettingsStore settings;
    HeadlessAdSurface surface;
    ConsentSdk consent(settings, surface, {true});
    // Without the reset, the second round would find the agreement of the first and show no form,
    // leaving the count at 1 instead of 2.
    for (int round = 0; round < 2; ++round) {
        Answer updated, formed;
        consent.Update({}, Into(updated));
        Drain();
        consent.LoadAndShowConsentFormIfRequired(Into(formed));
        Drain();
        EXPECT_TRUE(consent.CanRequestAds());
        consent.Reset();
        EXPECT_FALSE(consent.CanRequestAds());
    }
    EXPECT_EQ(surface.consentForms(), 2);
}

TEST(ConsentSdkTest, TheFormBeforeAnUpdateIsAnError) {
    engine::MainThreadQueue::Clear();
    engine::MemorySettingsStore settings;
    HeadlessAdSurface surface;
    ConsentSdk consent(settings, surface, {true});
    Answer formed;
    // No Update has run, so the status is not known yet. The refusal arrives through the callback
    // like any other answer, and no form appears.
    consent.LoadAndShowConsentFormIfRequired(Into(formed));
    Drain();
    ASSERT_TRUE(formed.came);
    EXPECT_TRUE(formed.error);
    EXPECT_EQ(surface.consentForms(), 0);
}

TEST(ConsentSdkTest, AnAnswerAfterTheSdkHasGoneIsDropped) {
    engine::MainThreadQueue::Clear();
    engine::MemorySettingsStore settings;
    HeadlessAdSurface surface;
    // Declared outside the block because the Drain after it could still write here.
    Answer formed;
    {
        ConsentSdk consent(settings, surface, {true});
        Answer updated;
        consent.Update({}, Into(updated));
        Drain();
        // Nothing drains the queue before the block ends, so the SDK is destroyed with this answer
        // still pending.
        consent.LoadAndShowConsentFormIfRequired(Into(formed));
    }
    Drain();
    EXPECT_FALSE(formed.came);
    // The reply is not stored either, so a later run would ask again.
    EXPECT_FALSE(settings.Get(ConsentSdk::kConsentKey));
}

}  // namespace

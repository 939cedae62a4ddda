/*
 * Serves house ads from the catalog and moves the work between two threads. A load is recorded and
 * seeded on the calling thread, then answered through Core::Serve on the SDK thread; a banner goes
 * on to the main thread to be drawn. Full-screen events start at the surface on the main thread,
 * and the app's handlers for them are posted to the SDK thread. Core and the State of a view or ad
 * are shared pointers captured by the jobs, so queued work can outlive the object that started it.
 * A load succeeds only if Initialize was queued before it.
 */
#include "engine/ads/AdsSdk.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "engine/ads/SdkThread.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Random.h"

namespace engine::ads {

// The SDK's state, shared with the ads it handed out. `surface` and `thread` are cleared when
// the SDK goes; the surface is used on the main thread only.
struct AdsSdk::Core {
    explicit Core(AdSurface& s, Options o) : surface(&s), options(std::move(o)) {}

    // Runs `job` on the SDK thread; dropped once the SDK is gone.
    void Post(std::function<void()> job) {
        // The lock stays held through the inner Post, so the destructor cannot clear and free the
        // thread between the check and the call.
        std::lock_guard lock(mutex);
        if (thread) thread->Post(std::move(job));
    }
    void Record(const char* kind, const std::string& unit, const AdRequest& request) {
        std::lock_guard lock(mutex);
        requests.push_back({kind, unit, request.keywords()});
    }
    // The ad a load gets, or why it gets none. On the SDK thread.
    std::optional<HouseAd> Serve(const std::string& unit, uint32_t seed, AdError& error) {
        std::lock_guard lock(mutex);
        if (!initialized) {
            error = {kInvalidRequest, "The ads SDK is not initialised."};
        } else if (!IsValidAdUnitId(unit)) {
            error = {kInvalidRequest, "Invalid ad unit id '" + unit + "'."};
        } else if (options.fail_loads || options.catalog.empty()) {
            error = {kNoFill, "No ad to show."};
        } else {
            // The same seed and catalog give the same ad: seed 7 with 3 entries picks index 1. An
            // empty catalog was refused above, so the modulo has no zero divisor.
            return options.catalog[seed % options.catalog.size()];
        }
        return std::nullopt;
    }

    std::mutex mutex;
    AdSurface* surface;
    SdkThread* thread = nullptr;
    // Const, so ShowOnSurface can read it without taking the mutex.
    const Options options;
    bool initialized = false;
    bool pause_on_background = false;
    RequestConfiguration configuration;
    std::vector<RequestRecord> requests;
    int next_banner_id = 1;
};

AdsSdk::AdsSdk(AdSurface& surface, Options options)
    : core_(std::make_shared<Core>(surface, std::move(options))),
      thread_(std::make_unique<SdkThread>("ads SDK")) {
    core_->thread = thread_.get();
}

// Cuts the shared Core off first, then joins the thread. The lock has to be released before the
// reset: jobs still queued take the same mutex, and joining while holding it would deadlock. Those
// jobs do run, but whatever they post through Core is dropped.
AdsSdk::~AdsSdk() {
    {
        std::lock_guard lock(core_->mutex);
        core_->thread = nullptr;
        core_->surface = nullptr;
    }
    thread_.reset();  // runs what was already posted
}

void AdsSdk::Initialize(std::function<void(const InitializationStatus&)> done) {
    // The flag is set by a queued job, so a load requested after this call runs behind it and
    // finds the SDK initialised, even if the load was made before `done` ran.
    core_->Post([core = core_, done = std::move(done)] {
        {
            std::lock_guard lock(core->mutex);
            core->initialized = true;
        }
        // Called with the mutex released, so the callback can use methods that lock it, such as
        // initialized().
        if (done) done(InitializationStatus{true});
    });
}

bool AdsSdk::initialized() const {
    std::lock_guard lock(core_->mutex);
    return core_->initialized;
}

void AdsSdk::RunOnMainThread(std::function<void()> action) {
    MainThreadQueue::Post(std::move(action));
}

void AdsSdk::SetiOSAppPauseOnBackground(bool pause) {
    std::lock_guard lock(core_->mutex);
    core_->pause_on_background = pause;
}

void AdsSdk::SetRequestConfiguration(RequestConfiguration configuration) {
    std::lock_guard lock(core_->mutex);
    core_->configuration = configuration;
}

RequestConfiguration AdsSdk::requestConfiguration() const {
    std::lock_guard lock(core_->mutex);
    return core_->configuration;
}

std::vector<AdsSdk::RequestRecord> AdsSdk::RequestHistory() const {
    std::lock_guard lock(core_->mutex);
    return core_->requests;
}

bool AdsSdk::IsValidAdUnitId(const std::string& unit) {
    const size_t slash = unit.find('/');
    // For "pub-1/1234567890" the slash is at 5 and the size is 16, so 16 - 5 - 1 = 10 characters
    // follow and the length passes. A missing or leading slash is refused first, and a second
    // slash fails the digit test below.
    if (slash == std::string::npos || slash == 0 || unit.size() - slash - 1 != 10) return false;
    // Taking unsigned char matters: isalnum and isdigit are undefined for the negative values a
    // plain char can hold.
    const auto publisher_char = [](unsigned char c) { return std::isalnum(c) || c == '-'; };
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    return std::all_of(unit.begin(), unit.begin() + static_cast<long>(slash), publisher_char) &&
           std::all_of(unit.begin() + static_cast<long>(slash) + 1, unit.end(), digit);
}

std::shared_ptr<BannerView> AdsSdk::CreateBannerView(std::string unit, AdSize size,
                                                     AdPosition position) {
    int id = 0;
    {
        std::lock_guard lock(core_->mutex);
        id = core_->next_banner_id++;
    }
    // The constructor is private and open to AdsSdk as a friend, which make_shared could not use.
    return std::shared_ptr<BannerView>(new BannerView(core_, id, std::move(unit), size, position));
}

template <typename Ad, typename Done>
void AdsSdk::LoadFullScreen(const char* kind, std::string unit, const AdRequest& request,
                            Done done) {
    // Recorded before anything is checked, so requests that go on to fail are in the history too.
    core_->Record(kind, unit, request);
    // Drawn here, on the main thread, so that a seeded run is served the same ads.
    const uint32_t seed = Random::NextSeed();
    core_->Post([core = core_, unit = std::move(unit), seed, done = std::move(done)] {
        AdError error;
        std::optional<HouseAd> ad = core->Serve(unit, seed, error);
        if (!done) return;
        if (!ad) {
            done(nullptr, error);
        } else {
            done(std::shared_ptr<Ad>(new Ad(core, std::move(*ad))), std::nullopt);
        }
    });
}

void AdsSdk::LoadInterstitial(std::string unit, const AdRequest& request, InterstitialLoaded done) {
    LoadFullScreen<InterstitialAd>("interstitial", std::move(unit), request, std::move(done));
}

void AdsSdk::LoadRewarded(std::string unit, const AdRequest& request, RewardedLoaded done) {
    LoadFullScreen<RewardedAd>("rewarded", std::move(unit), request, std::move(done));
}

// --- Banner

struct BannerView::State {
    std::mutex mutex;
    Handlers handlers;
    bool destroyed = false;  // main thread
    bool showing = false;    // main thread

    // Returns a copy, so the handler is called with the mutex released and may call SetHandlers
    // itself without deadlocking.
    Handlers Get() {
        std::lock_guard lock(mutex);
        return handlers;
    }
};

BannerView::BannerView(std::shared_ptr<AdsSdk::Core> core, int id, std::string unit, AdSize size,
                       AdPosition position)
    : core_(std::move(core)),
      state_(std::make_shared<State>()),
      id_(id),
      unit_(std::move(unit)),
      size_(size),
      position_(position) {}

void BannerView::SetHandlers(Handlers handlers) {
    std::lock_guard lock(state_->mutex);
    state_->handlers = std::move(handlers);
}

bool BannerView::IsDestroyed() const {
    return state_->destroyed;
}

void BannerView::LoadAd(const AdRequest& request) {
    if (state_->destroyed) return;
    core_->Record("banner", unit_, request);
    // The seed is drawn at the call and carried in the job, so the choice of ad does not depend on
    // when the SDK thread gets to it.
    const uint32_t seed = Random::NextSeed();
    core_->Post([core = core_, state = state_, id = id_, unit = unit_, size = size_,
                 position = position_, seed] {
        AdError error;
        std::optional<HouseAd> ad = core->Serve(unit, seed, error);
        if (!ad) {
            if (auto failed = state->Get().failedToLoad) failed(error);
            return;
        }
        // Drawn on the main thread; a view destroyed meanwhile shows nothing.
        MainThreadQueue::Post([core, state, id, size, position, ad = std::move(*ad)] {
            AdSurface* surface = core->surface;
            if (state->destroyed || !surface) return;
            AdSize shown = size;
            // The width is settled before the height derived from it. FullWidth on a 1080-unit
            // surface gives 1080 * 13 / 100 = 140, while a width of 320 gives 41 and is raised to
            // 50. Left at -1, a full-width banner would come out 50 high on any screen.
            if (shown.width == AdSize::FullWidth) shown.width = surface->ScreenWidth();
            // Adaptive: in proportion to the width, never lower than a classic banner.
            if (shown.height <= 0) shown.height = std::max(50, shown.width * 13 / 100);
            surface->ShowBanner(id, ad, shown, position);
            state->showing = true;
            // Back to the SDK thread for the handler, once the surface has been given the banner.
            core->Post([state] {
                if (auto loaded = state->Get().loaded) loaded();
            });
        });
    });
}

void BannerView::Destroy() {
    if (state_->destroyed) return;
    state_->destroyed = true;
    // A banner still loading has nothing to hide; its queued draw will see `destroyed` and stop.
    if (state_->showing && core_->surface) core_->surface->HideBanner(id_);
    state_->showing = false;
}

// --- Full-screen ads

struct FullScreenAd::State {
    enum class Phase { Ready, Showing, Done, Destroyed };

    std::mutex mutex;
    Phase phase = Phase::Ready;  // main thread
    FullScreenContentHandlers handlers;
    std::function<void(Reward)> earned;

    FullScreenContentHandlers Get() {
        std::lock_guard lock(mutex);
        return handlers;
    }
    // The reward callback, once.
    std::function<void(Reward)> TakeEarned() {
        std::lock_guard lock(mutex);
        // Leaves the stored callback empty, so a second earned event gets an empty function and
        // pays no reward.
        return std::exchange(earned, nullptr);
    }
};

FullScreenAd::FullScreenAd(std::shared_ptr<AdsSdk::Core> core, HouseAd ad)
    : core_(std::move(core)), state_(std::make_shared<State>()), ad_(std::move(ad)) {}

bool FullScreenAd::CanShowAd() const {
    return state_->phase == State::Phase::Ready && core_->surface != nullptr;
}

void FullScreenAd::Destroy() {
    // An ad that is showing or done keeps its phase, so its remaining events still arrive and a
    // later Show is refused as already used.
    if (state_->phase == State::Phase::Ready) state_->phase = State::Phase::Destroyed;
}

void FullScreenAd::SetFullScreenContentHandlers(FullScreenContentHandlers handlers) {
    std::lock_guard lock(state_->mutex);
    state_->handlers = std::move(handlers);
}

void FullScreenAd::ShowOnSurface(bool rewarded, std::function<void(Reward)> earned) {
    std::optional<AdError> refused;
    AdSurface* surface = core_->surface;
    // Tested before the general "not Ready" case, which would also match a destroyed ad and report
    // it as already shown.
    if (state_->phase == State::Phase::Destroyed) {
        refused = AdError{kAdDestroyed, "The ad has been destroyed."};
    } else if (state_->phase != State::Phase::Ready) {
        refused = AdError{kAdAlreadyUsed, "The ad has already been shown."};
    } else if (!surface) {
        refused = AdError{kInternalError, "The ads SDK has shut down."};
    }
    if (refused) {
        core_->Post([state = state_, error = *refused] {
            if (auto failed = state->Get().failedToShow) failed(error);
        });
        return;
    }
    // Set before the surface is called, so another Show is refused from here on, also while the ad
    // is still open.
    state_->phase = State::Phase::Showing;
    {
        std::lock_guard lock(state_->mutex);
        state_->earned = std::move(earned);
    }
    AdSurface::FullScreenHandlers on;
    // These handlers capture the shared Core and State, not the ad object, so the app may release
    // the ad while it is on screen and still receive its events.
    on.opened = [core = core_, state = state_] {
        core->Post([state] {
            if (auto opened = state->Get().opened) opened();
        });
    };
    on.earned = [core = core_, state = state_, reward = core_->options.reward] {
        core->Post([state, reward] {
            if (auto earned_once = state->TakeEarned()) earned_once(reward);
        });
    };
    on.closed = [core = core_, state = state_] {
        // The phase changes right here, on the main thread where it is read; just the app's
        // handler moves to the SDK thread.
        state->phase = State::Phase::Done;
        core->Post([state] {
            if (auto closed = state->Get().closed) closed();
        });
    };
    if (rewarded) {
        surface->ShowRewarded(ad_, core_->options.rewarded_seconds, std::move(on));
    } else {
        surface->ShowInterstitial(ad_, core_->options.interstitial_close_after, std::move(on));
    }
}

}  // namespace engine::ads

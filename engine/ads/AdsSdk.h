#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ads/AdSurface.h"
#include "engine/ads/AdTypes.h"

namespace engine::ads {

class SdkThread;

// The mobile ads SDK of the app: banners, interstitials and rewarded ads with the shape and the
// threading of a real one. Calls are made on the main thread; the callbacks (initialised,
// loaded, opened, closed, failed to show, earned) come on the SDK's own thread, in order, as a
// real SDK may deliver them, and a caller moves what touches its state to the main thread. The
// ads are the app's own house ads from `catalog`, shown through the surface.
//
// The SDK shares its state with the ads it hands out, so an ad kept after the SDK is gone
// answers nothing instead of touching freed memory.
class AdsSdk {
  public:
    struct Options {
        std::vector<HouseAd> catalog;
        bool fail_loads = false;  // every load answers "no fill"
        double interstitial_close_after = 3.0;
        double rewarded_seconds = 10.0;
        Reward reward{"Diamonds", 5.0};
    };

    // One request the SDK received, for the app's own checks: which kind, which unit, which
    // keywords.
    struct RequestRecord {
        std::string kind;  // "banner", "interstitial" or "rewarded"
        std::string unit;
        std::set<std::string> keywords;
    };

    struct Core;

    AdsSdk(AdSurface& surface, Options options);
    ~AdsSdk();
    AdsSdk(const AdsSdk&) = delete;
    AdsSdk& operator=(const AdsSdk&) = delete;

    // Starts the SDK; `done` runs on the SDK thread. Loads before it has answered fail.
    void Initialize(std::function<void(const InitializationStatus&)> done);
    bool initialized() const;
    // Runs `action` on the main thread during the next frame. Callable from the SDK's thread.
    static void RunOnMainThread(std::function<void()> action);
    void SetiOSAppPauseOnBackground(bool pause);
    void SetRequestConfiguration(RequestConfiguration configuration);
    RequestConfiguration requestConfiguration() const;
    std::vector<RequestRecord> RequestHistory() const;

    // An ad unit id has the ad network's form: the publisher's id, a slash, ten digits.
    static bool IsValidAdUnitId(const std::string& unit);

    std::shared_ptr<class BannerView> CreateBannerView(std::string unit, AdSize size,
                                                       AdPosition position);
    using InterstitialLoaded =
        std::function<void(std::shared_ptr<class InterstitialAd>, std::optional<AdError>)>;
    using RewardedLoaded =
        std::function<void(std::shared_ptr<class RewardedAd>, std::optional<AdError>)>;
    void LoadInterstitial(std::string unit, const AdRequest& request, InterstitialLoaded done);
    void LoadRewarded(std::string unit, const AdRequest& request, RewardedLoaded done);

  private:
    // Records the request, then serves a house ad of type Ad on the SDK's thread.
    template <typename Ad, typename Done>
    void LoadFullScreen(const char* kind, std::string unit, const AdRequest& request, Done done);

    std::shared_ptr<Core> core_;
    std::unique_ptr<SdkThread> thread_;
};

// A full-screen ad's notifications, called on the SDK thread. Set them before Show().
struct FullScreenContentHandlers {
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void(const AdError&)> failedToShow;
};

class BannerView {
  public:
    struct Handlers {
        std::function<void()> loaded;
        std::function<void(const AdError&)> failedToLoad;
    };

    // Loads an ad and shows it at the view's place; a second load replaces what it shows.
    void LoadAd(const AdRequest& request);
    // Hides it for good. Main thread.
    void Destroy();
    bool IsDestroyed() const;
    void SetHandlers(Handlers handlers);

  private:
    friend class AdsSdk;
    struct State;
    BannerView(std::shared_ptr<AdsSdk::Core> core, int id, std::string unit, AdSize size,
               AdPosition position);

    std::shared_ptr<AdsSdk::Core> core_;
    std::shared_ptr<State> state_;
    const int id_;
    const std::string unit_;
    const AdSize size_;
    const AdPosition position_;
};

// What interstitial and rewarded ads share: shown once, then used up.
class FullScreenAd {
  public:
    // Loaded, not shown yet, not destroyed, and the SDK still there.
    bool CanShowAd() const;
    void Destroy();
    void SetFullScreenContentHandlers(FullScreenContentHandlers handlers);
    const HouseAd& ad() const { return ad_; }

  protected:
    struct State;
    FullScreenAd(std::shared_ptr<AdsSdk::Core> core, HouseAd ad);
    // A refusal (shown before, destroyed) comes back as failedToShow.
    void ShowOnSurface(bool rewarded, std::function<void(Reward)> earned);

  private:
    std::shared_ptr<AdsSdk::Core> core_;
    std::shared_ptr<State> state_;
    const HouseAd ad_;
};

class InterstitialAd final : public FullScreenAd {
  public:
    void Show() { ShowOnSurface(false, nullptr); }

  private:
    friend class AdsSdk;
    using FullScreenAd::FullScreenAd;
};

class RewardedAd final : public FullScreenAd {
  public:
    // `earned` runs on the SDK thread once the ad has run to its end, once.
    void Show(std::function<void(Reward)> earned) { ShowOnSurface(true, std::move(earned)); }

  private:
    friend class AdsSdk;
    using FullScreenAd::FullScreenAd;
};

}  // namespace engine::ads

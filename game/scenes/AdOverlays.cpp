/*
 * Builds banners, full-screen ads and the consent form as widget trees on the runtime's canvas. A
 * banner is a screen of its own, remembered by id in banners_ so that it can be replaced or
 * hidden. Both kinds of full-screen ad go through ShowFullScreen, which differs by its rewarded
 * flag, and share OverlayRoot with the consent form. These overlays carry a component that
 * receives its settings and widget pointers first and the caller's callbacks last, through Init.
 * Nothing here counts time or reacts to a press.
 */
#include "game/scenes/AdOverlays.h"

#include <string>
#include <utility>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/economy/AdScreens.h"
#include "game/scenes/SceneStyle.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

constexpr Color kDim = Color::Rgb(0x000000, 0.6f);
constexpr Color kAdBackdrop = Color::Rgb(0x1E1812);
constexpr Color kBannerBar = Color::Rgb(0x2B2118, 0.96f);
constexpr Color kProgressTrack = Color::Rgb(0xFFFFFF, 0.2f);
// Sizes the body and also places its header title, so both uses must keep the same value.
constexpr Vec2 kConsentSize{900, 1100};

// The object must carry a Text, because the pointer is dereferenced unchecked.
Text& TextOf(GameObject& object) {
    return *object.GetComponent<Text>();
}

// "Ad", as every ad must say it is one.
void AdBadge(GameObject& parent, const RectTransform& rect) {
    GameObject& badge = Box(parent, "ImgAdBadge", rect, style::kGold);
    // The caption takes 60% of the badge's height: a 64-unit badge gets 38.4, a 44-unit one 26.4.
    TextOf(Label(badge, "Text", Fill(), "Ad", rect.sizeDelta.y * 0.6f, style::kInk)).bold = true;
}

// A scene change does not remove such a root and this class keeps no pointer to it, so it has to
// be ended from elsewhere.
GameObject& OverlayRoot(Runtime& runtime, const std::string& name) {
    GameObject& root = Screen(runtime, name, SceneAdSurface::kOverlayOrder);
    runtime.DontDestroyOnLoad(&root);
    return root;
}

Button& FormButton(GameObject& parent, const std::string& name, const RectTransform& rect,
                   const std::string& caption, const std::string& sprite) {
    // Built without a click handler; the form receives the button's pointer and, in Init, the
    // callback for the answer.
    GameObject& button = style::TextButton(parent, name, rect, caption, sprite, nullptr);
    return *button.GetComponent<Button>();
}
}  // namespace

std::vector<ads::HouseAd> HouseAds() {
    // After the first string come the headline, the body and the sprite path that the builders
    // below read.
    return {
        {"boards", "Eight boards to play on", "Pick yours in the theme settings.",
         "themes/board_bg_3"},
        {"tigers", "Hunt as the tigers", "Five captures win. Try it against the computer.",
         "themes/tiger_img_1"},
        {"goats", "Trap every tiger", "Twenty goats, one plan. Play the goats today.",
         "themes/goat_img_2"},
        {"online", "Play a friend online", "Create a private game and share its code.",
         "ui/icon_share"},
    };
}

int SceneAdSurface::ScreenWidth() const {
    // The width is in canvas units, not device pixels, and ShowBanner uses the ad size in the same
    // units.
    return static_cast<int>(SceneTree::kCanvasSize.x);
}

void SceneAdSurface::ShowBanner(int id, const ads::HouseAd& ad, ads::AdSize size,
                                ads::AdPosition position) {
    // Asking again with an id in use replaces that banner. Without this, the new entry would
    // overwrite the old one and its root could no longer be hidden.
    HideBanner(id);
    Runtime::BuildScope scope(runtime_);
    GameObject& root = Screen(runtime_, "BannerAd", kBannerOrder);
    auto& strip = root.AddComponent<BannerStrip>();
    strip.id = id;
    const float h = static_cast<float>(size.height);
    const float w = static_cast<float>(size.width);
    const bool bottom = position == ads::AdPosition::Bottom;
    // The offset is half the height, measured inwards from the anchored edge, so the bar lies
    // flush with the screen. Y grows downwards: a bar 150 high has its centre at -75 from the
    // bottom or +75 from the top.
    GameObject& bar =
        Box(root, "PnlBanner",
            At({0.5f, bottom ? 1.0f : 0.0f}, {0.0f, bottom ? -h / 2.0f : h / 2.0f}, {w, h}),
            kBannerBar);
    // The side is the height less 20, so a bar 150 high holds a 130-unit picture centred 90 from
    // its left end.
    GameObject& picture = Picture(bar, "ImgBannerPicture",
                                  At({0.0f, 0.5f}, {h * 0.6f, 0}, {h - 20, h - 20}), ad.picture);
    picture.GetComponent<Image>()->preserveAspect = true;
    // Keeps one bar height free at either end, so the text stays centred. A 1080 by 150 bar leaves
    // 780 by 75; the width must exceed twice the height for any room to remain.
    const Vec2 room{w - 2.0f * h, h * 0.5f};
    Text& headline =
        TextOf(Label(bar, "TxtBannerHeadline", At({0.5f, 0.5f}, {0, -h * 0.18f}, room), ad.headline,
                     style::FitFontSize(ad.headline, 48.0f, room), style::kCream));
    headline.bold = true;
    Label(bar, "TxtBannerBody", At({0.5f, 0.5f}, {0, h * 0.25f}, {room.x, h * 0.3f}), ad.body,
          style::FitFontSize(ad.body, 34.0f, {room.x, h * 0.3f}), style::kGold);
    AdBadge(bar, At({1.0f, 0.0f}, {-50, 30}, {72, 44}));
    // The weak reference tells later whether the root still exists, since the banner can go with
    // its screen without HideBanner being called.
    banners_[id] = {&root, strip.Alive()};
}

// An unknown id is ignored, which lets ShowBanner call this for a first banner.
void SceneAdSurface::HideBanner(int id) {
    const auto it = banners_.find(id);
    if (it == banners_.end()) return;
    // The root pointer may dangle once the screen is gone, so it is used only while the strip on
    // it lives. The entry is erased in either case.
    if (!it->second.alive.expired()) runtime_.Destroy(it->second.root);
    banners_.erase(it);
}

void SceneAdSurface::ShowInterstitial(const ads::HouseAd& ad, double close_after,
                                      FullScreenHandlers handlers) {
    ShowFullScreen(ad, false, close_after, std::move(handlers));
}

void SceneAdSurface::ShowRewarded(const ads::HouseAd& ad, double seconds,
                                  FullScreenHandlers handlers) {
    ShowFullScreen(ad, true, seconds, std::move(handlers));
}

void SceneAdSurface::ShowFullScreen(const ads::HouseAd& ad, bool rewarded, double seconds,
                                    FullScreenHandlers handlers) {
    Runtime::BuildScope scope(runtime_);
    GameObject& root = OverlayRoot(runtime_, rewarded ? "RewardedAd" : "InterstitialAd");
    // Takes every touch: nothing under a full-screen ad can be pressed.
    Box(root, "ImgAdBackdrop", Fill(), kAdBackdrop);
    auto& overlay = root.AddComponent<AdOverlay>();
    overlay.kind = rewarded ? AdOverlay::Kind::Rewarded : AdOverlay::Kind::Interstitial;
    // One field serves both kinds: an interstitial's close_after and a rewarded ad's seconds
    // arrive here.
    overlay.duration = seconds;

    AdBadge(root, At({0.0f, 0.0f}, {90, 110}, {110, 64}));
    Picture(root, "ImgAdPicture", At({0.5f, 0.0f}, {0, 760}, {860, 860}), ad.picture)
        .GetComponent<Image>()
        ->preserveAspect = true;
    const Vec2 headlineRoom{960, 110};
    TextOf(Label(root, "TxtAdHeadline", At({0.5f, 0.0f}, {0, 1330}, headlineRoom), ad.headline,
                 style::FitFontSize(ad.headline, 80.0f, headlineRoom), style::kCream))
        .bold = true;
    Label(root, "TxtAdBody", At({0.5f, 0.0f}, {0, 1470}, {940, 140}), ad.body, 48.0f, style::kGold);
    overlay.TxtAdCountdown = &TextOf(Label(
        root, "TxtAdCountdown", At({0.5f, 0.0f}, {0, 110}, {560, 80}), "", 46.0f, style::kCream));
    // An interstitial has no progress bar, so its ImgAdProgress is not set here and users of the
    // pointer must allow for that.
    if (rewarded) {
        GameObject& track =
            Box(root, "ImgAdProgressTrack", At({0.5f, 1.0f}, {0, -140}, {900, 36}), kProgressTrack);
        GameObject& bar = Box(track, "ImgAdProgress", Fill(), style::kGold);
        auto& fill = *bar.GetComponent<Image>();
        fill.fillMethod = FillMethod::Horizontal;
        // Starts empty, leaving just the track visible.
        fill.SetFillAmount(0.0f);
        overlay.ImgAdProgress = &fill;
    }
    overlay.BtnCloseAd =
        &style::CloseButton(root, "BtnCloseAd", At({1.0f, 0.0f}, {-90, 110}, {110, 110}));
    // Comes after the widget pointers are filled in. The handlers are moved, so they must not be
    // used here afterwards.
    overlay.Init(std::move(handlers));
}

void SceneAdSurface::ShowConsentForm(std::function<void(bool agreed)> answered) {
    Runtime::BuildScope scope(runtime_);
    GameObject& root = OverlayRoot(runtime_, "ConsentForm");
    auto& form = root.AddComponent<ConsentFormDlg>();
    // Blocks touches on the screen below and fades on "FadeOut".
    GameObject& dim = Box(root, "DimPanel", Fill(), kDim);
    form.DimPanelAnimator = &dim.AddComponent<Animator>();
    form.DimPanelAnimator->OnTrigger("FadeOut", Effects::FadeTo(0.0f, 0.3));

    GameObject& body =
        Picture(root, "PnlConsent", At({0.5f, 0.5f}, {0, 0}, kConsentSize), "ui/dialog_bg");
    body.alpha = 0.0f;  // the dialog grows and fades it in when it opens
    form.PnlConsent = &body;
    style::HeaderTitle(body, kConsentSize, "TxtConsentTitle", "Your privacy", 72.0f, false);
    Label(body, "TxtConsentMessage", At({0.5f, 0.0f}, {0, 430}, {780, 440}),
          "Dormakel is free to play because it shows ads. May the ads use data from this "
          "device to suit you? Your answer is kept on this device; clearing the game's data "
          "asks again.",
          44.0f, style::kInk);
    // Anchored to the bottom edge, so the larger negative offset is the higher button. The centres
    // are 180 apart and each button is 140 high, which leaves a gap of 40.
    form.BtnConsentAgree = &FormButton(
        body, "BtnConsentAgree", At({0.5f, 1.0f}, {0, -330}, {640, 140}), "AGREE", "ui/btn_green");
    form.BtnConsentDecline =
        &FormButton(body, "BtnConsentDecline", At({0.5f, 1.0f}, {0, -150}, {640, 140}),
                    "DO NOT AGREE", "ui/btn_red");
    form.Init(std::move(answered));
}

}  // namespace game

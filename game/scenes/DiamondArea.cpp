#include "game/scenes/DiamondArea.h"

#include <cmath>
#include <functional>
#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/economy/AdController.h"
#include "game/economy/DiamondHost.h"
#include "game/economy/PnlDiamondRecharge.h"
#include "game/scenes/AdPlacements.h"
#include "game/scenes/SceneStyle.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

constexpr Color kOverlay = Color::Rgb(0x000000, 0.6f);
constexpr Color kNoVideos = Color::Rgb(0x8A8A8A);
constexpr Vec2 kPanelSize{980.0f, 1560.0f};
constexpr float kWheelSize = 760.0f;
constexpr float kWheelY = 620.0f;
// Prize labels sit in the middle of the coloured sectors of the wheel picture.
constexpr float kLabelRadius = 240.0f;

// The host may go before the controls that call it (they live in the canvas, it need not).
std::function<void()> OnHost(DiamondHost& host, void (DiamondHost::*operation)()) {
    return [&host, alive = host.Alive(), operation] {
        if (!alive.expired()) (host.*operation)();
    };
}

Text& TextOf(GameObject& object) {
    return *object.GetComponent<Text>();
}

void BuildCounter(GameObject& canvas, DiamondHost& host, Vec2 position) {
    GameObject& counter =
        Box(canvas, "BtnDiamonds", At({0.0f, 0.0f}, position, {260, 110}), style::kBar);
    counter.AddComponent<Button>().onClick.AddListener(
        OnHost(host, &DiamondHost::ShowDiamondRefilDlg));
    GameObject& icon =
        Picture(counter, "DiamondAnim", At({0.0f, 0.5f}, {60, 0}, {92, 92}), "ui/diamond");
    icon.GetComponent<Image>()->raycastTarget = false;
    auto& sparkle = icon.AddComponent<Animator>();
    sparkle.OnTrigger("DisplayStar", Effects::Pulse(1.35f, 0.3));
    host.DiamondAnim = &sparkle;
    Text& count = TextOf(Label(counter, "TxtDiamondCount", At({0.0f, 0.5f}, {178, 0}, {160, 96}),
                               "0", 56.0f, style::kCream));
    count.bold = true;
    host.TxtDiamondCount = &count;
}

// Section i is under the pointer when the wheel has turned i sections clockwise, so its label
// starts i sections anticlockwise from the top.
void BuildPrizeLabels(GameObject& wheel) {
    constexpr float kPi = 3.14159265358979f;
    const int sections = static_cast<int>(kWheelPrizes.size());
    for (int i = 0; i < sections; ++i) {
        const float degrees = -360.0f * static_cast<float>(i) / static_cast<float>(sections);
        const float radians = degrees * kPi / 180.0f;
        const Vec2 at{kLabelRadius * std::sin(radians), -kLabelRadius * std::cos(radians)};
        const std::string prize = kWheelPrizes[static_cast<size_t>(i)];
        // A section that wins nothing shows a sad face; it must not read as a prize.
        GameObject& label =
            Label(wheel, "Prize" + std::to_string(i), At({0.5f, 0.5f}, at, {180, 110}),
                  prize.empty() ? "\u2639" : prize, prize.empty() ? 84.0f : 72.0f, style::kCream);
        label.rect.rotation = degrees;
        TextOf(label).bold = !prize.empty();
    }
}

AdController& BuildRechargePanel(GameObject& canvas, DiamondHost& host) {
    GameObject& panel =
        Picture(canvas, "PnlRechargeDiamond", At({0.5f, 0.5f}, {0, 0}, kPanelSize), "ui/dialog_bg");
    panel.rect.localScale = {0.0f, 0.0f};
    panel.alpha = 0.0f;
    host.PnlRechargeDiamond = &panel;
    auto& recharge = panel.AddComponent<PnlDiamondRecharge>();
    recharge.section = static_cast<int>(kWheelPrizes.size());
    recharge.PrizeName.assign(kWheelPrizes.begin(), kWheelPrizes.end());
    recharge.TxtDiamondCount = host.TxtDiamondCount;

    style::HeaderTitle(panel, kPanelSize, "TxtRechargeTitle", "Lucky Wheel", 72.0f, true);
    GameObject& close =
        style::CloseButton(panel, "BtnCloseRecharge", style::HeaderCloseRect(kPanelSize),
                           OnHost(host, &DiamondHost::CloseDiamondRefilDlg));
    // Escape closes the panel while it is open (the host turns this on and off).
    auto& modal = panel.AddComponent<Modal>();
    modal.cancelButton = close.GetComponent<Button>();
    modal.SetEnabled(false);

    GameObject& wheel = Picture(
        panel, "wheel", At({0.5f, 0.0f}, {0, kWheelY}, {kWheelSize, kWheelSize}), "ui/wheel_8");
    wheel.AddComponent<Button>().onClick.AddListener([&recharge] { recharge.SpinWheel(); });
    BuildPrizeLabels(wheel);
    recharge.wheel = &wheel;
    // After the wheel, so it is drawn over it; its tip points down into the top section.
    GameObject& pointer = Picture(
        panel, "WheelPointer", At({0.5f, 0.0f}, {0, kWheelY - kWheelSize / 2.0f - 5.0f}, {96, 120}),
        "ui/wheel_pointer");
    pointer.GetComponent<Image>()->raycastTarget = false;

    recharge.LblLuckyDesc =
        &TextOf(Label(panel, "LblLuckyDesc", At({0.5f, 0.0f}, {0, 1060}, {900, 130}), "", 44.0f,
                      style::kInkSoft));
    GameObject& win =
        Label(panel, "winText", At({0.5f, 0.0f}, {0, 1180}, {900, 90}), "", 58.0f, style::kInk);
    TextOf(win).bold = true;
    recharge.winText = &TextOf(win);
    auto& change = win.AddComponent<Animator>();
    change.OnTrigger("Change", Effects::PopIn(0.3));
    recharge.SpinResultAnim = &change;

    AdController& ads = AddRewardedVideo(canvas, host);
    GameObject& watch =
        style::TextButton(panel, "BtnWatchVideo", At({0.5f, 0.0f}, {0, 1320}, {640, 140}),
                          "Watch Video +5", "ui/btn_green", [&ads, alive = ads.Alive()] {
                              if (!alive.expired()) ads.ShowRewardedAd();
                          });
    // Laid over the watch button while no video can be offered, so it takes the taps instead.
    GameObject& none =
        MakeButton(panel, "BtnNoVideos", watch.rect, "No Videos", nullptr, kNoVideos);
    style::FitCaption(none, 44.0f);
    none.SetActive(false);
    host.BtnNoVideos = &none;

    GameObject& reward = Label(panel, "TxtRewardMsg", At({0.5f, 0.0f}, {0, 1460}, {900, 110}), "",
                               46.0f, style::kInk);
    host.TxtRewardMsg = &TextOf(reward);
    recharge.TxtRewardMsg = &TextOf(reward);
    auto& show = reward.AddComponent<Animator>();
    show.OnTrigger("Show", Effects::PopIn(0.3));
    recharge.TextRewardAnimator = &show;

    recharge.OnSpinDone.AddListener(OnHost(host, &DiamondHost::ActionAfterSpinDone));
    panel.SetActive(false);
    return ads;
}
}  // namespace

AdController& BuildDiamondArea(GameObject& canvas, DiamondHost& host, Vec2 counterPosition) {
    BuildCounter(canvas, host, counterPosition);

    // Covers the screen behind the panel and takes its touches while shown; hidden until then.
    GameObject& dim = Box(canvas, "DimPanelAnimator", Fill(), kOverlay);
    dim.GetComponent<Image>()->SetEnabled(false);
    host.DimPanelAnimator = &dim.AddComponent<Animator>();

    return BuildRechargePanel(canvas, host);
}

}  // namespace game

#include "game/scenes/Dialogs.h"

#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/SceneStyle.h"
#include "game/ui/BtnTouchAnim.h"
#include "game/ui/ConfirmDialog.h"
#include "game/ui/GameOverDlg.h"
#include "game/ui/SoundSettingsDlg.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

constexpr Color kDim = Color::Rgb(0x000000, 0.6f);
constexpr Color kPanel = Color::Rgb(0xF4EBD9);
constexpr Color kInk = Color::Rgb(0x2B2118);
constexpr Color kWhite = Color::Rgb(0xFFFFFF);
constexpr Color kGreen = Color::Rgb(0x3F9A4A);
constexpr Color kRed = Color::Rgb(0xC0433A);
constexpr Color kSlate = Color::Rgb(0x546E7A);
constexpr Vec2 kConfirmSize{900, 640};
constexpr Vec2 kGameOverSize{940, 1180};
constexpr Vec2 kSoundSize{900, 880};
constexpr Color kGold = Color::Rgb(0xFFC94A);
constexpr Color kStarSlot = Color::Rgb(0x9E9484, 0.6f);
constexpr Color kStrip = Color::Rgb(0x000000, 0.08f);

// Shows the picture over a white tint; the plain coloured box stays if the picture is missing
// (which the resources log).
bool Skin(GameObject& object, const std::string& sprite) {
    auto* image = object.GetComponent<Image>();
    // The colour changes only after the sprite has been set, so a failure leaves the box as it
    // was. An object without an Image also returns false.
    if (!image || !image->SetSprite(sprite)) return false;
    image->color = kWhite;
    return true;
}

GameObject& Panel(GameObject& parent, const std::string& name, const RectTransform& rect,
                  Color color, const std::string& sprite) {
    // The result of Skin is ignored on purpose of the fallback: without the sprite, the panel
    // keeps the given colour. With it, the colour is replaced by opaque white, including any
    // transparency it had, as with kStarSlot.
    GameObject& o = Box(parent, name, rect, color);
    Skin(o, sprite);
    return o;
}

// The dimming overlay: blocks touches on the screen below and fades on "FadeOut".
Animator& DimPanel(GameObject& root) {
    GameObject& dim = Box(root, "DimPanel", Fill(), kDim);
    auto& animator = dim.AddComponent<Animator>();
    animator.OnTrigger("FadeOut", Effects::FadeTo(0.0f, 0.3));
    return animator;
}

// The body starts invisible; the dialog grows and fades it in when it opens.
GameObject& Body(GameObject& root, const std::string& name, Vec2 size) {
    GameObject& body = Panel(root, name, At({0.5f, 0.5f}, {0, 0}, size), kPanel, "ui/dialog_bg");
    body.alpha = 0.0f;
    return body;
}

Button& DialogButton(GameObject& parent, const std::string& name, const RectTransform& rect,
                     const std::string& caption, Color color, const std::string& sprite) {
    // No click handler is passed; callers store the returned Button in their dialog component.
    GameObject& o = MakeButton(parent, name, rect, caption, nullptr, color);
    Skin(o, sprite);
    if (auto* label = o.GetComponentInChildren<Text>()) label->bold = true;
    style::FitCaption(o, 44.0f);
    o.AddComponent<Animator>().AddClip("ButtonTouch", Effects::Pulse(1.1f, 0.2));
    o.AddComponent<BtnTouchAnim>();
    return *o.GetComponent<Button>();
}

void BuildConfirmDialog(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<ConfirmDialog>();
    dialog.DimPanelAnimator = &DimPanel(root);
    GameObject& body = Body(root, "PnlDialog", kConfirmSize);
    dialog.PnlDialog = &body;
    // The opener gives the title; the bar leaves room for a short question.
    dialog.DlgTitle = &style::HeaderTitle(body, kConfirmSize, "DlgTitle", "", 64.0f, false);
    auto& message =
        *Label(body, "DlgMessage", At({0.5f, 0.0f}, {0, 290}, {800, 220}), "", 46.0f, kInk)
             .GetComponent<Text>();
    dialog.DlgMessage = &message;
    // Coloured by what they do: the confirmed action is the destructive one, Cancel changes
    // nothing, and a third way out, when offered, is the safe one that keeps what is at stake.
    dialog.BtnCancel = &DialogButton(body, "BtnCancel", At({0.5f, 1.0f}, {-210, -120}, {360, 140}),
                                     "Cancel", kSlate, "ui/btn_grey");
    dialog.BtnOk = &DialogButton(body, "BtnOk", At({0.5f, 1.0f}, {210, -120}, {360, 140}), "OK",
                                 kRed, "ui/btn_red");
    dialog.BtnAlt = &DialogButton(body, "BtnAlt", At({0.5f, 1.0f}, {0, -290}, {780, 140}), "Other",
                                  kGreen, "ui/btn_green");
}

void BuildGameOverDlg(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<GameOverDlg>();
    dialog.DimPanelAnimator = &DimPanel(root);
    GameObject& body = Body(root, "PanelGameOver", kGameOverSize);
    dialog.PanelGameOver = &body;

    // Behind the stars, turning slowly; shown only with them. It stays below the header bar.
    GameObject& wheel =
        Panel(body, "BgWheel", At({0.5f, 0.0f}, {0, 400}, {440, 440}), kGold, "ui/wheel_8");
    wheel.alpha = 0.35f;
    wheel.AddComponent<Animator>().StartSpin(20.0f);
    dialog.BgWheel = wheel.GetComponent<Image>();

    // The longest title it shows is "TIGERS WON!".
    dialog.GameOverTitle =
        &style::HeaderTitle(body, kGameOverSize, "GameOverTitle", "GameOver", 84.0f, false);

    // Each star waits dim in its slot until "DisplayStar" pops it in.
    Animator** stars[] = {&dialog.StarAnim1, &dialog.StarAnim2, &dialog.StarAnim3};
    const float xs[] = {-250.0f, 0.0f, 250.0f};
    const float ys[] = {380.0f, 340.0f, 380.0f};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        GameObject& slot = Panel(body, "StarSlot" + n, At({0.5f, 0.0f}, {xs[i], ys[i]}, {200, 200}),
                                 kStarSlot, "ui/star_off");
        GameObject& star = Panel(slot, "StarAnim" + n, Fill(), kGold, "ui/star_on");
        star.rect.localScale = {0.0f, 0.0f};
        star.alpha = 0.0f;
        auto& animator = star.AddComponent<Animator>();
        animator.OnTrigger("DisplayStar", Effects::PopIn(0.3));
        *stars[i] = &animator;
    }

    GameObject& reason =
        Label(body, "GameOverMessage", At({0.5f, 0.0f}, {0, 650}, {860, 120}), "", 52.0f, kInk);
    dialog.GameOverMessage = reason.GetComponent<Text>();
    GameObject& points =
        Label(body, "TxtPointsWon", At({0.5f, 0.0f}, {0, 770}, {860, 90}), "", 50.0f, kInk);
    points.GetComponent<Text>()->bold = true;
    dialog.TxtPointsWon = points.GetComponent<Text>();
    // The row above the two stays free for what a screen adds (a review, a rematch).
    dialog.GameOverOK =
        &DialogButton(body, "GameOverOK", At({0.5f, 1.0f}, {-220, -130}, {400, 150}), "MENU",
                      kSlate, "ui/btn_grey");
    dialog.BtnPlayAgain =
        &DialogButton(body, "BtnPlayAgain", At({0.5f, 1.0f}, {220, -130}, {400, 150}), "PLAY AGAIN",
                      kGreen, "ui/btn_green");
    dialog.BtnReview = &DialogButton(body, "BtnReview", At({0.5f, 1.0f}, {0, -300}, {400, 150}),
                                     "REVIEW", kSlate, "ui/btn_grey");
    // Online in PLAY AGAIN's place: REMATCH, or ACCEPT once the opponent has offered one; the
    // line between the stars and the reason says where the rematch stands.
    dialog.BtnRematch = &DialogButton(body, "BtnRematch", At({0.5f, 1.0f}, {220, -130}, {400, 150}),
                                      "REMATCH", kGreen, "ui/btn_green");
    dialog.BtnAcceptRematch =
        &DialogButton(body, "BtnAcceptRematch", At({0.5f, 1.0f}, {220, -130}, {400, 150}), "ACCEPT",
                      kGreen, "ui/btn_green");
    GameObject& rematch =
        Label(body, "TxtRematch", At({0.5f, 0.0f}, {0, 530}, {880, 70}), "", 34.0f, kInk);
    dialog.TxtRematch = rematch.GetComponent<Text>();
}

void BuildSoundSettingsDlg(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<SoundSettingsDlg>();
    dialog.DimPanelAnimator = &DimPanel(root);
    GameObject& body = Body(root, "PanelSoundCtrl", kSoundSize);
    dialog.PanelSoundCtrl = &body;
    style::HeaderTitle(body, kSoundSize, "TxtSoundTitle", "Sound", 72.0f, true);

    // The dialog adds the close handler itself in Init.
    GameObject& close =
        style::CloseButton(body, "BtnCloseSoundSettings", style::HeaderCloseRect(kSoundSize));
    // This button does not come from DialogButton, so it gets the same touch clip and component by
    // hand.
    close.AddComponent<Animator>().AddClip("ButtonTouch", Effects::Pulse(1.1f, 0.2));
    dialog.BtnCloseSoundSettings = close.GetComponent<Button>();
    close.AddComponent<BtnTouchAnim>();

    // The strip is 600 high and centred at 500, so it covers 200 to 800 of the 880-unit body. The
    // rows below are placed relative to the strip, not the body.
    GameObject& sounds = Box(body, "PanelSounds", At({0.5f, 0.0f}, {0, 500}, {800, 600}), kStrip);
    dialog.PanelSounds = &sounds;
    struct Row {
        const char* label;
        const char* toggle;
        const char* slider;
        float y;
    };
    // Each y is the centre of the label and toggle; the slider goes 150 lower. Music therefore
    // uses 90 and 240, and Effects 370 and 520, so the last slider, 60 high, ends at 550 within
    // the strip's 600.
    const Row rows[] = {{"Music", "ToggleMusic", "_musicSlider", 90.0f},
                        {"Effects", "ToggleSfx", "_sfxSlider", 370.0f}};
    Toggle* toggles[2] = {};
    Slider* sliders[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Row& row = rows[i];
        Label(sounds, std::string("Txt") + row.label, At({0.0f, 0.0f}, {200, row.y}, {320, 90}),
              row.label, 52.0f, kInk)
            .GetComponent<Text>()
            ->alignment = TextAlign::Left;
        // Toggles are built off and sliders at 0; no saved sound setting is read here.
        toggles[i] =
            MakeToggle(sounds, row.toggle, At({1.0f, 0.0f}, {-100, row.y}, {120, 120}), false)
                .GetComponent<Toggle>();
        auto* slider =
            MakeSlider(sounds, row.slider, At({0.5f, 0.0f}, {0, row.y + 150}, {720, 60}), 0.0f)
                .GetComponent<Slider>();
        slider->minValue = 0.0f;
        slider->maxValue = 1.0f;
        sliders[i] = slider;
    }
    // The indexes follow the order of rows, with music first. Reordering that table without
    // changing these lines would swap the controls.
    dialog.ToggleMusic = toggles[0];
    dialog.ToggleSfx = toggles[1];
    dialog._musicSlider = sliders[0];
    dialog._sfxSlider = sliders[1];
}
}  // namespace

// Hands over the functions themselves, so a builder runs when the resources call it with a root.
// The strings are the keys the templates are found by and must match those used to open the
// dialogs.
void RegisterDialogTemplates(Runtime& runtime) {
    runtime.resources().RegisterTemplate("ConfirmDialog", BuildConfirmDialog);
    runtime.resources().RegisterTemplate("GameOverDlg", BuildGameOverDlg);
    runtime.resources().RegisterTemplate("SoundSettingsDlg", BuildSoundSettingsDlg);
}

}  // namespace game

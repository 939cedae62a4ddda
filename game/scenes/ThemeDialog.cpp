/*
 * Builds the theme settings dialog in code and registers the builder as a template.
 * BuildThemeSettingsDlg first puts a ThemeSettingsDlg component on the root, then adds the dimming
 * panel, the body, the carousels and the switches. Control runs both ways: the component receives
 * pointers to the widgets it works with, and the carousel arrows call back into the component. It
 * therefore has to exist before the widgets are wired.
 */
#include "game/scenes/ThemeDialog.h"

#include <string>
#include <vector>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/SceneStyle.h"
#include "game/ui/BtnTouchAnim.h"
#include "game/ui/ThemeSettingsDlg.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

constexpr Color kOverlay = Color::Rgb(0x000000, 0.6f);
constexpr Color kFrame = Color::Rgb(0x000000, 0.08f);
constexpr Vec2 kBodySize{940, 1540};

// Returns the Button and not its object, so that Carousel can pass its address on to the list of
// arrows.
Button& Arrow(GameObject& parent, const std::string& name, float x, float y,
              const std::string& caption, std::function<void()> onClick) {
    GameObject& o = style::TextButton(parent, name, At({0.5f, 0.0f}, {x, y}, {120, 120}), caption,
                                      "ui/btn_orange", std::move(onClick));
    o.AddComponent<Animator>().AddClip("ButtonTouch", Effects::Pulse(1.1f, 0.2));
    o.AddComponent<BtnTouchAnim>();
    return *o.GetComponent<Button>();
}

// One carousel: a caption, the preview between its two arrows.
Image& Carousel(GameObject& body, const std::string& item, float y, Vec2 preview,
                std::function<void()> prev, std::function<void()> next,
                std::vector<Button*>* arrows = nullptr) {
    Label(body, "Txt" + item, At({0.5f, 0.0f}, {0, y}, {600, 70}), item, 48.0f, style::kInk)
        .GetComponent<Text>()
        ->bold = true;
    // The preview's centre lies 60 below the caption's y plus half its own height. For the board
    // that is 262 + 60 + 170 = 492, and the frame and both arrows share it.
    const float centre = y + 60.0f + preview.y / 2.0f;
    GameObject& frame =
        Box(body, item + "Frame", At({0.5f, 0.0f}, {0, centre}, preview + Vec2{20, 20}), kFrame);
    // The frame is 20 larger than the preview in each direction and the inset of 10 on each side
    // takes that back, so a 340 preview sits in a 360 frame.
    GameObject& img = Node(frame, item + "Img", Fill(10, 10, 10, 10));
    auto& image = img.AddComponent<Image>();
    image.preserveAspect = true;
    image.raycastTarget = false;
    Button& back = Arrow(body, "BtnPrev" + item, -350.0f, centre, "<", std::move(prev));
    Button& forward = Arrow(body, "BtnNext" + item, 350.0f, centre, ">", std::move(next));
    // A null list means the caller does not want the arrows; otherwise the previous arrow goes in
    // before the next one.
    if (arrows) arrows->insert(arrows->end(), {&back, &forward});
    return image;
}

// A choice that is on or off: its caption, and the box at the right; a press on the caption
// switches it too.
Toggle& Switch(GameObject& body, const std::string& name, float y, const std::string& caption) {
    GameObject& box = MakeToggle(body, name, At({1.0f, 0.0f}, {-150, y}, {96, 96}), false);
    // substr(6) drops the leading "Toggle", so "ToggleColorBlind" gets the label "TxtColorBlind";
    // a name shorter than six characters would throw. The label is a child of the box and lies to
    // its left: its right edge at -416 + 300 = -116 leaves a gap of 20 beside the 96 wide box.
    Text& label = *Label(box, "Txt" + name.substr(6), At({1.0f, 0.5f}, {-416, 0}, {600, 90}),
                         caption, style::FitFontSize(caption, 48.0f, {600, 90}), style::kInk)
                       .GetComponent<Text>();
    label.alignment = TextAlign::Left;
    label.raycastTarget = true;
    return *box.GetComponent<Toggle>();
}

void BuildThemeSettingsDlg(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<ThemeSettingsDlg>();

    GameObject& dim = Box(root, "DimPanel", Fill(), kOverlay);
    auto& fade = dim.AddComponent<Animator>();
    fade.OnTrigger("FadeOut", Effects::FadeTo(0.0f, 0.3));
    dialog.DimPanelAnimator = &fade;

    // Starts invisible; the dialog grows and fades it in when it opens.
    GameObject& body =
        Picture(root, "PnlThemeSettings", At({0.5f, 0.5f}, {0, 0}, kBodySize), "ui/dialog_bg");
    body.alpha = 0.0f;
    dialog.PnlThemeSettings = &body;

    style::HeaderTitle(body, kBodySize, "TxtThemeTitle", "Themes", 72.0f, true);
    // The dialog adds the close handler itself in Init.
    GameObject& close =
        style::CloseButton(body, "BtnCloseThemeSettings", style::HeaderCloseRect(kBodySize));
    close.AddComponent<Animator>().AddClip("ButtonTouch", Effects::Pulse(1.1f, 0.2));
    dialog.BtnCloseThemeSettings = close.GetComponent<Button>();
    close.AddComponent<BtnTouchAnim>();

    // The arrow callbacks run long after this function has returned, so they copy a pointer to the
    // component, which must live as long as the buttons do.
    ThemeSettingsDlg* d = &dialog;
    dialog.BoardImg = &Carousel(
        body, "Board", 262.0f, {340, 340}, [d] { d->ShowPrevBoard(); },
        [d] { d->ShowNextBoard(); });
    // The tiger and goat carousels append to the same list, in the order tiger previous, tiger
    // next, goat previous, goat next. The board's arrows stay out of it.
    dialog.TigerImg = &Carousel(
        body, "Tiger", 710.0f, {170, 170}, [d] { d->ShowPrevTiger(); }, [d] { d->ShowNextTiger(); },
        &dialog.pieceArrows);
    dialog.GoatImg = &Carousel(
        body, "Goat", 990.0f, {170, 170}, [d] { d->ShowPrevGoat(); }, [d] { d->ShowNextGoat(); },
        &dialog.pieceArrows);
    dialog.ToggleColorBlind = &Switch(body, "ToggleColorBlind", 1290.0f, "Colour-blind pieces");
    dialog.ToggleLargeText = &Switch(body, "ToggleLargeText", 1395.0f, "Larger text");
}
}  // namespace

void RegisterThemeDialog(Runtime& runtime) {
    runtime.resources().RegisterTemplate("ThemeSettingsDlg", BuildThemeSettingsDlg);
}

}  // namespace game

/*
 * Gives the runtime the game's scenes and dialog templates, together with a test screen that shows
 * the engine's controls side by side. RegisterScenes passes the same Runtime to one registration
 * function after another, then sets up the audio manager and the accessibility step.
 * BuildControlsScene is one such builder, registered by name: it creates a root screen, hangs the
 * controls under it and leaves whatever must outlast the call in the click handlers. ApplyGameCode
 * only forwards to NavigationHelper.
 */
#include "game/scenes/Scenes.h"

#include "engine/core/Log.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/AccountDialogs.h"
#include "game/scenes/AudioSetup.h"
#include "game/scenes/Dialogs.h"
#include "game/scenes/LeaderboardScene.h"
#include "game/scenes/OfflineGameScene.h"
#include "game/scenes/OnlineGameScene.h"
#include "game/scenes/ShellScenes.h"
#include "game/scenes/ThemeDialog.h"
#include "game/ui/Accessibility.h"
#include "game/ui/NavigationHelper.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

// Every kind of control on one screen: for checking the engine and the renderer by eye and by
// script.
void BuildControlsScene(Runtime& runtime) {
    GameObject& screen = Screen(runtime, "Canvas");
    Box(screen, "Background", Fill(), Color::Rgb(0xF4EBD9));
    Label(screen, "TxtHeading", At({0.5f, 0.0f}, {0, 120}, {1000, 100}), "Controls", 72.0f);
    GameObject& counter =
        Label(screen, "TxtCount", At({0.5f, 0.0f}, {0, 260}, {1000, 80}), "Pressed 0 times", 48.0f);
    auto* count_text = counter.GetComponent<Text>();
    // The count lives on the heap because the handler runs long after this function has returned;
    // copies of the handler share the same number. The handler also keeps a raw pointer to the
    // label's Text, so the label must live as long as the button.
    auto presses = std::make_shared<int>(0);
    MakeButton(screen, "BtnPress", At({0.5f, 0.0f}, {0, 400}, {600, 140}), "PRESS",
               [count_text, presses] {
                   count_text->text = "Pressed " + std::to_string(++*presses) + " times";
               });
    GameObject& disabled = MakeButton(screen, "BtnDisabled", At({0.5f, 0.0f}, {0, 580}, {600, 140}),
                                      "DISABLED", nullptr, Color::Rgb(0x999999));
    disabled.GetComponent<Button>()->interactable = false;
    // Has exactly the rectangle of BtnDisabled and is made after it, so if hiding failed it would
    // cover the grey button.
    GameObject& hidden =
        MakeButton(screen, "BtnHidden", At({0.5f, 0.0f}, {0, 580}, {600, 140}), "HIDDEN", nullptr);
    hidden.SetActive(false);
    MakeInput(screen, "InputName", At({0.5f, 0.0f}, {0, 760}, {800, 120}), "Name");
    MakeInput(screen, "InputPassword", At({0.5f, 0.0f}, {0, 900}, {800, 120}), "Password",
              ContentType::Password);
    GameObject& toggle =
        MakeToggle(screen, "ToggleOption", At({0.5f, 0.0f}, {0, 1060}, {120, 120}), false);
    toggle.GetComponent<Toggle>()->onValueChanged.AddListener(
        [](bool on) { Log::Info(std::string("ToggleOption is ") + (on ? "on" : "off")); });
    MakeSlider(screen, "SliderVolume", At({0.5f, 0.0f}, {0, 1220}, {800, 60}), 0.5f);
    GameObject& clock =
        Box(screen, "ImgClock", At({0.5f, 0.0f}, {0, 1450}, {240, 240}), Color::Rgb(0x3A7A4A));
    auto* clock_image = clock.GetComponent<Image>();
    clock_image->fillMethod = FillMethod::Radial360;
    // A quarter of the circle; the goat clock below uses the same radial fill at 0.6 and the bar a
    // horizontal one at 0.65, so the fill methods can be compared on one screen.
    clock_image->SetFillAmount(0.25f);

    // Pictures: kept to their shape in a wide box, turned, scaled, and filled part-way.
    GameObject& shaped = Picture(screen, "ImgTiger", At({0.0f, 0.0f}, {170, 1450}, {260, 200}),
                                 "themes/tiger_img_0");
    shaped.GetComponent<Image>()->preserveAspect = true;
    Picture(screen, "ImgTigerTurned", At({1.0f, 0.0f}, {-170, 1450}, {200, 200}),
            "themes/tiger_img_0")
        .rect.rotation = 30.0f;
    Picture(screen, "ImgGoatScaled", At({0.0f, 0.0f}, {170, 1740}, {120, 120}), "themes/goat_img_0")
        .rect.localScale = {1.5f, 1.5f};
    auto& goat_clock = *Picture(screen, "ImgGoatClock", At({0.0f, 0.0f}, {440, 1740}, {180, 180}),
                                "themes/goat_img_0")
                            .GetComponent<Image>();
    goat_clock.fillMethod = FillMethod::Radial360;
    goat_clock.SetFillAmount(0.6f);
    auto& bar =
        *Picture(screen, "ImgBar", At({0.0f, 0.0f}, {800, 1740}, {400, 90}), "ui/btn_orange")
             .GetComponent<Image>();
    bar.fillMethod = FillMethod::Horizontal;
    bar.SetFillAmount(0.65f);
    MakeToggle(screen, "ToggleChecked", At({0.5f, 0.0f}, {200, 1060}, {120, 120}), true);
    // The masked field shows its mask; the name field has the caret.
    screen.FindChild("InputPassword")->GetComponent<InputField>()->SetTextWithoutNotify("masked");
    // Both fields are looked up by the names given to MakeInput above. Renaming one there without
    // changing it here would break the lookup.
    screen.FindChild("InputName")->GetComponent<InputField>()->SetFocused(true);
}
}  // namespace

std::optional<std::string> ApplyGameCode(std::string_view code) {
    return NavigationHelper::ApplyGameCode(code);
}

void RegisterScenes(Runtime& runtime) {
    RegisterShellScenes(runtime);
    // The name is what a scene load asks for, so it has to match the text used by callers exactly.
    runtime.RegisterScene("ControlsScene", BuildControlsScene);
    RegisterOfflineGameScene(runtime);
    RegisterOnlineGameScene(runtime);
    RegisterDialogTemplates(runtime);
    RegisterThemeDialog(runtime);
    RegisterAccountDialogs(runtime);
    RegisterLeaderboardScene(runtime);
    CreateAudioManager(runtime);
    Accessibility::ApplyBeforeEachScene(runtime);
}

}  // namespace game

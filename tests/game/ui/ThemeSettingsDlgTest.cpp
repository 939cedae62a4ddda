/*
 * Drives the theme dialog through a headless runtime: a test stores settings, opens the dialog,
 * presses buttons by name and then reads back the store, the preview pictures, the sound cues and
 * the log. The fixture owns the runtime and the canvas, and Open() repeats the steps of the home
 * screen. Cues and triggers pile up until they are taken, so tests drain them before the action
 * they want to judge. Parameterised suites cover the carousel steps, damaged theme names and the
 * stored accessibility choices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "TestRuntime.h"
#include "engine/scene/Animator.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/AudioSetup.h"
#include "game/scenes/Scenes.h"
#include "game/scenes/ThemeDialog.h"
#include "game/ui/Accessibility.h"
#include "game/ui/ThemeSettingsDlg.h"

namespace {

using Cues = std::vector<std::string>;
using Triggers = std::vector<std::pair<std::string, std::string>>;

// The close test steps 17 frames and still finds the dialog, then one more and finds it gone, so a
// change of the fade time has to be matched here.
constexpr int kCloseFrames = 18;  // 0.3 s of 1/60 s frames

class ThemeDialogTest : public ::testing::Test {
  protected:
    // The template is registered before any test can instantiate it. The last call throws away
    // cues from building the screen, so what a test takes after Open() comes from the dialog.
    ThemeDialogTest() {
        game::RegisterThemeDialog(rt());
        game::CreateAudioManager(rt());
        canvas = &engine::widgets::Screen(rt(), "HomeCamvas");
        t.Frame();
        rt().TakeCues();
    }

    // Opens the dialog the way the home screen does and runs its first frame.
    game::ThemeSettingsDlg* Open() {
        engine::GameObject* root = rt().resources().Instantiate(rt(), "ThemeSettingsDlg", canvas);
        EXPECT_NE(root, nullptr);
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // value, so null is handled by hand and the calling test asserts on the result.
        if (!root) return nullptr;
        auto* dialog = root->GetComponent<game::ThemeSettingsDlg>();
        EXPECT_NE(dialog, nullptr);
        // Init comes before the first frame, so that frame already runs with the canvas handed
        // over.
        if (dialog) dialog->Init(canvas);
        t.Frame();
        return dialog;
    }

    // Returns the path of the picture now shown by the named object. Neither lookup is checked for
    // null, so call it once Open() has succeeded.
    std::string Preview(const std::string& name) {
        return rt().FindAny(name)->GetComponent<engine::Image>()->spritePath();
    }

    engine::Runtime& rt() { return t.rt(); }
    engine::SettingsStore& settings() { return t.settings(); }

    testing_support::TestRuntime t;
    engine::GameObject* canvas = nullptr;
};

TEST_F(ThemeDialogTest, OnAnEmptyStoreShowsAndStoresTheFirstOfEach) {
    game::ThemeSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Opening alone leaves three Click cues with nothing pressed. Tests that count the click of a
    // button must take these first.
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click", "Click", "Click"}));
    EXPECT_EQ(settings().GetString("BoardBg"), "board_bg_0");
    EXPECT_EQ(settings().GetString("TigerBg"), "tiger_img_0");
    EXPECT_EQ(settings().GetString("GoatBg"), "goat_img_0");
    EXPECT_EQ(Preview("BoardImg"), "themes/board_bg_0");
    EXPECT_EQ(Preview("TigerImg"), "themes/tiger_img_0");
    EXPECT_EQ(Preview("GoatImg"), "themes/goat_img_0");
    const nlohmann::json state = dialog->Inspect();
    EXPECT_EQ(state["CurrentBoard"], 0);
    EXPECT_EQ(state["CurrentTiger"], 0);
    EXPECT_EQ(state["CurrentGoat"], 0);
    EXPECT_EQ(dialog->gameObject().parent(), canvas);
}

TEST_F(ThemeDialogTest, ShowsTheStoredThemes) {
    settings().SetString("BoardBg", "board_bg_3");
    settings().SetString("TigerBg", "tiger_img_1");
    settings().SetString("GoatBg", "goat_img_2");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Preview("BoardImg"), "themes/board_bg_3");
    EXPECT_EQ(Preview("TigerImg"), "themes/tiger_img_1");
    EXPECT_EQ(Preview("GoatImg"), "themes/goat_img_2");
    EXPECT_FALSE(t.log().Contains(engine::LogLevel::Error, "themes/"))
        << "every theme picture is among the assets";
}

// One press in one carousel: the theme stored under key before the dialog opens, the button, the
// name stored afterwards, and the object whose picture must follow. The expected name has no
// folder; the test adds "themes/" for the picture.
struct StepCase {
    const char* key;
    const char* stored;
    const char* button;
    const char* expected;
    const char* preview;
};

// GoogleTest finds this by argument lookup and uses it to describe a failing case, so it has to
// stay in the namespace of the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.stored << " " << c.button;
}

class CarouselTest : public ThemeDialogTest, public ::testing::WithParamInterface<StepCase> {};

// The board carousel has eight themes, 0 to 7, and the tiger and goat carousels three each, 0 to
// 2. Both ends wrap: next from board_bg_7 gives board_bg_0, and previous from goat_img_0 gives
// goat_img_2. Adding a theme moves these ends.
INSTANTIATE_TEST_SUITE_P(
    Steps, CarouselTest,
    ::testing::Values(StepCase{"BoardBg", "board_bg_7", "BtnNextBoard", "board_bg_0", "BoardImg"},
                      StepCase{"BoardBg", "board_bg_0", "BtnPrevBoard", "board_bg_7", "BoardImg"},
                      StepCase{"BoardBg", "board_bg_3", "BtnNextBoard", "board_bg_4", "BoardImg"},
                      StepCase{"BoardBg", "board_bg_3", "BtnPrevBoard", "board_bg_2", "BoardImg"},
                      StepCase{"TigerBg", "tiger_img_2", "BtnNextTiger", "tiger_img_0", "TigerImg"},
                      StepCase{"TigerBg", "tiger_img_0", "BtnPrevTiger", "tiger_img_2", "TigerImg"},
                      StepCase{"TigerBg", "tiger_img_1", "BtnNextTiger", "tiger_img_2", "TigerImg"},
                      StepCase{"GoatBg", "goat_img_0", "BtnPrevGoat", "goat_img_2", "GoatImg"},
                      StepCase{"GoatBg", "goat_img_2", "BtnNextGoat", "goat_img_0", "GoatImg"},
                      StepCase{"GoatBg", "goat_img_1", "BtnPrevGoat", "goat_img_0", "GoatImg"}));

TEST_P(CarouselTest, AStepIsShownAndStoredAtOnce) {
    const StepCase& c = GetParam();
    settings().SetString(c.key, c.stored);
    ASSERT_NE(Open(), nullptr);
    // Drops the three clicks of the opening, so the single Click expected below belongs to the
    // press.
    rt().TakeCues();
    ASSERT_TRUE(t.Press(c.button));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_EQ(settings().GetString(c.key), c.expected);
    EXPECT_EQ(Preview(c.preview), std::string("themes/") + c.expected);
}

TEST_F(ThemeDialogTest, StepsGoAllTheWayRound) {
    ASSERT_NE(Open(), nullptr);
    // From the default 0, eight steps forward pass 1 to 7 and land on 0 again; three steps back
    // from tiger 0 pass 2 and 1 and do the same.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(t.Press("BtnNextBoard"));
    EXPECT_EQ(settings().GetString("BoardBg"), "board_bg_0");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(t.Press("BtnPrevTiger"));
    EXPECT_EQ(settings().GetString("TigerBg"), "tiger_img_0");
}

// A stored value that names no theme of its carousel, and the name that must replace it.
struct DamagedCase {
    const char* key;
    const char* stored;
    const char* fallback;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.key << "='" << c.stored << "'";
}

class DamagedThemeTest : public ThemeDialogTest,
                         public ::testing::WithParamInterface<DamagedCase> {};

// The bad values are an empty name, a suffix that is no number, numbers past the end (8 when the
// last board is 7, 3 when the last tiger is 2), a name from another carousel and a valid name
// behind a path prefix.
INSTANTIATE_TEST_SUITE_P(Stored, DamagedThemeTest,
                         ::testing::Values(DamagedCase{"BoardBg", "", "board_bg_0"},
                                           DamagedCase{"BoardBg", "board_bg_x", "board_bg_0"},
                                           DamagedCase{"BoardBg", "board_bg_8", "board_bg_0"},
                                           DamagedCase{"BoardBg", "board_bg_12", "board_bg_0"},
                                           DamagedCase{"TigerBg", "tiger_img_3", "tiger_img_0"},
                                           DamagedCase{"GoatBg", "board_bg_1", "goat_img_0"},
                                           DamagedCase{"GoatBg", "../goat_img_1", "goat_img_0"}));

TEST_P(DamagedThemeTest, FallsBackToTheDefaultWithAWarning) {
    const DamagedCase& c = GetParam();
    settings().SetString(c.key, c.stored);
    game::ThemeSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The warning has to name the settings key, which tells the reader of the log which choice was
    // dropped.
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, c.key));
    // The default is written back over the damaged value, so the store is repaired by opening the
    // dialog.
    EXPECT_EQ(settings().GetString(c.key), c.fallback);
    EXPECT_FALSE(t.log().Contains(engine::LogLevel::Error, "themes/"));
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click", "Click", "Click"}));
}

TEST_F(ThemeDialogTest, CloseFadesTheOverlayAndRemovesTheDialogOnce) {
    ASSERT_NE(Open(), nullptr);
    // Half a second passes before the close, and what the opening left behind is then drained, so
    // the cues and triggers taken later belong to closing.
    t.Advance(0.5);
    rt().TakeCues();
    rt().TakeTriggers();
    ASSERT_TRUE(t.Press("BtnCloseThemeSettings"));
    // The button still accepts this press, since the dialog stays until the fade is over; the
    // single cue below shows that the press had no effect.
    ASSERT_TRUE(t.Press("BtnCloseThemeSettings"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"}) << "a second press while closing does nothing";
    const Triggers triggers = rt().TakeTriggers();
    // Each trigger is a pair of object name and trigger name. The list is searched, not compared
    // whole, because other objects may fire triggers as well.
    EXPECT_NE(std::find(triggers.begin(), triggers.end(),
                        std::make_pair(std::string("DimPanel"), std::string("FadeOut"))),
              triggers.end());
    t.Frames(kCloseFrames - 1);
    EXPECT_NE(rt().FindAny("ThemeSettingsDlg"), nullptr);
    t.Frame();
    EXPECT_EQ(rt().FindAny("ThemeSettingsDlg"), nullptr);
    EXPECT_EQ(settings().GetString("BoardBg"), "board_bg_0") << "the choice stays stored";
}

// --- Accessibility choices --------------------------------------------------------------------

// What may be stored under a choice's key, and what the dialog makes of it.
struct StoredChoice {
    const char* name;
    // Writes the value under the key it is given; the test calls it once for each of the two
    // choices, so both hold the same value.
    std::function<void(engine::SettingsStore&, const char*)> store;
    bool on;
    // Whether reading the value logs a warning. It is true for integers other than 0 and 1, and
    // false for a missing value or one of another type.
    bool warned;
};

void PrintTo(const StoredChoice& c, std::ostream* os) {
    *os << c.name;
}

class AccessibilityChoiceTest : public ThemeDialogTest,
                                public ::testing::WithParamInterface<StoredChoice> {};

// Text "1" and float 1.0 look like on but must read as off, because the type counts too. The last
// argument turns the name into part of the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Stored, AccessibilityChoiceTest,
    ::testing::Values(
        StoredChoice{"Missing", [](engine::SettingsStore&, const char*) {}, false, false},
        StoredChoice{"Off", [](engine::SettingsStore& s, const char* k) { s.SetInt(k, 0); }, false,
                     false},
        StoredChoice{"On", [](engine::SettingsStore& s, const char* k) { s.SetInt(k, 1); }, true,
                     false},
        StoredChoice{"OutOfRange", [](engine::SettingsStore& s, const char* k) { s.SetInt(k, 7); },
                     false, true},
        StoredChoice{"Negative", [](engine::SettingsStore& s, const char* k) { s.SetInt(k, -1); },
                     false, true},
        StoredChoice{"Text", [](engine::SettingsStore& s, const char* k) { s.SetString(k, "1"); },
                     false, false},
        StoredChoice{"Float", [](engine::SettingsStore& s, const char* k) { s.SetFloat(k, 1.0f); },
                     false, false}),
    [](const auto& c) { return std::string(c.param.name); });

// Both choices are read back checked: only 1 is on; another number is logged; a value of another
// type reads as missing.
TEST_P(AccessibilityChoiceTest, StoredValueIsShownOrFallsBackToOff) {
    const StoredChoice& c = GetParam();
    for (const char* key :
         {game::Accessibility::kColorBlindKey, game::Accessibility::kLargeTextKey})
        c.store(settings(), key);
    // Loaded directly before the dialog opens, so the warning checked below comes from Load itself
    // and not from the dialog.
    const game::Accessibility read = game::Accessibility::Load(settings());
    EXPECT_EQ(read.colorBlindSet, c.on);
    EXPECT_EQ(read.largeText, c.on);
    EXPECT_EQ(t.log().Contains(engine::LogLevel::Warning, "ColorBlindSet"), c.warned);
    game::ThemeSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ToggleColorBlind->isOn(), c.on);
    EXPECT_EQ(dialog->ToggleLargeText->isOn(), c.on);
    // With the set on, both previews show its own pictures in place of the chosen themes.
    EXPECT_EQ(Preview("TigerImg"), c.on ? "themes/cb_tiger" : "themes/tiger_img_0");
    EXPECT_EQ(Preview("GoatImg"), c.on ? "themes/cb_goat" : "themes/goat_img_0");
}

// Unlike the three theme keys, which opening fills with defaults, these two keys stay absent until
// the player presses a toggle.
TEST_F(ThemeDialogTest, OpeningStoresNoChoice) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(settings().HasKey(game::Accessibility::kColorBlindKey));
    EXPECT_FALSE(settings().HasKey(game::Accessibility::kLargeTextKey));
}

TEST_F(ThemeDialogTest, TheColourBlindSetIsStoredShownAndRestsThePieceCarousels) {
    // A theme other than the default, so its return after the set is switched off can't be
    // mistaken for a fallback to tiger_img_0.
    settings().SetString("TigerBg", "tiger_img_2");
    game::ThemeSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    rt().TakeCues();
    ASSERT_TRUE(t.Press("ToggleColorBlind"));
    EXPECT_EQ(rt().TakeCues(), Cues{"Click"});
    EXPECT_EQ(settings().GetInt(game::Accessibility::kColorBlindKey), 1);
    EXPECT_EQ(Preview("TigerImg"), "themes/cb_tiger");
    EXPECT_EQ(Preview("GoatImg"), "themes/cb_goat");
    // Press returns false for a button that can't be pressed, which is how the resting arrows
    // show. The board arrows are not affected.
    for (const char* arrow : {"BtnPrevTiger", "BtnNextTiger", "BtnPrevGoat", "BtnNextGoat"})
        EXPECT_FALSE(t.Press(arrow)) << arrow << " still steps";
    EXPECT_TRUE(t.Press("BtnNextBoard")) << "the board is still chosen";
    ASSERT_TRUE(t.Press("ToggleColorBlind"));
    EXPECT_EQ(settings().GetInt(game::Accessibility::kColorBlindKey), 0);
    EXPECT_EQ(Preview("TigerImg"), "themes/tiger_img_2") << "the theme comes back";
    EXPECT_TRUE(t.Press("BtnNextTiger"));
    // The carousel goes on from the remembered theme: next from 2, the last one, wraps to 0.
    EXPECT_EQ(settings().GetString("TigerBg"), "tiger_img_0");
}

TEST_F(ThemeDialogTest, LargerTextIsStoredAndTakesEffectAtOnceAndOnEveryLaterScreen) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(t.Press("ToggleLargeText"));
    EXPECT_EQ(settings().GetInt(game::Accessibility::kLargeTextKey), 1);
    EXPECT_FLOAT_EQ(rt().textScale(), game::Accessibility::kLargeTextScale);
    ASSERT_TRUE(t.Press("ToggleLargeText"));
    EXPECT_FLOAT_EQ(rt().textScale(), 1.0f);
    // A value stored from outside the dialog reaches the next screen built.
    game::RegisterScenes(rt());
    // Writing the setting changes no scale by itself; loading the next scene reads it. After
    // DeleteAll the key is missing, which reads as off, so the scene after that is back at 1.0.
    settings().SetInt(game::Accessibility::kLargeTextKey, 1);
    ASSERT_TRUE(rt().LoadSceneNow("InfoScene"));
    EXPECT_FLOAT_EQ(rt().textScale(), game::Accessibility::kLargeTextScale);
    settings().DeleteAll();
    ASSERT_TRUE(rt().LoadSceneNow("HomeScene"));
    EXPECT_FLOAT_EQ(rt().textScale(), 1.0f);
}

// Uses a bare runtime instead of the fixture, because the fixture registers the template itself
// and would hide it if RegisterScenes stopped doing so.
TEST(ThemeDialogRegistration, TheGameRegistersTheTemplate) {
    testing_support::TestRuntime t;
    game::RegisterScenes(t.rt());
    EXPECT_TRUE(t.rt().resources().HasTemplate("ThemeSettingsDlg"));
}

}  // namespace

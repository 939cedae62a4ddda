/*
 * Feeds clicks and keys to screens built in a test runtime and checks which control reacts, where
 * focus goes and what is left for the back key. Clicks and keys are queued and take effect when
 * the next frame runs, in the order queued; HitTest, TypeText, FocusNextInputField, EndEdit and
 * SlideTo are called directly and act at once. Points are canvas coordinates with y growing
 * downwards on a canvas of 1080 by 1920, and a control's position is its centre. The fixtures run
 * one frame after building their screen, and their buttons and fields report by name into a map or
 * a log that the tests compare.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Modal.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using testing_support::TestRuntime;
using widgets::At;
using widgets::Fill;

// A screen with overlapping, hidden, disabled, rotated and scaled buttons. Each button counts
// its clicks by name.
class EventSystemTest : public ::testing::Test {
  protected:
    // Several buttons share a rectangle on purpose: whichever one a click reaches shows which rule
    // decided. Later siblings are drawn over earlier ones, so the order of these calls is part of
    // the test.
    void SetUp() override {
        GameObject& screen = widgets::Screen(rt(), "Canvas");
        // Covers the canvas, so a point that misses the buttons still hits something. "Background"
        // as a result then means a miss on the buttons, and an empty name means a point off the
        // canvas.
        widgets::Box(screen, "Background", Fill(), Color::Rgb(0xEEEEEE));
        Button(screen, "BtnLow", {540, 400}, {400, 200});
        Button(screen, "BtnHigh", {540, 400}, {400, 200});  // a later sibling: drawn on top
        Button(screen, "BtnUnder", {540, 700}, {400, 200});
        Button(screen, "BtnHidden", {540, 700}, {400, 200}).SetActive(false);
        GameObject& panel = widgets::Box(screen, "Panel", At({0, 0}, {540, 1000}, {600, 200}),
                                         Color::Rgb(0x444444));
        // Centred in the panel, which puts it at (540, 1000). It stays active itself; the panel
        // alone is switched off.
        Button(panel, "BtnInHiddenPanel", {0, 0}, {400, 100}, {0.5f, 0.5f});
        panel.SetActive(false);
        Button(screen, "BtnBelowDisabled", {540, 1300}, {400, 200});
        // The class needs its namespace in this fixture, since the helper method Button hides the
        // plain name.
        Button(screen, "BtnDisabled", {540, 1300}, {400, 200})
            .GetComponent<engine::Button>()
            ->interactable = false;
        GameObject& labelled = Button(screen, "BtnLabelled", {200, 1600}, {300, 150});
        // Makes the text itself take touches. It fills the button, so a hit there lands on the
        // label first and has to be passed up to the button.
        widgets::Label(labelled, "Text", Fill(), "GO").GetComponent<Text>()->raycastTarget = true;
        // The button spans x from 50 to 350. The icon is anchored to its left edge with its centre
        // 40 further in, so it covers x from 60 to 120.
        widgets::Box(labelled, "Icon", At({0, 0.5f}, {40, 0}, {60, 60}), Color::Rgb(0xFF0000));
        // Turned about its centre, the 40 by 300 button covers x from 650 to 950 and y from 1480
        // to 1520. Before the turn it would have covered y from 1350 to 1650.
        Button(screen, "BtnRotated", {800, 1500}, {40, 300}).rect.rotation = 90.0f;
        // Doubled about its centre, it covers x from 100 to 300 instead of 150 to 250.
        Button(screen, "BtnScaled", {200, 1820}, {100, 50}).rect.localScale = {2.0f, 2.0f};
        t_.Frame();
    }

    Runtime& rt() { return t_.rt(); }

    // The listener keeps its own copy of the name, because the argument is often a temporary that
    // is gone once this call returns. The default anchor is the parent's top left corner, so
    // positions read as canvas points for direct children of the screen.
    GameObject& Button(GameObject& parent, const std::string& name, Vec2 position, Vec2 size,
                       Vec2 anchor = {0, 0}) {
        return widgets::MakeButton(parent, name, At(anchor, position, size), "",
                                   [this, name] { ++clicks_[name]; });
    }

    // Runs a whole frame, so the click has been handled by the time this returns.
    void Click(Vec2 point) {
        rt().input().QueueClick(point);
        t_.Frame();
    }

    // Asks for the hit without sending a click: nothing is pressed, and no frame is needed. An
    // empty name stands for no hit.
    std::string HitName(Vec2 point) {
        GameObject* hit = HitTest(rt(), point);
        return hit ? hit->name() : "";
    }

    TestRuntime t_;
    // Reading a name that was never clicked creates an entry of 0, so tests can compare with 0
    // without looking it up first.
    std::map<std::string, int> clicks_;
};

TEST_F(EventSystemTest, HitTestFindsTheTopmostBlockingObjectAndLiftsItToItsControl) {
    // The hit test answers which object is in the way, not whether it will react. That is why
    // BtnDisabled is an expected result; interactability is weighed later, when the click is
    // delivered.
    const struct {
        Vec2 point;
        const char* expected;
        const char* why;
    } cases[] = {
        {{540, 400}, "BtnHigh", "the later sibling lies on top"},
        {{540, 700}, "BtnUnder", "an inactive button takes no touches"},
        {{540, 1000}, "Background", "nor does a button in an inactive panel"},
        {{540, 1300}, "BtnDisabled", "a non-interactable button still covers what is under it"},
        {{200, 1600}, "BtnLabelled", "a click on a button's label goes to the button"},
        {{80, 1600}, "BtnLabelled", "and so does one on its icon"},
        {{700, 1500}, "BtnRotated", "inside the rotated rectangle"},
        {{800, 1600}, "Background", "inside the rectangle only before its rotation"},
        {{280, 1830}, "BtnScaled", "inside the rectangle only after its scaling"},
        {{-10, -10}, "", "off the canvas nothing is hit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HitName(c.point), c.expected) << c.why;
}

TEST_F(EventSystemTest, ClicksGoToTheTopmostInteractableControlOnly) {
    Click({540, 400});
    EXPECT_EQ(clicks_["BtnHigh"], 1);
    EXPECT_EQ(clicks_["BtnLow"], 0);
    // The next check goes through this pointer, so the test must end here if nothing is selected.
    ASSERT_NE(rt().selected(), nullptr);
    EXPECT_EQ(rt().selected()->name(), "BtnHigh");

    Click({540, 1300});
    EXPECT_EQ(clicks_["BtnDisabled"] + clicks_["BtnBelowDisabled"], 0)
        << "a non-interactable button takes the click and does nothing";
    EXPECT_EQ(rt().selected()->name(), "BtnHigh") << "nor does it become selected";

    Click({540, 1000});
    EXPECT_EQ(clicks_["BtnInHiddenPanel"], 0);

    Click({200, 1600});
    EXPECT_EQ(clicks_["BtnLabelled"], 1);

    // No frame runs between this call and the hit test, so being marked for destruction has to be
    // enough to take the object out of the running.
    rt().Destroy(rt().Find("BtnHigh"));
    EXPECT_EQ(HitName({540, 400}), "BtnLow") << "an object being destroyed takes no touches";
}

TEST_F(EventSystemTest, ClicksInOneFrameEachSeeTheTreeAsTheEarlierOnesLeftIt) {
    // Added to the counting listener that is already there, so the first click is both counted and
    // hides the button.
    rt().Find("BtnHigh")->GetComponent<engine::Button>()->onClick.AddListener(
        [this] { rt().Find("BtnHigh")->SetActive(false); });
    // Both clicks wait in the queue for the same frame. The target of the second must be looked up
    // after the first has been delivered: by then BtnHigh is hidden and BtnLow lies open. Looking
    // up both in advance would give BtnHigh 2 clicks.
    rt().input().QueueClick({540, 400});
    rt().input().QueueClick({540, 400});
    t_.Frame();
    EXPECT_EQ(clicks_["BtnHigh"], 1);
    EXPECT_EQ(clicks_["BtnLow"], 1);
}

TEST(EventSystemDialogTest, ADialogOverTheScreenShieldsItWithItsBackdrop) {
    TestRuntime t;
    int dialog_clicks = 0, screen_clicks = 0;
    // Built first but sorted over the screen by its canvas.
    GameObject& dialog = widgets::Screen(t.rt(), "Dialog", 10);
    widgets::Box(dialog, "Backdrop", Fill(), Color::Rgb(0x000000, 0.5f));
    // Anchored to the middle of the canvas, so its centre is at (540, 960), the point clicked
    // further down. The first click, at (100, 100), meets the backdrop alone.
    widgets::MakeButton(dialog, "BtnOk", At({0.5f, 0.5f}, {0, 0}, {300, 100}), "OK",
                        [&] { ++dialog_clicks; });
    GameObject& screen = widgets::Screen(t.rt(), "Canvas", 0);
    widgets::MakeButton(screen, "BtnScreen", Fill(), "", [&] { ++screen_clicks; });
    t.Frame();

    // The last root in the list is drawn on top. The canvas order of 10 against 0 decides,
    // although the dialog was created first.
    EXPECT_EQ(RootsInDrawOrder(t.rt()).back(), &dialog);
    t.rt().input().QueueClick({100, 100});
    t.Frame();
    EXPECT_EQ(screen_clicks, 0) << "the backdrop is not a control: the click ends there";
    t.rt().input().QueueClick({540, 960});
    t.Frame();
    EXPECT_EQ(dialog_clicks, 1);

    // The same point as the first click now reaches the screen's button, so it was the dialog that
    // held it off before.
    dialog.SetActive(false);
    t.rt().input().QueueClick({100, 100});
    t.Frame();
    EXPECT_EQ(screen_clicks, 1);
}

TEST(EventSystemInputTest, KeyboardEditsTheFocusedFieldAndFocusMovesByClickAndTab) {
    TestRuntime t;
    GameObject& screen = widgets::Screen(t.rt(), "Canvas");
    widgets::Box(screen, "Background", Fill(), Color::Rgb(0xEEEEEE));
    // Places a field 800 wide in the middle of the canvas at height y, so a click at x 540 meets
    // it. The name doubles as the placeholder, which does not count as text.
    auto field = [&](const char* name, float y) -> InputField& {
        return *widgets::MakeInput(screen, name, At({0.5f, 0}, {0, y}, {800, 120}), name)
                    .GetComponent<InputField>();
    };
    InputField& name = field("Name", 200);
    InputField& locked = field("Locked", 400);
    InputField& hidden = field("Hidden", 600);
    InputField& mail = field("Mail", 800);
    locked.interactable = false;
    hidden.gameObject().SetActive(false);
    std::vector<std::string> ended;
    // Each listener copies the pointer f and so keeps its own field; the list is shared by
    // reference to record the order in which edits end.
    for (InputField* f : {&name, &mail}) {
        f->onEndEdit.AddListener([&ended, f](const std::string& text) {
            ended.push_back(f->gameObject().name() + "=" + text);
        });
    }
    t.Frame();

    // Typing without a focused field is dropped rather than kept for the next one that gains
    // focus.
    TypeText(t.rt(), "lost");
    EXPECT_EQ(name.text(), "") << "no field has focus yet";

    t.rt().input().QueueClick({540, 200});
    t.Frame();
    EXPECT_TRUE(name.focused());
    EXPECT_EQ(FocusedInputField(t.rt()), &name);
    TypeText(t.rt(), "Zoë");
    DeleteLastCharacter(t.rt());
    EXPECT_EQ(name.text(), "Zo") << "Backspace takes one character, both bytes of ë";
    TypeText(t.rt(), "e");

    FocusNextInputField(t.rt());
    EXPECT_FALSE(name.focused());
    EXPECT_TRUE(mail.focused()) << "Tab skips fields that cannot be edited or are hidden";
    EXPECT_EQ(t.rt().selected(), &mail.gameObject());
    FocusNextInputField(t.rt());
    EXPECT_TRUE(name.focused()) << "and wraps round";

    // Ends the edit without handing the focus on. The deletion after it finds no field and leaves
    // "Zoe" whole.
    EndEdit(t.rt());
    EXPECT_EQ(FocusedInputField(t.rt()), nullptr);
    DeleteLastCharacter(t.rt());
    EXPECT_EQ(name.text(), "Zoe");

    t.rt().input().QueueClick({540, 800});
    t.Frame();
    t.rt().input().QueueClick({540, 1500});  // on the background
    t.Frame();
    EXPECT_FALSE(mail.focused()) << "a click elsewhere takes the focus away";
    // The four ends in order: Tab away from Name, Tab away from Mail, EndEdit on Name, then the
    // click on the background while Mail had focus. Losing focus reports the text even when that
    // edit changed nothing.
    EXPECT_EQ(ended, (std::vector<std::string>{"Name=Zoe", "Mail=", "Name=Zoe", "Mail="}));
}

TEST(EventSystemSliderTest, AClickOnASliderMovesItToThePoint) {
    TestRuntime t;
    GameObject& screen = widgets::Screen(t.rt(), "Canvas");
    Slider& volume = *widgets::MakeSlider(screen, "Volume", At({0, 0}, {540, 300}, {800, 60}), 0.5f)
                          .GetComponent<Slider>();
    Slider& locked = *widgets::MakeSlider(screen, "Locked", At({0, 0}, {540, 600}, {800, 60}), 0.5f)
                          .GetComponent<Slider>();
    locked.interactable = false;
    // The slider was built with a range up to 1. Widening it shows that a click sets a share of
    // the range and not the share itself: a quarter of the way along gives 2.5.
    volume.maxValue = 10.0f;
    t.Frame();
    // The track runs between the knob's radius (27) from either end: x 167 to 913.
    t.rt().input().QueueClick({167 + 746 * 0.25f, 300});
    // The same spot on the locked slider, handled in the same frame; it has to keep its 0.5.
    t.rt().input().QueueClick({167 + 746 * 0.25f, 600});
    t.Frame();
    EXPECT_FLOAT_EQ(volume.value(), 2.5f);
    EXPECT_FLOAT_EQ(locked.value(), 0.5f);
    // Called directly, with a point far to the right of the track's end at 913. The share is held
    // at 1, which gives the maximum of 10.
    SlideTo(volume, {2000, 300});
    EXPECT_FLOAT_EQ(volume.value(), 10.0f) << "beyond the end is the end";
}

}  // namespace

namespace {

// A screen with a form and a dialog over it that holds a panel of its own; each press, submit
// and cancel is written down by name.
class EventSystemKeysTest : public ::testing::Test {
  protected:
    // Dialog and panel are built here but switched off at the end, so a test begins with the plain
    // form and opens what it needs.
    void SetUp() override {
        GameObject& screen = widgets::Screen(t_.rt(), "Canvas");
        // Laid out out of reading order: the tree order must not decide.
        Control(widgets::MakeButton(screen, "BtnBottom", At({0, 0}, {540, 1500}, {400, 120}), "",
                                    nullptr));
        Control(widgets::MakeButton(screen, "BtnTopRight", At({0, 0}, {800, 300}, {300, 120}), "",
                                    nullptr));
        // Its centre is 20 lower than that of BtnTopRight, but both have their top edge at 240 and
        // count as one row. Going by centre height alone would put the right button first.
        Control(widgets::MakeButton(screen, "BtnTopLeft", At({0, 0}, {250, 320}, {300, 160}), "",
                                    nullptr));
        mail_ = widgets::MakeInput(screen, "InputMail", At({0, 0}, {540, 600}, {800, 120}), "")
                    .GetComponent<InputField>();
        mail_->onSubmit.AddListener(
            [this](const std::string& s) { log_.push_back("submit " + s); });
        toggle_ = widgets::MakeToggle(screen, "Toggle", At({0, 0}, {540, 800}, {120, 120}), false)
                      .GetComponent<Toggle>();
        // Sits between the toggle and BtnBottom, so a Tab order that failed to skip it would show
        // it there.
        widgets::MakeButton(screen, "BtnLocked", At({0, 0}, {540, 1000}, {400, 120}), "", nullptr)
            .GetComponent<Button>()
            ->interactable = false;

        dialog_ = &widgets::Screen(t_.rt(), "Dialog", 10);
        // Cancelling is just noted and the dialog stays open, unlike the panel below, which closes
        // itself. The Escape test needs both kinds.
        dialog_->AddComponent<Modal>().onCancel.AddListener(
            [this] { log_.push_back("cancel dialog"); });
        Control(widgets::MakeButton(*dialog_, "BtnDialogOk", At({0, 0}, {540, 900}, {400, 120}), "",
                                    nullptr));
        // A child of the dialog with a Modal of its own, so two modals are nested within one
        // canvas.
        panel_ = &widgets::Node(*dialog_, "Panel", Fill());
        panel_->AddComponent<Modal>().onCancel.AddListener([this] {
            log_.push_back("cancel panel");
            panel_->SetActive(false);
        });
        Control(widgets::MakeButton(*panel_, "BtnPanel", At({0, 0}, {540, 1200}, {400, 120}), "",
                                    nullptr));
        panel_->SetActive(false);
        dialog_->SetActive(false);
        t_.Frame();
    }

    // Adds a log entry to a button that was made without a click handler. The name is copied into
    // the listener, so it does not depend on the object.
    void Control(GameObject& o) {
        o.GetComponent<Button>()->onClick.AddListener(
            [this, name = o.name()] { log_.push_back("press " + name); });
    }
    // The keys go into the queue together and are handled in one frame. Each must therefore act on
    // the focus the one before it left: {Tab, Enter} presses the control that Tab has just
    // reached.
    void Keys(std::initializer_list<KeyPress> keys) {
        for (const KeyPress& k : keys)
            t_.rt().input().QueueKey(k);
        t_.Frame();
    }
    std::string Focus() { return t_.rt().selected() ? t_.rt().selected()->name() : "none"; }
    // Reads the order in which Tab would go, without moving the focus.
    std::vector<std::string> TabOrder() {
        std::vector<std::string> names;
        for (Selectable* s : FocusOrder(t_.rt()))
            names.push_back(s->gameObject().name());
        return names;
    }

    TestRuntime t_;
    // This and the pointers below refer to objects in the runtime, found once in SetUp; the
    // fixture does not delete them.
    InputField* mail_ = nullptr;
    Toggle* toggle_ = nullptr;
    GameObject* dialog_ = nullptr;
    GameObject* panel_ = nullptr;
    // Presses, submits and cancels share one list, so a test can check their order as well as
    // their number.
    std::vector<std::string> log_;
};

TEST_F(EventSystemKeysTest, TabGoesInReadingOrderThroughWhatCanBeUsedAndWrapsRound) {
    EXPECT_EQ(TabOrder(), (std::vector<std::string>{"BtnTopLeft", "BtnTopRight", "InputMail",
                                                    "Toggle", "BtnBottom"}))
        << "a row left to right, rows top to bottom; the locked button is skipped";
    // With nothing selected, Tab starts at the first control. Shift+Tab from there goes to the
    // last, and Tab from the last comes back to the first.
    Keys({{Key::Tab}});
    EXPECT_EQ(Focus(), "BtnTopLeft");
    EXPECT_TRUE(t_.rt().focusRingShown());
    Keys({{Key::Tab, true}});
    EXPECT_EQ(Focus(), "BtnBottom") << "Shift+Tab wraps round backwards";
    Keys({{Key::Tab}});
    EXPECT_EQ(Focus(), "BtnTopLeft");

    t_.rt().input().QueueClick({540, 600});
    t_.Frame();
    EXPECT_TRUE(mail_->focused());
    EXPECT_FALSE(t_.rt().focusRingShown()) << "a click selects without the ring";
    Keys({{Key::Tab}});
    EXPECT_EQ(Focus(), "Toggle") << "Tab goes on from the clicked field";
    EXPECT_FALSE(mail_->focused()) << "and ends its edit";
}

TEST_F(EventSystemKeysTest, EnterAndSpacePressTheFocusedControlAndEnterSubmitsAField) {
    // One press for Enter and one for Space, both on the button the Tab has reached.
    Keys({{Key::Tab}, {Key::Enter}, {Key::Space}});
    EXPECT_EQ(log_, (std::vector<std::string>{"press BtnTopLeft", "press BtnTopLeft"}));
    // Two Tabs lead from BtnTopLeft past BtnTopRight to the mail field. There Space is a character
    // like any other, so the text starts with a blank, and the log entry has two: its own and the
    // text's.
    Keys({{Key::Tab}, {Key::Tab}, {Key::Space}, {Key::Text, false, "a@b.c"}, {Key::Enter}});
    EXPECT_EQ(mail_->text(), " a@b.c") << "Space types in a field; Tab selects the text it reaches";
    EXPECT_FALSE(mail_->focused()) << "Enter ends the edit";
    EXPECT_EQ(log_.back(), "submit  a@b.c");
    // Enter ended the edit, yet Tab goes on from the mail field to the toggle. The three presses
    // then switch it on, off and on again.
    Keys({{Key::Tab}, {Key::Space}, {Key::Enter}, {Key::Space}});
    EXPECT_TRUE(toggle_->isOn()) << "three presses of the toggle";
    Keys({{Key::Escape}});
    EXPECT_TRUE(t_.rt().input().BackKeyDown()) << "with nothing open, Escape is the back key";
    // The back key is reported for a single frame: one more frame without a key clears it.
    t_.Frame();
    EXPECT_FALSE(t_.rt().input().BackKeyDown());
}

TEST(EventSystemSliderKeysTest, TheArrowsHomeAndEndMoveAFocusedSlider) {
    TestRuntime t;
    GameObject& screen = widgets::Screen(t.rt(), "Canvas");
    Slider& slider = *widgets::MakeSlider(screen, "Volume", At({0, 0}, {540, 500}, {800, 60}), 0.5f)
                          .GetComponent<Slider>();
    t.Frame();
    // Each row starts from the value the row before left. An arrow moves by a tenth, from 0.5 to
    // 0.6 to 0.7 and back to 0.6; at either end a further step changes nothing.
    const std::pair<Key, float> steps[] = {
        {Key::Right, 0.6f}, {Key::Up, 0.7f},   {Key::Left, 0.6f}, {Key::End, 1.0f},
        {Key::Right, 1.0f}, {Key::Home, 0.0f}, {Key::Down, 0.0f}};
    // The slider is the one control on the screen, so a single Tab reaches it. The arrows act on
    // it after that.
    t.rt().input().QueueKey(Key::Tab);
    t.Frame();
    for (const auto& [key, value] : steps) {
        t.rt().input().QueueKey(key);
        t.Frame();
        // Adding tenths in floating point is not exact, so a small tolerance is allowed.
        EXPECT_NEAR(slider.value(), value, 1e-5f);
    }
}

TEST_F(EventSystemKeysTest, EscapeClosesTheTopmostModalFirstAndTabStaysInside) {
    dialog_->SetActive(true);
    panel_->SetActive(true);
    // Both modals are open in the same canvas, and the inner one comes first. The Tab order is
    // confined to it as well, which leaves out even the button of the dialog around it.
    EXPECT_EQ(TopmostModal(t_.rt()), panel_->GetComponent<Modal>());
    EXPECT_EQ(TabOrder(), (std::vector<std::string>{"BtnPanel"}));
    // The panel's own listener switches it off, and with that the dialog becomes the topmost
    // modal. An Escape taken by a modal must not also count as the back key.
    Keys({{Key::Escape}});
    EXPECT_EQ(log_, (std::vector<std::string>{"cancel panel"}));
    EXPECT_FALSE(t_.rt().input().BackKeyDown());
    EXPECT_EQ(TabOrder(), (std::vector<std::string>{"BtnDialogOk"}));
    // Both are handled in one frame. The first does not close the dialog, so the second finds it
    // on top again and is logged too.
    Keys({{Key::Escape}, {Key::Escape}});
    EXPECT_EQ(log_, (std::vector<std::string>{"cancel panel", "cancel dialog", "cancel dialog"}))
        << "a dialog that stays open keeps taking Escape";
    EXPECT_FALSE(t_.rt().input().BackKeyDown());
    // With no modal left open, the same key goes through as the back key.
    dialog_->SetActive(false);
    Keys({{Key::Escape}});
    EXPECT_TRUE(t_.rt().input().BackKeyDown());
}

}  // namespace

/*
 * Calls controls, an event, the resource loader and an audio source directly through their own
 * methods, with no queued input and no frame in between, and checks the state they leave and the
 * listeners they call. Tests that need objects build a TestRuntime of their own and hang the
 * controls under a screen made by the widget helpers, so no test relies on what another left. Text
 * lengths are the recurring theme: limits, caret and selection count characters, while
 * std::string::size() counts bytes, so accented text is used to tell the two apart.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Utf8.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using testing_support::TestRuntime;

// SetText filters by content type first and applies the limit afterwards. "12a34567" loses the
// letter and becomes "1234567", then the limit of 4 leaves "1234". Cutting first would have kept
// "12a3" and ended as "123".
TEST(ControlsTest, InputFieldFiltersMasksAndNotifies) {
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    auto& pin = *widgets::MakeInput(root, "Pin", {}, "code", ContentType::IntegerNumber)
                     .GetComponent<InputField>();
    pin.characterLimit = 4;
    std::vector<std::string> changes;
    // Listeners receive the text after filtering, and a call that leaves the text as it was stays
    // silent, so two SetText calls give one entry here.
    pin.onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
    pin.SetText("12a34567");
    pin.SetText("1234");  // same text after filtering: no second notice
    EXPECT_EQ(pin.text(), "1234");
    EXPECT_EQ(changes, (std::vector<std::string>{"1234"}));

    // While the field is empty, DisplayText gives the placeholder passed to MakeInput, and does so
    // unmasked; masking starts with the first character of real text.
    auto& password = *widgets::MakeInput(root, "Pw", {}, "Password", ContentType::Password)
                          .GetComponent<InputField>();
    EXPECT_EQ(password.DisplayText(), "Password");
    // The ä takes two bytes in UTF-8, so the text is five bytes long but must show four marks.
    password.SetText("pä55");
    EXPECT_EQ(password.DisplayText(), "****") << "one mark per character, not per byte";
    EXPECT_EQ(password.Inspect()["text"], "****") << "inspection never shows a password";

    auto& name = *widgets::MakeInput(root, "Name", {}, "").GetComponent<InputField>();
    name.characterLimit = 2;
    // Three characters in six bytes. A limit of 2 has to keep the first four bytes; counting bytes
    // would have kept the ä alone.
    name.SetText("äöü");
    EXPECT_EQ(name.text(), "äö") << "the limit never cuts a character in half";
}

// Each case edits a fresh field holding `start` (caret at its end) and checks the text, the
// caret and the selection, counted in characters, that the steps leave.
TEST(ControlsTest, InputFieldEditsAtTheCaretAndReplacesTheSelection) {
    using Step = std::function<void(InputField&)>;
    // One row of the table: the field's setup, the steps to run on it, and the state expected
    // after the last step.
    struct Case {
        const char* what;
        std::string start;
        ContentType type;
        // 0 sets no limit of the field's own, as the rows with longer texts show.
        int limit;
        std::vector<Step> steps;
        std::string text;
        int caret;
        // Length of the selection in characters; 0 means there is just a caret.
        int selected;
    };
    // The step runs long after this call has returned, so it holds its own copy of the string
    // rather than a reference to the parameter.
    auto insert = [](std::string s) { return Step([s](InputField& f) { f.Insert(s); }); };
    // Negative distances go left. With extend the far end of the selection stays put while the
    // caret moves, as with Shift held; without it a selection collapses to the side the move
    // points to.
    auto move = [](int d, bool extend = false) {
        return Step([d, extend](InputField& f) { f.MoveCaret(d, extend); });
    };
    const Step back = [](InputField& f) { f.DeleteBackward(); };
    const Step forward = [](InputField& f) { f.DeleteForward(); };
    const Step all = [](InputField& f) { f.SelectAll(); };
    // The argument picks the end: false goes to the start of the text, despite the method's name.
    // The row that inserts ">" after it ends as ">ab".
    const Step home = [](InputField& f) { f.MoveCaretToEnd(false); };
    // Carets can be traced from the end of the start text. "Zoë" begins at 3, two moves left give
    // 1, and the inserted x makes "Zxoë" with the caret at 2. In the full number field "1234",
    // extending left by one selects the 4; replacing it frees one place, so of "99" a single 9
    // goes in and the result is "1239".
    const std::vector<Case> cases = {
        {"typing goes in at the caret",
         "Zoë",
         ContentType::Standard,
         0,
         {move(-1), move(-1), insert("x")},
         "Zxoë",
         2,
         0},
        {"the caret steps over a whole character",
         "Zoë",
         ContentType::Standard,
         0,
         {move(-1), back},
         "Zë",
         1,
         0},
        {"the caret stops at either end",
         "ab",
         ContentType::Standard,
         0,
         {move(1), home, move(-1), insert(">")},
         ">ab",
         1,
         0},
        {"delete takes the character after the caret",
         "abc",
         ContentType::Standard,
         0,
         {home, forward, forward},
         "c",
         0,
         0},
        {"select all, then typing replaces everything",
         "old text",
         ContentType::Standard,
         0,
         {all, insert("new")},
         "new",
         3,
         0},
        {"a selection grows by shift and the arrows",
         "abcd",
         ContentType::Standard,
         0,
         {move(-1, true), move(-1, true)},
         "abcd",
         2,
         2},
        {"backspace takes the selection only",
         "abcd",
         ContentType::Standard,
         0,
         {move(-1, true), move(-1, true), back},
         "ab",
         2,
         0},
        {"an arrow ends the selection at its side",
         "abcd",
         ContentType::Standard,
         0,
         {all, move(-1), insert("<")},
         "<abcd",
         1,
         0},
        {"a paste over the limit keeps what fits",
         "12",
         ContentType::IntegerNumber,
         4,
         {insert("3456")},
         "1234",
         4,
         0},
        {"a number field takes digits only",
         "",
         ContentType::IntegerNumber,
         4,
         {insert("a1 b2"), insert("x")},
         "12",
         2,
         0},
        {"a selection in a full field frees room for as much as it held",
         "1234",
         ContentType::IntegerNumber,
         4,
         {move(-1, true), insert("99")},
         "1239",
         4,
         0},
        {"line breaks and tabs of a pasted text stay out",
         "",
         ContentType::Standard,
         0,
         {insert("two\nlines\tand\r")},
         "twolinesand",
         11,
         0},
    };
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields of earlier rows stay under the root with the same name, so the new one is reached
        // through the object MakeInput returns and not by a search.
        auto& field = *widgets::MakeInput(root, "Field", {}, "", c.type).GetComponent<InputField>();
        field.characterLimit = c.limit;
        field.SetText(c.start);
        for (const Step& step : c.steps)
            step(field);
        // Caret and selection are read from the inspection data, taken once after the last step so
        // that both describe the same moment.
        const nlohmann::json state = field.Inspect();
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(state["caret"], c.caret);
        EXPECT_EQ(state["selection"], c.selected);
    }
}

// kMaxLength is a ceiling in characters that holds whatever characterLimit says.
TEST(ControlsTest, InputFieldNeverHoldsMoreThanItsMaximum) {
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    auto& field = *widgets::MakeInput(root, "Field", {}, "").GetComponent<InputField>();
    const std::string long_text(3 * InputField::kMaxLength, 'x');
    // The same number of characters as long_text in twice the bytes, which shows whether the
    // ceiling counts characters or bytes.
    const std::string long_accents = [] {
        std::string s;
        for (int i = 0; i < 3 * InputField::kMaxLength; ++i)
            s += "\xC3\xA9";
        return s;
    }();
    // The smaller of the two limits wins: 0 leaves the ceiling alone in force, ten times the
    // ceiling does not raise it, and 5 undercuts it. The accented text is cut to kMaxLength
    // characters, which is 2 * kMaxLength bytes.
    const struct {
        int characterLimit;
        const std::string* text;
        size_t bytes;
    } cases[] = {
        {0, &long_text, InputField::kMaxLength},
        {10 * InputField::kMaxLength, &long_text, InputField::kMaxLength},
        {5, &long_text, 5},
        {0, &long_accents, 2 * InputField::kMaxLength},
    };
    for (const auto& c : cases) {
        field.characterLimit = c.characterLimit;
        // The field is shared by the rows, so it is emptied first; otherwise the text of the row
        // before would still be there if the next SetText did nothing.
        field.SetText("");
        field.SetText(*c.text);
        EXPECT_EQ(field.text().size(), c.bytes) << "limit " << c.characterLimit;
        // Typing onto a full field changes nothing.
        field.SetText(field.text() + "y");
        EXPECT_EQ(field.text().size(), c.bytes) << "limit " << c.characterLimit;
    }
}

TEST(ControlsTest, Utf8PrefixNeverEndsInsideACharacter) {
    // A count beyond the text's length gives the whole text, and 0 gives an empty one. Some
    // literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xACb" would be read as one oversized escape and not as a byte and the letter b.
    const struct {
        std::string text;
        size_t characters;
        std::string prefix;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"abc", 0, ""},
        {"", 3, ""},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xC3\xA4\xC3\xB6"},  // two-byte characters
        {"\xE2\x82\xAC"
         "b",
         1, "\xE2\x82\xAC"},  // a three-byte one
        {"\xF0\x9F\x90\xAF"
         "x",
         1, "\xF0\x9F\x90\xAF"},  // a four-byte one
        {"a\xFF"
         "b",
         2, "a\xFF"},  // a stray byte is one
        {"a\x80\x80"
         "b",
         1, "a\x80\x80"},     // stray continuations stay
        {"\xC3", 1, "\xC3"},  // a cut-off sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Prefix(c.text, c.characters), c.prefix)
            << "'" << c.text << "', " << c.characters;
    }
}

// Both controls compare with their current value before telling anyone, so a listener may set the
// same value again without starting a loop.
TEST(ControlsTest, ToggleAndSliderTellListenersOnlyOfChanges) {
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    auto& toggle = *widgets::MakeToggle(root, "T", {}, true).GetComponent<Toggle>();
    auto& slider = *widgets::MakeSlider(root, "S", {}, 0.5f).GetComponent<Slider>();
    int toggled = 0, slid = 0;
    toggle.onValueChanged.AddListener([&](bool) { ++toggled; });
    slider.onValueChanged.AddListener([&](float) { ++slid; });
    // The toggle starts on, so this is no change. Switching it off is the one that counts, and the
    // silent switch back on adds nothing.
    toggle.SetIsOn(true);
    toggle.SetIsOn(false);
    toggle.SetIsOnWithoutNotify(true);
    slider.SetValue(0.5f);
    // The value is clamped to 1 before it is stored. Since that differs from 0.5, the listener is
    // called, once.
    slider.SetValue(7.0f);
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(slid, 1);
    EXPECT_EQ(slider.value(), 1.0f) << "clamped to the range";
}

// OnClick makes the checks itself, so code that calls it directly is held to the same rules as a
// click on the screen. Of the three calls here the first counts.
TEST(ControlsTest, ButtonClicksOnlyWhenInteractableAndActive) {
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    int clicks = 0;
    GameObject& b = widgets::MakeButton(root, "B", {}, "OK", [&] { ++clicks; });
    auto& button = *b.GetComponent<Button>();
    button.OnClick();
    button.interactable = false;
    button.OnClick();
    button.interactable = true;
    // The button's own object is left active. The call must still do nothing, so an inactive
    // ancestor has to count as well.
    root.SetActive(false);
    button.OnClick();
    EXPECT_EQ(clicks, 1);
}

// Invoke must cope with its list of listeners growing while it runs. The first call runs one
// listener and adds another; the second runs both and adds one more, giving first = 2 and added =
// 1.
TEST(ControlsTest, ListenerAddedDuringAnInvocationRunsFromTheNextOne) {
    Event<> event;
    int first = 0, added = 0;
    event.AddListener([&] {
        ++first;
        event.AddListener([&] { ++added; });
    });
    event.Invoke();
    EXPECT_EQ(added, 0);
    event.Invoke();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(added, 1);
    // AddListener's result is 0 for a refused listener. The Invoke that follows must get through
    // without trying to call it.
    EXPECT_EQ(event.AddListener(nullptr), 0) << "an empty listener is refused";
    event.Invoke();
    EXPECT_EQ(first, 3);
}

// A missing asset is no reason to stop: the calls return false or null and leave an error in the
// log that holds the name asked for.
TEST(ResourcesTest, MissingPictureOrTemplateIsLoggedAndChangesNothing) {
    TestRuntime t;
    GameObject& root = widgets::Screen(t.rt(), "Canvas");
    auto& image = root.AddComponent<Image>();
    EXPECT_FALSE(image.SetSprite("themes/no_such_picture"));
    EXPECT_EQ(image.sprite, nullptr);
    EXPECT_TRUE(t.log().Contains(LogLevel::Error, "themes/no_such_picture"));
    // Names from stored settings must not reach outside the assets folder.
    EXPECT_EQ(t.rt().resources().LoadSprite("../../etc/passwd"), nullptr);
    // An absolute name contains no "..", so it needs to be refused in its own right.
    EXPECT_EQ(t.rt().resources().LoadSprite("/etc/passwd"), nullptr);
    EXPECT_EQ(t.rt().resources().Instantiate(t.rt(), "NoSuchDialog", &root), nullptr);
    EXPECT_TRUE(t.log().Contains(LogLevel::Error, "NoSuchDialog"));
}

// Notes what its field held at the moment Awake ran, which makes the order of construction visible
// to the test.
struct Dlg : Component {
    DK_COMPONENT(Dlg)
    std::string title = "unset";
    std::string seen_in_awake;
    void Awake() override { seen_in_awake = title; }
};

TEST(ResourcesTest, TemplateBuildsUnderItsParentAndWakesAfterItsFieldsAreSet) {
    TestRuntime t;
    // The title is assigned after AddComponent has returned. If Awake ran inside AddComponent, it
    // would see "unset"; Instantiate therefore has to hold it back until this function is done.
    t.rt().resources().RegisterTemplate("Dlg", [](GameObject& root) {
        root.AddComponent<Dlg>().title = "set by the template";
        root.CreateChild("BtnOk");
    });
    GameObject& canvas = widgets::Screen(t.rt(), "Canvas");
    GameObject* dialog = t.rt().resources().Instantiate(t.rt(), "Dlg", &canvas);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &canvas);
    EXPECT_EQ(dialog->GetComponent<Dlg>()->seen_in_awake, "set by the template");
    EXPECT_NE(canvas.FindDescendant("BtnOk"), nullptr);
}

// A muted source drops a one-shot altogether: it reaches neither the list of cues nor the audio
// device. Equal clips are not merged, so two plays leave two entries.
TEST(AudioSourceTest, MutedSourcePlaysAndRecordsNothingOneShotsOverlap) {
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("Audio");
    auto& sfx = o->AddComponent<AudioSource>();
    auto click = t.rt().resources().LoadClip("Click");
    sfx.PlayOneShot(click);
    sfx.PlayOneShot(click);
    sfx.SetMute(true);
    sfx.PlayOneShot(click);
    EXPECT_EQ(t.rt().TakeCues(), (std::vector<std::string>{"Click", "Click"}));
    EXPECT_EQ(t.audio().played().size(), 2u);

    // A second source on the same object. Mute belongs to the single source, so the muted sfx does
    // not keep this one from playing.
    auto& music = o->AddComponent<AudioSource>();
    music.clip = t.rt().resources().LoadClip("BgMusic");
    music.loop = true;
    music.Play();
    EXPECT_TRUE(music.isPlaying());
    music.Stop();
    EXPECT_FALSE(music.isPlaying());
}

}  // namespace

// The driver's answers: text that is not UTF-8, and `until`, which runs frames paced at real time
// until a field or the scene is as asked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestRuntime.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/driver/ScriptDriver.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Widgets.h"

namespace {

using engine::Component;
using engine::ScriptDriver;
using nlohmann::json;
using testing_support::TestRuntime;
using Wall = std::chrono::steady_clock;

// A state for `until` to watch. `ready` turns true when Flip() runs, or on its own once
// `flipAfter` of real time has passed since Start (0: never on its own).
class Flipper : public Component {
    DK_COMPONENT(Flipper)
  public:
    // Real seconds counted from Start(), not from the moment a test assigns this field.
    double flipAfter = 0.0;
    std::string nextScene;  // loaded when it flips
    bool ready = false;

    void Start() override { started_ = Wall::now(); }
    // Compares against the steady clock, not the runtime's clock, so the flip comes only after
    // real time has passed, however many frames run. The !ready test keeps this path from
    // flipping, and loading nextScene, a second time.
    void Update() override {
        if (!ready && flipAfter > 0 &&
            Wall::now() - started_ >= std::chrono::duration<double>(flipAfter)) {
            Flip();
        }
    }
    // Reached from Update() or from a closure posted to the main thread. With nextScene empty the
    // scene stays as it is, which the tests that watch only `ready` count on.
    void Flip() {
        ready = true;
        if (!nextScene.empty()) runtime().LoadScene(nextScene);
    }
    // Gives `until` one field of each JSON kind. A braced list of pairs becomes an object, so
    // inner is {"value":3}, while {"a", "b"} stays an array, so list.1 is "b" and list.2 does not
    // exist. 0.5f is exact in binary, so it equals the 0.5 typed in a command.
    nlohmann::json Inspect() const override {
        return {{"ready", ready}, {"name", "ann123456"},     {"title", "Your turn"}, {"count", 30},
                {"volume", 0.5f}, {"inner", {{"value", 3}}}, {"list", {"a", "b"}}};
    }

  private:
    // Also set at construction, so the elapsed time is defined even before Start().
    Wall::time_point started_ = Wall::now();
};

// Each test starts in the scene "Waiting" with one frame already run, `ready` false and no flip
// planned. A test then arranges how the flip will come and runs a single blocking command.
class UntilTest : public ::testing::Test {
  protected:
    UntilTest() {
        // Building the scene is what fills `flipper`, so LoadSceneNow must come before a test
        // touches it. The pointer is borrowed from the scene; the test that switches scenes does
        // not use it after the switch.
        t.rt().RegisterScene("Waiting", [this](engine::Runtime& rt) {
            flipper = &rt.CreateObject("FlipperObject")->AddComponent<Flipper>();
        });
        // Holds a single object, so finding "Done" shows that this scene was really built and not
        // just named.
        t.rt().RegisterScene("Next", [](engine::Runtime& rt) { rt.CreateObject("Done"); });
        t.rt().LoadSceneNow("Waiting");
        t.Frame();
    }

    // The one answer of a command.
    json Run(const std::string& line) {
        // Drops earlier answers, so that the text parsed below belongs to this command alone.
        out.str("");
        // Execute is expected to return true even when the answer is an error: the timeout and bad
        // argument tests come through here too.
        EXPECT_TRUE(driver.Execute(line)) << line;
        const std::string text = out.str();
        // The first line break must be the last character. With no output at all both sides are
        // npos and this passes; json::parse then throws and fails the test.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        return json::parse(text);
    }
    static void ExpectMet(const json& answer) {
        // An error answer has no "until", so the default "" is compared and the dump shows the
        // error. The ASSERT leaves this helper before at("seconds") could throw for a missing key.
        ASSERT_EQ(answer.value("until", ""), "met") << answer.dump();
        EXPECT_GE(answer.at("seconds").get<double>(), 0.0);
        // Rounded to hundredths.
        const double hundredths = answer.at("seconds").get<double>() * 100;
        // 0.07 * 100 is not exactly 7 in binary, hence the tolerance; an unrounded 0.104 gives
        // 10.4 and fails.
        EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6);
    }

    // Order matters: the driver is built from the runtime, its clock and the stream, so they are
    // declared before it and destroyed after it.
    TestRuntime t;
    std::ostringstream out;
    ScriptDriver driver{t.rt(), t.clock(), out};
    Flipper* flipper = nullptr;
};

TEST_F(UntilTest, FieldThatFlipsInRealTimeIsMetAndVirtualTimeFollowsWithoutOvertaking) {
    flipper->flipAfter = 0.1;
    const double virtual_before = t.clock().Seconds();
    const uint64_t frames_before = t.rt().frameCount();
    // Taken before the command and read after it, so `real` covers every frame of the wait and is
    // an upper bound for the virtual time.
    const Wall::time_point start = Wall::now();

    ExpectMet(Run("until Flipper ready true 10"));

    const double real = std::chrono::duration<double>(Wall::now() - start).count();
    const double moved = t.clock().Seconds() - virtual_before;
    EXPECT_TRUE(flipper->ready);
    EXPECT_GT(t.rt().frameCount(), frames_before);
    EXPECT_GT(moved, 0.0);
    // The 1e-9 only absorbs rounding in the sum of many small frame times.
    EXPECT_LE(moved, real + 1e-9) << "each frame adds the real time that passed, no more";
    EXPECT_FALSE(driver.failed());
}

TEST_F(UntilTest, MessagePostedFromAnotherThreadIsSeenInTheFrameThatDrainsIt) {
    // Alive() is taken on the test's thread, before the sender starts. The sender itself never
    // touches the component; it only hands over a closure, and Flip() runs where the queue is
    // drained.
    std::thread sender([alive = flipper->Alive(), target = flipper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine::MainThreadQueue::Post(alive, [target] { target->Flip(); });
    });
    // Names the object first and then Component.field, the other way to reach the same field.
    ExpectMet(Run("until FlipperObject Flipper.ready true 10"));
    // Joined after the command, since joining first would post the message before the wait began.
    // A std::thread destroyed while still joinable ends the process.
    sender.join();
    EXPECT_TRUE(flipper->ready);
}

// A frame waits for background work; the long wait then counts as a few frames of virtual time.
TEST_F(UntilTest, FrameWaitsForBackgroundWorkAndCatchesUpByAFewFramesOnly) {
    ASSERT_TRUE(engine::BackgroundJobs::Start("slow", [alive = flipper->Alive(), target = flipper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine::MainThreadQueue::Post(alive, [target] { target->Flip(); });
    }));
    const double virtual_before = t.clock().Seconds();
    const uint64_t frames_before = t.rt().frameCount();

    ExpectMet(Run("until Flipper ready true 10"));

    // One frame is enough because it waits for the job and then drains the message the job posted.
    EXPECT_EQ(t.rt().frameCount(), frames_before + 1) << "the first frame ran after the job";
    // About 0.3 s of real time go by, yet the clock moves by exactly kMaxUntilFrameSeconds, the
    // most one frame adds.
    EXPECT_NEAR(t.clock().Seconds() - virtual_before, ScriptDriver::kMaxUntilFrameSeconds, 1e-12);
}

// The condition is tested before the first frame, so a script can ask for a state it already has
// without moving the game on.
TEST_F(UntilTest, AlreadyTrueIsMetWithoutAFrame) {
    const uint64_t frames_before = t.rt().frameCount();
    ExpectMet(Run("until Flipper ready false 1"));
    EXPECT_EQ(t.rt().frameCount(), frames_before);
}

// VALUE is the field's JSON text, a text field's bare text, or the same number.
TEST_F(UntilTest, ValueMatchesTheFieldAsInspectShowsIt) {
    // The last word is SECONDS and all that stands between FIELD and it is VALUE, so `Your turn 1`
    // asks for "Your turn" within 1 s. 30.0 matches the integer 30 because numbers compare by
    // value. Dots lead into objects, and into arrays by an index from 0.
    for (const char* line : {
             "until Flipper name ann123456 1",
             "until Flipper name \"ann123456\" 1",
             "until Flipper title Your turn 1",
             "until Flipper count 30 1",
             "until Flipper count 30.0 1",
             "until Flipper volume 0.5 1",
             "until Flipper ready false 1",
             "until Flipper inner.value 3 1",
             "until Flipper inner {\"value\":3} 1",
             "until Flipper list.1 b 1",
             "until FlipperObject Flipper.inner.value 3 1",
         }) {
        SCOPED_TRACE(line);
        ExpectMet(Run(line));
    }
    EXPECT_FALSE(driver.failed());
}

// After SECONDS the answer is an error that says what the field was last.
TEST_F(UntilTest, TimeoutAnswersWhatWasSeenLast) {
    struct Case {
        const char* line;
        const char* error;
    };
    // VALUE must match the whole text: "ann" is not "ann123456". An unknown component or field is
    // no immediate error but is waited for, as it may still appear; the message then tells which
    // part was not found.
    for (const Case c : {
             Case{"until Flipper ready true 0.05",
                  "until: after 0.05 s, Flipper ready is false, not true"},
             Case{"until Flipper name ann 0.05",
                  "until: after 0.05 s, Flipper name is \"ann123456\", not ann"},
             Case{"until Flipper list.2 a 0.05",
                  "until: after 0.05 s, Flipper has no field 'list.2'"},
             Case{"until Nobody ready true 0.05",
                  "until: after 0.05 s, no component or object named 'Nobody'"},
             Case{"until scene Next 0.05",
                  "until: after 0.05 s, the scene is 'Waiting', not 'Next'"},
         }) {
        SCOPED_TRACE(c.line);
        // Compares the whole object, so an answer with further keys beside "error" would fail.
        EXPECT_EQ(Run(c.line), json({{"error", c.error}}));
    }
    EXPECT_TRUE(driver.failed());
}

TEST_F(UntilTest, BadArgumentsAreRefusedAtOnce) {
    const std::string usage =
        "until: expected 'until NAME FIELD VALUE SECONDS' or 'until scene NAME SECONDS'";
    const std::string bad_seconds = "until: expected seconds above 0 and at most 600";
    struct Case {
        const char* line;
        std::string error;
    };
    // The last word is read as the time once there are enough words: `ready true` fails on "true"
    // as seconds, while `ready 5` has a time but lacks VALUE and gets the usage text. nan has its
    // own case because it is neither below nor above a limit, so a plain range test can let it
    // through.
    for (const Case& c : {
             Case{"until", usage},
             Case{"until Flipper", usage},
             Case{"until Flipper 5", usage},
             Case{"until Flipper ready 5", usage},
             Case{"until scene 5", usage},
             Case{"until scene Next Later 5", usage},
             Case{"until Flipper ready true", bad_seconds},
             Case{"until Flipper ready true 0", bad_seconds},
             Case{"until Flipper ready true -1", bad_seconds},
             Case{"until Flipper ready true 600.5", bad_seconds},
             Case{"until Flipper ready true nan", bad_seconds},
             Case{"until Flipper ready true inf", bad_seconds},
             Case{"until scene Nowhere 5", "until: no scene named 'Nowhere'"},
         }) {
        SCOPED_TRACE(c.line);
        const uint64_t frames_before = t.rt().frameCount();
        EXPECT_EQ(Run(c.line), json({{"error", c.error}}));
        // A refused command must leave the game where it was, without a single frame run.
        EXPECT_EQ(t.rt().frameCount(), frames_before);
    }
}

TEST_F(UntilTest, SceneFormWaitsForTheSwitch) {
    flipper->flipAfter = 0.05;
    flipper->nextScene = "Next";
    ExpectMet(Run("until scene Next 10"));
    EXPECT_EQ(t.rt().sceneName(), "Next");
    EXPECT_NE(t.rt().FindAny("Done"), nullptr);
    // Asked again, the scene is already the wanted one, so one second is plenty.
    ExpectMet(Run("until scene Next 1"));
}

TEST_F(UntilTest, RunThatQuitsWhileWaitingAnswersAnError) {
    std::thread quitter([alive = flipper->Alive(), rt = &t.rt()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Quit is posted, not called from this thread, so it runs on the main thread within a
        // frame of the wait.
        engine::MainThreadQueue::Post(alive, [rt] { rt->Quit(); });
    });
    // The wait must end with the quit and not run on for its ten seconds.
    EXPECT_EQ(Run("until Flipper ready true 10"),
              json({{"error", "until: the run quit while waiting"}}));
    quitter.join();
}

// Text read from the store or from a field need not be UTF-8; its answer still is, with each
// bad byte shown as U+FFFD, and the command does not fail.
TEST(DriverTextTest, TextThatIsNotUtf8IsAnsweredWithTheBadBytesReplaced) {
    TestRuntime t;
    t.rt().RegisterScene("Texts", [](engine::Runtime& rt) {
        engine::GameObject& screen = engine::widgets::Screen(rt, "Screen");
        engine::widgets::Label(screen, "Label", engine::widgets::Fill(), "ok");
        engine::widgets::MakeInput(screen, "Field", engine::widgets::Fill(), "");
    });
    t.rt().LoadSceneNow("Texts");
    t.Frame();
    std::ostringstream out;
    ScriptDriver driver{t.rt(), t.clock(), out};
    // The escape ends at C3 because z is not a hex digit.
    const std::string bad = "a\xFF\xC3z";  // a stray byte and a cut-off two-byte sequence
    // EF BF BD is U+FFFD in UTF-8, here once for FF and once for C3. The z cannot continue the
    // sequence C3 began, so it is kept as a letter.
    const std::string shown = "a\xEF\xBF\xBD\xEF\xBF\xBDz";
    // Set directly and not by a command, so the raw bytes are sure to reach the store and the
    // label.
    t.settings().SetString("name", bad);
    t.rt().FindAny("Label")->GetComponent<engine::Text>()->text = bad;
    struct Case {
        std::string line;
        std::string field;  // a JSON pointer into the answer
    };
    // The order counts: `type Field` fills the input that the next two cases read, and `settings
    // set typed` stores what the last one gets. An empty pointer marks a command that answers
    // nothing when it succeeds.
    const Case cases[] = {
        {"settings get name", "/value"},  {"settings get " + bad, "/key"},
        {"inspect Label", "/Text/text"},  {"dump Label", "/text"},
        {"type Field " + bad, ""},        {"inspect Field", "/InputField/text"},
        {"dump Field", "/text"},          {"settings set typed string " + bad, ""},
        {"settings get typed", "/value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        out.str("");
        EXPECT_TRUE(driver.Execute(c.line));
        if (c.field.empty()) {
            EXPECT_EQ(out.str(), "");
            continue;
        }
        const std::string text = out.str();
        // Parsing without exceptions lets one bad answer fail its case and the loop go on. The
        // parser rejects text that is not UTF-8, so a raw bad byte in the answer shows up here as
        // discarded.
        const json answer = json::parse(text, nullptr, false);
        const json::json_pointer field(c.field);
        if (answer.is_discarded() || !answer.contains(field)) {
            ADD_FAILURE() << "answer: " << text;
            continue;
        }
        EXPECT_EQ(answer[field], shown) << text;
    }
    EXPECT_FALSE(driver.failed());
}

TEST(DriverSecretTest, StoredRecordsShowTheirHiddenFieldsMaskedAndTheRestInOrder) {
    TestRuntime t;
    std::ostringstream out;
    ScriptDriver driver{t.rt(), t.clock(), out};
    // Hiding goes by field name inside stored JSON records, not by the settings key: the key used
    // below is just "record".
    driver.HideStoredFields({"api_access_token"});
    struct Case {
        std::string stored;
        std::string shown;
    };
    // The shown record is compared as text, so its field order counts; rebuilding it with sorted
    // keys would put user_id last and fail. A bare string or an array that merely contains the
    // name has no such field and stays unchanged.
    const Case cases[] = {
        {R"({"user_id":"7","api_access_token":"s3cr3t","guest":true})",
         R"({"user_id":"7","api_access_token":"<hidden>","guest":true})"},
        {R"({"user_id":"7"})", R"({"user_id":"7"})"},
        {"api_access_token", "api_access_token"},  // not a record: shown as stored
        {R"(["api_access_token"])", R"(["api_access_token"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        t.settings().SetString("record", c.stored);
        out.str("");
        EXPECT_TRUE(driver.Execute("settings get record"));
        const json answer = json::parse(out.str(), nullptr, false);
        ASSERT_TRUE(answer.is_object()) << out.str();
        EXPECT_EQ(answer["value"], c.shown);
        // Searches the raw line, so the value may not turn up outside "value" either.
        EXPECT_EQ(out.str().find("s3cr3t"), std::string::npos);
    }
}

}  // namespace

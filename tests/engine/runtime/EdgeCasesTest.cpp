// Changes made from inside the engine's own walks and callbacks, and bad driver input.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/driver/ScriptDriver.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Widgets.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Routine;
using engine::Runtime;
using testing_support::TestRuntime;

// Writes its callbacks into a list that belongs to the test. The tests declare that list before
// the runtime, so it is destroyed after the objects that hold a pointer to it.
class Journal : public Component {
    DK_COMPONENT(Journal)
  public:
    explicit Journal(std::vector<std::string>* lines) : lines_(lines) {}
    void Awake() override { lines_->push_back("Awake " + gameObject().name()); }
    void Start() override { lines_->push_back("Start " + gameObject().name()); }
    void OnDestroy() override { lines_->push_back("OnDestroy " + gameObject().name()); }

  private:
    std::vector<std::string>* lines_;
};

TEST(EdgeCasesTest, ComponentAddedDuringABuildToAnAwakeObjectStillWakesAndStarts) {
    std::vector<std::string> lines;
    TestRuntime t;
    GameObject* manager = t.rt().CreateObject("manager");
    // Wakes the object before the component exists, so the component can't simply be woken along
    // with its object.
    t.Frame();
    {
        // While the scope is open, Awake is held back; leaving the block lets it run, and the next
        // frame then brings Start.
        Runtime::BuildScope scope(t.rt());
        manager->AddComponent<Journal>(&lines);
        EXPECT_TRUE(lines.empty()) << "waits for the build to finish";
    }
    t.Frame();
    EXPECT_EQ(lines, (std::vector<std::string>{"Awake manager", "Start manager"}));
}

// An object that comes under a parent already being destroyed, and is then destroyed itself in
// the same frame, dies once with the parent.
TEST(EdgeCasesTest, ObjectPutUnderADyingParentAndDestroyedDiesOnce) {
    struct Case {
        const char* how;
        bool reparent;
    };
    for (const Case c : {Case{"created under it", false}, Case{"moved under it", true}}) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> lines;
        TestRuntime t;
        GameObject* dialog = t.rt().CreateObject("dialog");
        GameObject* marker = t.rt().CreateObject("marker");
        marker->AddComponent<Journal>(&lines);
        t.Frame();
        // Destruction waits for the next frame, so the dialog can still take children in the lines
        // below.
        t.rt().Destroy(dialog);
        GameObject* late = nullptr;
        if (c.reparent) {
            marker->SetParent(dialog);
            late = marker;
        } else {
            late = dialog->CreateChild("late");
            late->AddComponent<Journal>(&lines);
        }
        // The object is now doomed twice, through its parent and by its own request.
        t.rt().Destroy(late);
        t.Frame();
        const std::string name = late == marker ? "marker" : "late";
        // A count of 0 would mean the late arrival was missed, and 2 that both requests were
        // carried out.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnDestroy " + name), 1);
        EXPECT_EQ(t.rt().FindAny("dialog"), nullptr);
        EXPECT_EQ(t.rt().FindAny(name), nullptr);
    }
}

// Asks for another scene from Awake while its own scene is still being built.
class Redirect : public Component {
    DK_COMPONENT(Redirect)
  public:
    // The request is accepted but held: the scene being built stays current until the next frame
    // makes the switch.
    void Awake() override { runtime().LoadSceneNow("Login"); }
};

// Asks for another scene while the old one is being torn down.
class RedirectOnDestroy : public Component {
    DK_COMPONENT(RedirectOnDestroy)
  public:
    void OnDestroy() override { runtime().LoadSceneNow("Login"); }
};

TEST(EdgeCasesTest, SceneAskedForDuringASwitchBetweenFramesFollowsAfterIt) {
    std::vector<std::string> lines;
    TestRuntime t;
    t.rt().RegisterScene("Splash", [](Runtime& rt) {
        rt.CreateObject("splash")->AddComponent<Redirect>();
        // Created after the object that redirects, so finding it later shows that the builder ran
        // to its end.
        rt.CreateObject("logo");
    });
    t.rt().RegisterScene(
        "Menu", [](Runtime& rt) { rt.CreateObject("menu")->AddComponent<RedirectOnDestroy>(); });
    t.rt().RegisterScene("Login", [&lines](Runtime& rt) {
        rt.CreateObject("login")->AddComponent<Journal>(&lines);
    });
    t.rt().RegisterScene("Empty", [](Runtime&) {});
    t.rt().RegisterScene("Broken", [](Runtime&) { throw std::runtime_error("bad content"); });

    ASSERT_TRUE(t.rt().LoadSceneNow("Splash"));
    EXPECT_EQ(t.rt().sceneName(), "Splash");
    EXPECT_NE(t.rt().FindAny("logo"), nullptr);
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "Login");
    EXPECT_EQ(t.rt().FindAny("splash"), nullptr);

    // Leaving Login here gives its journal the one OnDestroy counted below. Empty then replaces
    // Menu, whose teardown asks for Login again; that request waits for the next frame, which
    // builds Login a second time. This makes two Awakes and one OnDestroy, since the second Login
    // is still alive at the check.
    ASSERT_TRUE(t.rt().LoadSceneNow("Menu"));
    ASSERT_TRUE(t.rt().LoadSceneNow("Empty"));  // Menu's teardown asks for Login
    EXPECT_EQ(t.rt().sceneName(), "Empty");
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "Login");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Awake login"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnDestroy login"), 1);

    // A builder that fails leaves later switches working.
    EXPECT_THROW(t.rt().LoadSceneNow("Broken"), std::runtime_error);
    // The failed build must not leave the runtime believing that a switch is still going on, or
    // this request would be put off instead of carried out at once.
    ASSERT_TRUE(t.rt().LoadSceneNow("Empty"));
    EXPECT_EQ(t.rt().FindAny("login"), nullptr);
}

// A wait condition that destroys its own object.
class SelfDestroyingWait : public Component {
    DK_COMPONENT(SelfDestroyingWait)
  public:
    int after = 0;
    // The condition reports success in the same call that destroys its owner, so the scheduler
    // finds a routine ready to resume whose object is on its way out.
    Routine Run() {
        co_await engine::WaitUntil{[this] {
            runtime().Destroy(&gameObject());
            return true;
        }};
        ++after;
    }
};

TEST(EdgeCasesTest, WaitConditionThatDestroysItsObjectEndsTheRoutine) {
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("waiter");
    auto& waiter = o->AddComponent<SelfDestroyingWait>();
    waiter.StartRoutine(waiter.Run());
    t.Frame();
    EXPECT_EQ(t.rt().FindAny("waiter"), nullptr);
    // The routine must leave the scheduler with its owner; one left behind would point at a
    // component that is gone.
    EXPECT_EQ(t.rt().scheduler().RoutineCount(), 0u);
}

// What a finished job captured is gone by the time the job no longer counts as running, so
// nothing of it outlives a wait for idle.
TEST(EdgeCasesTest, BackgroundJobReleasesWhatItCapturedBeforeItCountsAsDone) {
    // Notes, at the moment it is destroyed, how many jobs still count as running.
    struct Capture {
        int* running_at_release;
        ~Capture() { *running_at_release = engine::BackgroundJobs::Running(); }
    };
    // Jobs left from earlier tests would raise the count that the destructor records.
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle());
    int running_at_release = -1;
    // The temporary copied into the shared object is destroyed at the end of this line and already
    // overwrites the -1. The value checked at the end is the later write, made when the shared
    // object itself goes.
    auto capture = std::make_shared<Capture>(Capture{&running_at_release});
    std::promise<void> go;
    // A shared future can be copied into the job's lambda; a plain one can only be moved.
    std::shared_future<void> ready = go.get_future().share();
    // The job holds the last reference: it waits until the test has let go of its own.
    ASSERT_TRUE(engine::BackgroundJobs::Start("capture", [capture, ready] { ready.wait(); }));
    // Has to come before the job is let go. Otherwise the job could finish first, and this reset
    // would run the destructor on the test's thread with no job running.
    capture.reset();
    go.set_value();
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle());
    // 1 is the job itself: still counted while its captures were released.
    EXPECT_EQ(running_at_release, 1);
}

TEST(EdgeCasesTest, DriverRejectsNumbersOutOfRangeWithAnError) {
    TestRuntime t;
    {
        Runtime::BuildScope scope(t.rt());
        GameObject& screen = engine::widgets::Screen(t.rt(), "screen");
        engine::widgets::MakeSlider(screen, "Volume", engine::widgets::Fill(), 0.5f);
    }
    t.Frame();
    const int64_t unix_before = t.rt().UnixTimeNow();
    // These numbers parse as finite doubles but don't fit where they would go: a float ends near
    // 3.4e38, so -1e39 is already too large in size, and 1e300 is also far beyond a 64-bit
    // integer's 9.2e18. Converting them unchecked would be undefined or give infinity.
    for (const char* line : {"clock skip 1e300", "clock skip -1e300", "slide Volume 1e300",
                             "settings set big float 1e300", "settings set big float -1e39"}) {
        SCOPED_TRACE(line);
        std::ostringstream out;
        // A new driver and stream for each line, so an error from one can't pass for an error from
        // the next.
        engine::ScriptDriver driver(t.rt(), t.clock(), out);
        // Execute returns true for a bad command too; the error shows in failed() and in the
        // reply.
        EXPECT_TRUE(driver.Execute(line));
        EXPECT_TRUE(driver.failed());
        // rfind with position 0 looks at the start alone, so this asks whether the reply begins
        // with the error key.
        EXPECT_EQ(out.str().rfind("{\"error\":", 0), 0u) << out.str();
    }
    // A rejected command must leave no trace: the clock, the settings and the slider are as they
    // were.
    EXPECT_EQ(t.rt().UnixTimeNow(), unix_before);
    EXPECT_FALSE(t.settings().HasKey("big"));
    EXPECT_FLOAT_EQ(t.rt().FindAny("Volume")->GetComponent<engine::Slider>()->value(), 0.5f);
}

// The byte 0xff can't occur in valid UTF-8, so a reply that quotes it has to cope with it instead
// of throwing. It comes in once through the command itself and once through a logged line that is
// read back.
TEST(EdgeCasesTest, DriverAnswersInputThatIsNotUtf8) {
    TestRuntime t;
    std::ostringstream out;
    engine::ScriptDriver driver(t.rt(), t.clock(), out);
    EXPECT_TRUE(driver.Execute("go\xff"));
    EXPECT_TRUE(driver.failed());
    // The expected text stops just before the bad byte, which leaves open how that byte is written
    // out.
    EXPECT_EQ(out.str().rfind("{\"error\":\"unknown command: 'go", 0), 0u) << out.str();

    // Drops the first reply, so the search below sees the log's answer alone.
    out.str("");
    engine::Log::Warning("typed: '\xff'");
    EXPECT_TRUE(driver.Execute("log"));
    EXPECT_NE(out.str().find("typed: '"), std::string::npos) << out.str();
}

// Leaves its parent as it wakes, the way a survivor of scene changes does.
class Survivor : public Journal {
    DK_COMPONENT(Survivor)
  public:
    using Journal::Journal;
    // Journals first and then leaves the parent, which changes the parent's list of children while
    // the waking walk may still be going through it.
    void Awake() override {
        Journal::Awake();
        runtime().DontDestroyOnLoad(&gameObject());
    }
};

TEST(EdgeCasesTest, ChildLeavingItsParentAsItWakesDoesNotKeepItsSiblingAsleep) {
    std::vector<std::string> lines;
    TestRuntime t;
    GameObject* screen = t.rt().CreateObject("screen");
    // Hidden before the children get their components, so nothing wakes until the screen is shown.
    screen->SetActive(false);
    screen->CreateChild("music")->AddComponent<Survivor>(&lines);
    screen->CreateChild("title")->AddComponent<Journal>(&lines);
    t.Frame();
    EXPECT_TRUE(lines.empty());
    screen->SetActive(true);  // wakes the hidden subtree in one walk
    t.Frame();
    // In a walk by position over the live list, "music" at 0 leaves, "title" slides from 1 to 0,
    // and the step to 1 finds nothing. Both Awakes come before either Start.
    EXPECT_EQ(lines, (std::vector<std::string>{"Awake music", "Awake title", "Start music",
                                               "Start title"}));
}

// Leaves its parent as it is destroyed, the way an effect is let play out.
class Detacher : public Journal {
    DK_COMPONENT(Detacher)
  public:
    using Journal::Journal;
    // Same upset as in Survivor, but during the walk that destroys the children.
    void OnDestroy() override {
        Journal::OnDestroy();
        gameObject().SetParent(nullptr);
    }
};

TEST(EdgeCasesTest, ChildLeavingItsParentAsItIsDestroyedDoesNotCostItsSiblingOnDestroy) {
    std::vector<std::string> lines;
    TestRuntime t;
    GameObject* dialog = t.rt().CreateObject("dialog");
    dialog->CreateChild("sparkle")->AddComponent<Detacher>(&lines);
    dialog->CreateChild("label")->AddComponent<Journal>(&lines);
    t.Frame();
    // Clears the Awake and Start lines, so that the comparison below holds destruction alone.
    lines.clear();
    t.rt().Destroy(dialog);
    t.Frame();
    EXPECT_EQ(lines, (std::vector<std::string>{"OnDestroy sparkle", "OnDestroy label"}));
}

TEST(EdgeCasesTest, FailingPostedActionIsLoggedAndTheFrameAndLaterActionsGoOn) {
    TestRuntime t;
    int later = 0;
    // The failing action is posted ahead of the counting one, so the count reaches 1 only if
    // draining goes on after the exception.
    engine::MainThreadQueue::Post([] { throw std::runtime_error("bad broker message"); });
    engine::MainThreadQueue::Post([&later] { ++later; });
    EXPECT_NO_THROW(t.Frame());
    EXPECT_EQ(later, 1);
    // The exception must not leave the in-frame mark set once the frame is over.
    EXPECT_FALSE(t.rt().inFrame());
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "bad broker message"));
}

TEST(EdgeCasesTest, FailingDelayedCallOrAnimationCallbackIsLoggedAndTheFrameGoesOn) {
    std::vector<std::string> lines;
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("host");
    auto& host = o->AddComponent<Journal>(&lines);
    t.Frame();
    // Delayed calls and animations each get a failing entry followed by a counting one, all due at
    // once. Both counting entries must run, which makes later 2: one from the scheduler and one
    // from the tweener.
    host.Invoke([] { throw std::runtime_error("bad call"); }, 0.0);
    engine::Tween::Fade(*o, 0.5f, 0.0).OnComplete([] { throw std::runtime_error("bad callback"); });
    int later = 0;
    host.Invoke([&later] { ++later; }, 0.0);
    engine::Tween::Scale(*o, {2.0f, 2.0f}, 0.0).OnComplete([&later] { ++later; });
    EXPECT_NO_THROW(t.Frame());
    EXPECT_EQ(later, 2);
    EXPECT_FALSE(t.rt().inFrame());
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "bad call"));
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "bad callback"));
    // Finished entries are still cleared away afterwards.
    EXPECT_EQ(t.rt().tweener().Count(), 0u);
    // The entry that threw must be removed like the one that succeeded, or it would be run and
    // fail again in each later frame.
    EXPECT_FALSE(host.IsInvoking());
}

TEST(EdgeCasesTest, FailingClickHandlerIsLoggedAndTheFrameGoesOn) {
    TestRuntime t;
    int later = 0;
    {
        Runtime::BuildScope scope(t.rt());
        GameObject& screen = engine::widgets::Screen(t.rt(), "screen");
        engine::widgets::MakeButton(screen, "BtnBroken", engine::widgets::Fill(), "",
                                    [] { throw std::runtime_error("bad handler"); });
    }
    t.Frame();
    // Given to the scheduler with no owner and no delay, so it falls due in the same frame as the
    // click.
    t.rt().scheduler().Invoke(
        nullptr, [&later] { ++later; }, 0.0, t.rt().time(), t.rt().frameCount());
    // The button fills the screen, so this point is sure to hit it.
    t.rt().input().QueueClick({540.0f, 960.0f});
    EXPECT_NO_THROW(t.Frame());
    EXPECT_EQ(later, 1) << "the rest of the frame ran";
    EXPECT_FALSE(t.rt().inFrame());
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "bad handler"));
}

}  // namespace

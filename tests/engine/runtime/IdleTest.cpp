// When the runtime has nothing to do until a later time, and the hook that wakes a sleeping loop.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "TestRuntime.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"

namespace {

using namespace engine;
using testing_support::TestRuntime;

// The cap handed to IdleSeconds, and so the answer when nothing is waiting or the next work lies
// further off.
constexpr double kLongest = 10.0;
constexpr double kFrame = TestRuntime::kFrame;

class Waiter : public Component {
    DK_COMPONENT(Waiter)
  public:
    Routine WaitSeconds(double seconds) { co_await WaitForSeconds{seconds}; }
    // Taken by value so that the coroutine keeps its own copy; a reference could outlive the
    // caller's temporary while the routine waits.
    Routine WaitFor(std::function<bool()> condition) { co_await WaitUntil{std::move(condition)}; }
    // Far more frames than a row below runs, so the routine is still waiting when the idle time is
    // read.
    Routine EveryFrame() {
        for (int i = 0; i < 1000; ++i)
            co_await NextFrame{};
    }
};

// Each row sets up one kind of work on a settled runtime, runs some frames and compares the idle
// time. Work that needs every frame gives 0, and work due at a known time gives what is left: a
// call in 2 s gives 2.0 - kFrame after one frame. A call in 60 s is cut to the cap of 10.
TEST(IdleTest, TheRuntimeSleepsOnlyUntilItsNextWork) {
    const struct {
        const char* what;
        std::function<void(TestRuntime&, GameObject&, Waiter&)> setup;
        // 0 looks at work still pending, before a frame can take it up. 12 has to be enough frames
        // to get past the 0.1 s rows.
        int frames;  // run after the setup
        double idle;
    } cases[] = {
        {"nothing waits", [](auto&, auto&, auto&) {}, 1, kLongest},
        {"a delayed call", [](auto&, auto&, Waiter& w) { w.Invoke([] {}, 2.0); }, 1, 2.0 - kFrame},
        {"a delayed call past the longest wait",
         [](auto&, auto&, Waiter& w) { w.Invoke([] {}, 60.0); }, 1, kLongest},
        {"a delayed call that ran", [](auto&, auto&, Waiter& w) { w.Invoke([] {}, 0.1); }, 12,
         kLongest},
        {"a routine waiting seconds",
         [](auto&, auto&, Waiter& w) { w.StartRoutine(w.WaitSeconds(3.0)); }, 1, 3.0 - kFrame},
        {"a routine waiting on a condition",
         [](auto&, auto&, Waiter& w) { w.StartRoutine(w.WaitFor([] { return false; })); }, 1, 0.0},
        {"a routine waiting a frame at a time",
         [](auto&, auto&, Waiter& w) { w.StartRoutine(w.EveryFrame()); }, 1, 0.0},
        {"a routine of a destroyed owner",
         [](TestRuntime& t, GameObject& o, Waiter& w) {
             // On its own this never-true condition would keep the idle time at 0, so the cap
             // shows that the dead owner's routine no longer counts.
             w.StartRoutine(w.WaitFor([] { return false; }));
             t.rt().Destroy(&o);
         },
         1, kLongest},
        {"a value animation", [](auto&, GameObject& o, auto&) { Tween::Fade(o, 0.0f, 1.0f); }, 1,
         0.0},
        {"a value animation still in its delay",
         [](auto&, GameObject& o, auto&) { Tween::Fade(o, 0.0f, 1.0f).SetDelay(5.0); }, 1, 0.0},
        {"a value animation that ended",
         [](auto&, GameObject& o, auto&) { Tween::Fade(o, 0.0f, 0.1f); }, 12, kLongest},
        {"a spinning animator",
         [](auto&, GameObject& o, auto&) { o.AddComponent<Animator>().StartSpin(90.0f); }, 1, 0.0},
        {"a spinning animator out of sight",
         [](auto&, GameObject& o, auto&) {
             o.AddComponent<Animator>().StartSpin(90.0f);
             // The spin is still on, but a hidden object gives no reason to draw the next frame.
             o.SetActive(false);
         },
         1, kLongest},
        {"a spin that stopped",
         [](auto&, GameObject& o, auto&) {
             auto& a = o.AddComponent<Animator>();
             a.StartSpin(90.0f);
             a.StopSpin();
         },
         1, kLongest},
        {"an action posted", [](auto&, auto&, auto&) { MainThreadQueue::Post([] {}); }, 0, 0.0},
        {"an action posted and drained", [](auto&, auto&, auto&) { MainThreadQueue::Post([] {}); },
         1, kLongest},
        {"a scene switch asked for",
         [](TestRuntime& t, auto&, auto&) {
             t.rt().RegisterScene("Next", [](Runtime&) {});
             // Only asks for the switch; with no frame run, it is still pending and rules out
             // sleeping.
             t.rt().LoadScene("Next");
         },
         0, 0.0},
        {"a component waiting for its Start",
         [](auto&, GameObject& o, auto&) { o.CreateChild("New")->AddComponent<Waiter>(); }, 0, 0.0},
        {"a disabled component waiting for its Start",
         [](auto&, GameObject& o, auto&) {
             // Start doesn't come while the component is disabled, so counting it as pending would
             // keep the loop awake for nothing.
             o.CreateChild("New")->AddComponent<Waiter>().SetEnabled(false);
         },
         1, kLongest},
        {"an object to be destroyed",
         [](TestRuntime& t, GameObject& o, auto&) { t.rt().Destroy(&o); }, 0, 0.0},
    };
    for (const auto& c : cases) {
        TestRuntime t;
        GameObject& object = *t.rt().CreateObject("Object");
        Waiter& waiter = object.AddComponent<Waiter>();
        // Gets the object's own Start out of the way; otherwise it would count as pending work in
        // the rows that run no frame.
        t.Frame();
        c.setup(t, object, waiter);
        t.Frames(c.frames);
        // The tolerance absorbs the rounding from adding up frame times.
        EXPECT_NEAR(t.rt().IdleSeconds(kLongest), c.idle, 1e-6) << c.what;
    }
}

TEST(IdleTest, ALongestWaitOfZeroOrLessNeverSleeps) {
    TestRuntime t;
    t.Frame();
    // NaN compares false with everything, so a plain "longest <= 0" check would let it through.
    for (const double longest : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(t.rt().IdleSeconds(longest), 0.0) << longest;
}

TEST(IdleTest, PostingFromAnyThreadCallsTheWakeHookUntilItIsCleared) {
    TestRuntime t;
    // Atomic because the hook runs on whichever thread posts, here once on this thread and once on
    // the poster's.
    std::atomic<int> wakes{0};
    MainThreadQueue::SetWakeHook([&] { ++wakes; });
    MainThreadQueue::Post([] {});
    std::thread poster([] { MainThreadQueue::Post([] {}); });
    poster.join();
    EXPECT_EQ(wakes.load(), 2);
    // The hook refers to a local counter, so it has to be cleared before the test returns.
    MainThreadQueue::SetWakeHook({});
    MainThreadQueue::Post([] {});
    EXPECT_EQ(wakes.load(), 2);
    // The hook only signals: all three actions are still queued, including the one posted after it
    // was cleared.
    EXPECT_EQ(MainThreadQueue::Drain(), 3u);
}

}  // namespace

/*
 * Checks when coroutine routines and delayed calls resume, counted in frames. A Waiter component
 * supplies small routines that record frame numbers or count steps at their waits, and the tests
 * start them and step the runtime. Ending them by destroying the object, by stopping from within
 * and by cancelling is covered too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestRuntime.h"
#include "engine/scene/GameObject.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::NextFrame;
using engine::Routine;
using engine::WaitForSeconds;
using engine::WaitUntil;
using testing_support::TestRuntime;

class Waiter : public Component {
    DK_COMPONENT(Waiter)
  public:
    std::vector<uint64_t> resumed_frames;
    bool flag = false;
    int steps = 0;

    // Records a frame on each side of the wait, so the first entry shows that the body started and
    // the second when it resumed.
    Routine WaitSeconds(double seconds) {
        resumed_frames.push_back(runtime().frameCount());
        co_await WaitForSeconds{seconds};
        resumed_frames.push_back(runtime().frameCount());
    }
    Routine WaitFlag() {
        co_await WaitUntil{[this] { return flag; }};
        resumed_frames.push_back(runtime().frameCount());
    }
    // Has no end of its own, so it goes away only when it is stopped or its object is destroyed.
    Routine Forever() {
        for (;;) {
            ++steps;
            co_await NextFrame{};
        }
    }
    Routine StopsItself(int* after) {
        co_await NextFrame{};
        StopAllRoutines();
        ++*after;  // the body runs on to its next wait, then the frame is freed
        co_await NextFrame{};
        ++*after;
    }
};

struct RoutineTest : ::testing::Test {
    RoutineTest() {
        object = t.rt().CreateObject("waiter");
        waiter = &object->AddComponent<Waiter>();
        // One frame passes before each test begins, so the object's first frame is already behind
        // it when routines start.
        t.Frame();
    }
    TestRuntime t;
    GameObject* object;
    Waiter* waiter;
};

TEST_F(RoutineTest, ZeroSecondWaitResumesInTheNextFrameNotTheSameOne) {
    const uint64_t start = t.rt().frameCount();
    waiter->StartRoutine(waiter->WaitSeconds(0.0));
    ASSERT_EQ(waiter->resumed_frames.size(), 1u) << "runs at once up to its first wait";
    t.Frame();
    ASSERT_EQ(waiter->resumed_frames.size(), 2u);
    EXPECT_EQ(waiter->resumed_frames[1], start + 1);
}

TEST_F(RoutineTest, SecondsWaitResumesOnTheFirstFrameAtOrPastTheTime) {
    waiter->StartRoutine(waiter->WaitSeconds(0.5));
    // 29 frames of 1/60 s are about 0.483 s, so the routine must still be waiting.
    t.Frames(29);
    EXPECT_EQ(waiter->resumed_frames.size(), 1u);
    t.Frame();  // 30 frames of 1/60 s add up to 0.5 s despite rounding
    EXPECT_EQ(waiter->resumed_frames.size(), 2u);
}

TEST_F(RoutineTest, ConditionWaitResumesInTheFrameAfterItHolds) {
    waiter->StartRoutine(waiter->WaitFlag());
    t.Frames(5);
    EXPECT_TRUE(waiter->resumed_frames.empty());
    // Set between frames, so the condition is first seen to hold in the frame that follows.
    waiter->flag = true;
    t.Frame();
    EXPECT_EQ(waiter->resumed_frames.size(), 1u);
}

TEST_F(RoutineTest, RoutinesAndDelayedCallsOfADestroyedObjectNeverRunAgain) {
    int calls = 0;
    waiter->StartRoutine(waiter->Forever());
    // 0.1 s is 6 frames. The object is destroyed after 1, and the 20 frames after that would have
    // reached the call had it survived.
    waiter->Invoke([&calls] { ++calls; }, 0.1);
    t.Frame();
    const int steps = waiter->steps;
    EXPECT_GT(steps, 0);
    t.rt().Destroy(object);  // routines and calls stop here, before the end-of-frame free
    t.Frames(20);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(t.rt().scheduler().RoutineCount(), 0u);
    // The frame of the never-finished routine was freed (the sanitizer build checks for leaks).
}

TEST_F(RoutineTest, StoppingFromInsideTheRoutineEndsItAtItsNextWait) {
    int after = 0;
    waiter->StartRoutine(waiter->StopsItself(&after));
    t.Frames(4);
    // Stays at 1 because the second increment lies beyond the wait at which the stopped routine
    // ends.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(t.rt().scheduler().RoutineCount(), 0u);
}

TEST_F(RoutineTest, DelayedCallRunsOnceAfterItsTimeAndCanBeCancelled) {
    int a = 0, b = 0;
    waiter->Invoke([&a] { ++a; }, 0.0);
    EXPECT_EQ(a, 0) << "never in the frame it was asked for";
    t.Frame();
    EXPECT_EQ(a, 1);
    waiter->Invoke([&b] { ++b; }, 1.0);
    EXPECT_TRUE(waiter->IsInvoking());
    // Cancelled halfway through the 1 s delay. With the next second 1.5 s pass in all, so the call
    // would have run if it were still pending.
    t.Advance(0.5);
    waiter->CancelInvoke();
    t.Advance(1.0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

}  // namespace

/*
 * Checks work that finishes across frames: actions posted to the main thread, tweens, and animator
 * triggers. Each runtime test steps frames by hand, so posted actions run and animations advance
 * only inside Frame, Frames or Advance. Owners are destroyed while work is pending to show when
 * that work is dropped. The easing curves are also checked directly, without a runtime.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestRuntime.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"

namespace {

using engine::GameObject;
using engine::MainThreadQueue;
using engine::Vec2;
using testing_support::TestRuntime;

// Order is promised only among the actions of one thread, so each thread gets its own list and
// nothing is checked between threads.
TEST(MainThreadQueueTest, ActionsFromEightThreadsRunOnTheMainThreadInEachThreadsOrder) {
    TestRuntime t;
    constexpr int kThreads = 8, kPerThread = 2000;
    const auto main_id = std::this_thread::get_id();
    // Needs no lock, since the actions that fill it are meant to run on the main thread only. The
    // counter below is atomic so that it stays reliable even if one does not.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> off_main{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < kThreads; ++th) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, th] {
            for (int i = 0; i < kPerThread; ++i) {
                MainThreadQueue::Post([&, th, i] {
                    if (std::this_thread::get_id() != main_id) ++off_main;
                    seen[th].push_back(i);
                });
            }
        });
    }
    // Frames drain while the threads are still posting.
    for (int f = 0; f < 5; ++f)
        t.Frame();
    for (auto& th : threads)
        th.join();
    // After the join nothing more can be posted, so one last frame drains what is left before the
    // lists are read.
    t.Frame();
    EXPECT_EQ(off_main.load(), 0);
    for (int th = 0; th < kThreads; ++th) {
        // The size is asserted first because the loop below indexes up to kPerThread.
        ASSERT_EQ(seen[th].size(), static_cast<size_t>(kPerThread)) << "thread " << th;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[th][i], i);
    }
}

TEST(MainThreadQueueTest, ActionPostedForAGoneOwnerDoesNotRun) {
    TestRuntime t;
    int ran = 0;
    GameObject* o = t.rt().CreateObject("owner");
    auto& animator = o->AddComponent<engine::Animator>();
    engine::AliveRef alive = animator.Alive();
    engine::BackgroundJobs::Start(
        "late", [alive, &ran] { MainThreadQueue::Post(alive, [&ran] { ++ran; }); });
    // Waiting here makes sure the action is already queued before the owner is destroyed and the
    // frame drains.
    engine::BackgroundJobs::WaitIdle();
    t.rt().Destroy(o);
    t.Frame();  // destroyed at the end of this frame, after the drain: the action runs
    // Adds 10 rather than 1, so a wrong total shows which action ran: 1 means only the first, 11
    // means both.
    MainThreadQueue::Post(alive, [&ran] { ran += 10; });
    t.Frame();  // the owner is gone now
    EXPECT_EQ(ran, 1);
}

TEST(TweenTest, EveryKindEndsExactlyAtItsTargetAndThenCallsBack) {
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("piece");
    o->rect.Place({0, 0}, {10, 10}, {50, 50});
    // Fractions that floats cannot hold exactly, so the exact comparison passes only if a tween
    // ends on the target itself and not on a rounded sum near it.
    const Vec2 target{733.3f, 1201.7f};
    int done = 0;
    for (auto ease : {engine::Ease::Linear, engine::Ease::InOutSine, engine::Ease::OutSine,
                      engine::Ease::OutExpo}) {
        o->rect.Place({0, 0}, {10, 10}, {50, 50});
        engine::Tween::Move(*o, target, 0.5).SetEase(ease).OnComplete([&done] { ++done; });
        engine::Tween::Scale(*o, {1.7f, 0.3f}, 0.37).SetEase(ease);
        engine::Tween::Fade(*o, 0.0f, 0.2).SetEase(ease);
        engine::Tween::RotateBy(*o, 90.0f, 0.45).SetEase(ease);
        // At 60 frames a second, 29 frames are about 0.483 s, short of the 0.5 s move; the 30th
        // completes it. The other three tweens are shorter and have ended by then.
        t.Frames(29);
        EXPECT_NE(o->WorldPosition(), target);
        t.Frame();
        EXPECT_EQ(o->WorldPosition(), target);
        EXPECT_EQ(o->rect.localScale, (Vec2{1.7f, 0.3f}));
        EXPECT_EQ(o->alpha, 0.0f);
        // Puts back what the tweens changed, so that each easing starts from the same state. Place
        // resets the position at the top of the loop.
        o->rect.rotation = 0.0f;
        o->alpha = 1.0f;
        o->rect.localScale = {1, 1};
    }
    EXPECT_EQ(done, 4);
    EXPECT_EQ(t.rt().tweener().Count(), 0u);
}

TEST(TweenTest, AnimationOfADestroyedObjectIsDroppedWithoutItsCallback) {
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("piece");
    bool called = false;
    engine::Tween::Move(*o, {500, 500}, 0.5).OnComplete([&called] { called = true; });
    t.Frames(5);
    t.rt().Destroy(o);
    // Together with the 5 frames before, this is 0.75 s, well past the 0.5 s at which the callback
    // would have been due.
    t.Frames(40);
    EXPECT_FALSE(called);
    EXPECT_EQ(t.rt().tweener().Count(), 0u);
}

TEST(TweenTest, EasingCurvesStartAtZeroAndEndAtOne) {
    for (auto ease : {engine::Ease::Linear, engine::Ease::InOutSine, engine::Ease::OutSine,
                      engine::Ease::OutExpo}) {
        EXPECT_FLOAT_EQ(engine::Evaluate(ease, 0.0f), 0.0f);
        // The textbook exponential curve 1 - 2^(-10t) reaches only about 0.999 at t = 1, so
        // landing on 1 is worth checking for every curve.
        EXPECT_FLOAT_EQ(engine::Evaluate(ease, 1.0f), 1.0f);
        EXPECT_GT(engine::Evaluate(ease, 0.5f), 0.0f);
        EXPECT_LT(engine::Evaluate(ease, 0.5f), 1.0f);
    }
}

TEST(AnimatorTest, TriggersAreRecordedAndRunTheirEffect) {
    TestRuntime t;
    GameObject* o = t.rt().CreateObject("Marker");
    auto& animator = o->AddComponent<engine::Animator>();
    animator.OnTrigger("Rotate", engine::Effects::Spin(90.0f));
    animator.OnTrigger("Stop", engine::Effects::StopSpin());
    animator.SetTrigger("Rotate");
    t.Advance(0.5);
    EXPECT_GT(o->rect.rotation, 0.0f);
    animator.SetTrigger("Stop");
    animator.SetTrigger("Unknown");  // recorded even without an effect
    // No frame has passed since the Stop trigger, so the effect must act inside SetTrigger and
    // return the angle to zero.
    EXPECT_EQ(o->rect.rotation, 0.0f);
    // Taking the triggers also empties the record, which is why the second call below finds
    // nothing.
    auto triggers = t.rt().TakeTriggers();
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_EQ(triggers[0], (std::pair<std::string, std::string>{"Marker", "Rotate"}));
    EXPECT_TRUE(t.rt().TakeTriggers().empty());
}

}  // namespace

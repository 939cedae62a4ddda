/*
 * Puts calls to an audio backend while its device is still being opened, then checks what carries
 * over once it is. Each test holds the opener on a promise, so it decides when the opening ends.
 * The opened backend is taken over through the main-thread queue, so a test has to release the
 * promise and then drain the queue before it can see the result. That queue is shared by the whole
 * process, so the fixture clears it before and after each test.
 */
#include "engine/audio/LateAudioBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/MainThreadQueue.h"

namespace {

using namespace engine;

// An opener that waits until the test lets it finish, handing over a recording backend.
struct HeldOpener {
    std::promise<void> release;
    // Initialised from release, so release has to stay declared above it.
    std::shared_future<void> released = release.get_future().share();
    SilentAudioBackend* opened = nullptr;
    bool fail = false;

    LateAudioBackend::Opener Opener() {
        // The lambda keeps a pointer to this object, so a HeldOpener must be declared before the
        // backend that uses it and so outlive it.
        return [this](std::string& error) -> std::unique_ptr<AudioBackend> {
            released.wait();
            if (fail) {
                error = "no device";
                return nullptr;
            }
            auto backend = std::make_unique<SilentAudioBackend>();
            opened = backend.get();
            return backend;
        };
    }
};

// Drains the main-thread queue until the backend has taken the opened one over (bounded).
bool DrainUntilOpen(const LateAudioBackend& audio) {
    // The sleeps alone allow about two seconds, after which a failed opening ends the test instead
    // of hanging it.
    for (int i = 0; i < 2000 && !audio.open(); ++i) {
        MainThreadQueue::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return audio.open();
}

class LateAudioBackendTest : public ::testing::Test {
  protected:
    void SetUp() override { MainThreadQueue::Clear(); }
    void TearDown() override { MainThreadQueue::Clear(); }
};

TEST_F(LateAudioBackendTest, MusicAskedForBeforeTheDeviceIsOpenStartsOnceItIs) {
    HeldOpener opener;
    LateAudioBackend audio(opener.Opener());
    const AudioClip music{"BgMusic", {}}, click{"Click", {}}, stopped{"Other", {}};
    const int voice = audio.Play(music, 0.5f, true);
    EXPECT_NE(voice, 0);
    EXPECT_TRUE(audio.IsPlaying(voice));
    EXPECT_EQ(audio.Play(click, 1.0f, false), 0) << "a one-shot before the device is not heard";
    audio.SetVolume(voice, 0.25f);
    audio.Stop(audio.Play(stopped, 1.0f, true));

    opener.release.set_value();
    ASSERT_TRUE(DrainUntilOpen(audio));
    ASSERT_NE(opener.opened, nullptr);
    ASSERT_EQ(opener.opened->played().size(), 1u) << "only the loop still wanted starts";
    EXPECT_EQ(opener.opened->played()[0].clip, "BgMusic");
    EXPECT_FLOAT_EQ(opener.opened->played()[0].volume, 0.25f);
    EXPECT_TRUE(audio.IsPlaying(voice));
    audio.Stop(voice);
    EXPECT_FALSE(audio.IsPlaying(voice));

    // Once open, everything goes straight through.
    const int shot = audio.Play(click, 1.0f, false);
    EXPECT_NE(shot, 0);
    EXPECT_EQ(opener.opened->played().back().clip, "Click");
}

TEST_F(LateAudioBackendTest, WithoutADevicePlaysSilently) {
    HeldOpener opener;
    opener.fail = true;
    LateAudioBackend audio(opener.Opener());
    const int voice = audio.Play({"BgMusic", {}}, 1.0f, true);
    opener.release.set_value();
    ASSERT_TRUE(DrainUntilOpen(audio));
    EXPECT_TRUE(audio.IsPlaying(voice)) << "the silent backend keeps the loop going";
}

TEST_F(LateAudioBackendTest, GoneBeforeTheDeviceOpensIsSafe) {
    HeldOpener opener;
    auto audio = std::make_unique<LateAudioBackend>(opener.Opener());
    audio->Play({"BgMusic", {}}, 1.0f, true);
    // The release needs its own thread: reset() blocks this one, and the opener it waits for
    // cannot return before the promise is set.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        opener.release.set_value();
    });
    audio.reset();  // waits for the opening thread
    release.join();
    // The one action is the hand-over, queued although nobody drained while the backend lived.
    EXPECT_EQ(MainThreadQueue::Pending(), 1u);
    MainThreadQueue::Drain();  // the taking over finds its owner gone and does nothing
}

}  // namespace

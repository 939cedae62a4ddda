/*
 * Plays generated silent files through the SDL_mixer backend and checks both its answers and the
 * mixer's own volumes. Play returns a number for the sound, or 0 on failure, and that number is
 * later passed to IsPlaying, SetVolume and Stop. Clips played without looping overlap on mixer
 * channels, while looping ones share the single music stream. Numbers of sounds that have ended
 * are used again on purpose, to show that they no longer reach anything.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "RenderTestSupport.h"
#include "TestRuntime.h"
#include "engine/audio/MixerAudioBackend.h"

namespace {

using namespace engine;
using testing_support::TempDir;

// A mono 16-bit WAV of silence.
std::string SilentWav(double seconds) {
    const uint32_t rate = 8000;
    // Two bytes per sample: 20 seconds give 160000 samples and 320000 bytes.
    const uint32_t bytes = static_cast<uint32_t>(seconds * rate) * 2;
    std::string wav;
    // Writes the lowest byte first, as WAV requires: put(16, 2) appends 0x10 and then 0x00.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    // The RIFF size counts what follows this field, 36 bytes of headers plus the samples: 320036
    // for 20 seconds.
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(bytes, 4);
    wav.append(bytes, '\0');
    return wav;
}

// SDL's dummy audio driver: a device that plays nothing, in real time.
class MixerAudioBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The drivers must be chosen before Open, which opens the audio device.
        testing_support::UseDummySdlDrivers();
        std::string error;
        backend_ = MixerAudioBackend::Open(error);
        ASSERT_NE(backend_, nullptr) << error;
        // Twenty seconds is long enough that no clip ends by itself while a test is still asking
        // whether it plays.
        effect_ = {"Click", dir_.Write("Click.wav", SilentWav(20))};
        music_ = {"BgMusic", dir_.Write("BgMusic.wav", SilentWav(20))};
        other_music_ = {"Other", dir_.Write("Other.wav", SilentWav(20))};
    }

    // Members are destroyed in reverse order, so the backend goes before the clip files and the
    // log capture.
    testing_support::LogCapture log_;
    TempDir dir_;
    std::unique_ptr<MixerAudioBackend> backend_;
    AudioClip effect_, music_, other_music_;
};

TEST_F(MixerAudioBackendTest, EffectsOverlapEachAtItsVolumeAndStopAlone) {
    const int first = backend_->Play(effect_, 0.5f, false);
    const int second = backend_->Play(effect_, 1.0f, false);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(backend_->IsPlaying(first));
    EXPECT_TRUE(backend_->IsPlaying(second));
    // A volume of -1 only reads the current one. Half of SDL_mixer's maximum of 128 is 64.
    EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME / 2);
    EXPECT_EQ(Mix_Volume(1, -1), MIX_MAX_VOLUME);

    backend_->Stop(first);
    EXPECT_FALSE(backend_->IsPlaying(first));
    EXPECT_TRUE(backend_->IsPlaying(second));
    const int third = backend_->Play(effect_, 1.0f, false);  // takes the freed channel
    backend_->Stop(first);
    backend_->SetVolume(first, 0.0f);
    EXPECT_TRUE(backend_->IsPlaying(third)) << "an old voice never touches its channel's new one";
    // The third sound now has channel 0; had the call with the old number reached it, this would
    // read 0.
    EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME);
}

TEST_F(MixerAudioBackendTest, OneMusicLoopsAtATimeWithItsVolume) {
    const int first = backend_->Play(music_, 0.8f, true);
    ASSERT_NE(first, 0);
    EXPECT_TRUE(backend_->IsPlaying(first));
    backend_->SetVolume(first, 0.0f);  // how a muted source keeps its music going
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    EXPECT_TRUE(backend_->IsPlaying(first));

    const int second = backend_->Play(other_music_, 1.0f, true);
    EXPECT_FALSE(backend_->IsPlaying(first)) << "the new music replaces the old";
    EXPECT_TRUE(backend_->IsPlaying(second));
    backend_->Stop(first);
    EXPECT_TRUE(backend_->IsPlaying(second));
    backend_->Stop(second);
    EXPECT_FALSE(backend_->IsPlaying(second));
}

TEST_F(MixerAudioBackendTest, ASoundThatCannotBeLoadedIsLoggedOnceAndPlaysNothing) {
    // One clip has no path, one has a file that cannot be decoded, and one names a file that does
    // not exist.
    const AudioClip cases[] = {
        {"NoFile", {}},
        {"Broken", dir_.Write("Broken.ogg", "not a sound")},
        {"Gone", dir_.path() / "Gone.wav"},
    };
    for (const AudioClip& clip : cases) {
        // Tried as an effect, as music and as an effect again; together the three attempts may log
        // only one error.
        for (bool loop : {false, true, false}) {
            EXPECT_EQ(backend_->Play(clip, 1.0f, loop), 0) << clip.name;
        }
        int errors = 0;
        // The captured lines pile up over all clips, so only errors naming this clip are counted.
        for (const auto& [level, text] : log_.lines())
            errors += level == LogLevel::Error && text.find(clip.name) != std::string::npos;
        EXPECT_EQ(errors, 1) << clip.name;
    }
    // Callers may pass on the 0 of a failed Play: it counts as not playing, and stopping it does
    // nothing.
    EXPECT_FALSE(backend_->IsPlaying(0));
    backend_->Stop(0);
}

}  // namespace

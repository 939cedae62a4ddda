#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"

struct Mix_Chunk;
struct _Mix_Music;

namespace engine {

// Sound through SDL2_mixer. A looping clip is music: one at a time on the music stream, a new one
// replacing the old. One-shots overlap on mixer channels, each with its own volume. Sounds are
// loaded once per file; a file that cannot be loaded is logged once and plays nothing.
class MixerAudioBackend final : public AudioBackend {
  public:
    // Opens the audio device. nullptr with `error` set when there is none.
    static std::unique_ptr<MixerAudioBackend> Open(std::string& error);
    ~MixerAudioBackend() override;
    MixerAudioBackend(const MixerAudioBackend&) = delete;
    MixerAudioBackend& operator=(const MixerAudioBackend&) = delete;

    int Play(const AudioClip& clip, float volume, bool loop) override;
    void Stop(int voice) override;
    void SetVolume(int voice, float volume) override;
    bool IsPlaying(int voice) const override;

    // Loads a clip ahead of its first use, as music or as an effect; false if it cannot be.
    bool Preload(const AudioClip& clip, bool music);

  private:
    MixerAudioBackend() = default;
    Mix_Chunk* Chunk(const AudioClip& clip);
    _Mix_Music* Music(const AudioClip& clip);
    // Logs the first failure for a file; later ones stay quiet.
    void LogFailure(const AudioClip& clip, const std::string& why);
    int FreeChannel();
    int ChannelOf(int voice) const;

    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<std::string, _Mix_Music*> music_;
    std::set<std::string> failed_;
    std::vector<int> channel_voice_;  // the voice on each mixer channel, 0 when none
    int music_voice_ = 0;
    int next_voice_ = 0;
};

}  // namespace engine

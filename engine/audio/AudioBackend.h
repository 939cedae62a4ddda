#pragma once

#include <string>
#include <vector>

#include "engine/scene/Resources.h"

namespace engine {

// Where sounds go. Voices are numbered by the backend; 0 means nothing is playing.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual int Play(const AudioClip& clip, float volume, bool loop) = 0;
    virtual void Stop(int voice) = 0;
    virtual void SetVolume(int voice, float volume) = 0;
    virtual bool IsPlaying(int voice) const = 0;
};

// No device: remembers what was played. Looping voices play until stopped, one-shots end at once.
class SilentAudioBackend final : public AudioBackend {
  public:
    int Play(const AudioClip& clip, float volume, bool loop) override;
    void Stop(int voice) override;
    void SetVolume(int voice, float volume) override;
    bool IsPlaying(int voice) const override;

    struct Played {
        std::string clip;
        float volume;
        bool loop;
    };
    const std::vector<Played>& played() const { return played_; }

  private:
    std::vector<Played> played_;
    std::vector<int> looping_;
    int next_voice_ = 0;
};

}  // namespace engine

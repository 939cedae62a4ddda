#pragma once

#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/Resources.h"

namespace engine {

class AudioBackend;

// A channel: one clip of its own (Play), plus overlapping one-shots (PlayOneShot). A muted
// source plays nothing and records nothing.
class AudioSource : public Component {
    DK_COMPONENT(AudioSource)
  public:
    std::shared_ptr<const AudioClip> clip;
    bool loop = false;
    bool playOnAwake = false;

    void Awake() override;
    void OnDestroy() override;
    nlohmann::json Inspect() const override;

    void Play();
    void Stop();
    void PlayOneShot(const std::shared_ptr<const AudioClip>& one_shot, float volume_scale = 1.0f);
    bool isPlaying() const;

    float volume() const { return volume_; }
    void SetVolume(float volume);
    bool mute() const { return mute_; }
    void SetMute(bool mute);

  private:
    // The backend the runtime attached to the tree; none: the source plays silently.
    AudioBackend* Output() const;
    void ApplyVolume();

    float volume_ = 1.0f;
    bool mute_ = false;
    int voice_ = 0;
};

}  // namespace engine

#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/audio/AudioBackend.h"
#include "engine/scene/Runtime.h"

namespace engine {

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::OnDestroy() {
    Stop();
}

void AudioSource::Play() {
    Stop();
    if (!clip || mute_) return;
    voice_ = runtime().audio().Play(*clip, volume_, loop);
    runtime().RecordCue(clip->name);
}

void AudioSource::Stop() {
    if (voice_ != 0) runtime().audio().Stop(voice_);
    voice_ = 0;
}

void AudioSource::PlayOneShot(const std::shared_ptr<const AudioClip>& one_shot,
                              float volume_scale) {
    if (!one_shot || mute_) return;
    runtime().audio().Play(*one_shot, std::clamp(volume_ * volume_scale, 0.0f, 1.0f), false);
    runtime().RecordCue(one_shot->name);
}

bool AudioSource::isPlaying() const {
    return voice_ != 0 && runtime().audio().IsPlaying(voice_);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (voice_ != 0) runtime().audio().SetVolume(voice_, mute_ ? 0.0f : volume_);
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    // Muting keeps the looping voice going silently, so unmuting resumes the music.
    if (voice_ != 0) runtime().audio().SetVolume(voice_, mute_ ? 0.0f : volume_);
}

nlohmann::json AudioSource::Inspect() const {
    return {{"clip", clip ? clip->name : ""},
            {"volume", volume_},
            {"mute", mute_},
            {"loop", loop},
            {"isPlaying", isPlaying()}};
}

}  // namespace engine

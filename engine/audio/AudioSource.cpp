/*
 * Ties a component to at most one backend voice. Play starts the clip and keeps the returned id in
 * voice_, where 0 means none, and Stop, SetVolume and SetMute act through that id. The backend is
 * looked up again on each call, so without one the settings still change and cues are still
 * recorded.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/audio/AudioBackend.h"
#include "engine/scene/SceneTree.h"

namespace engine {

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::OnDestroy() {
    Stop();
}

AudioBackend* AudioSource::Output() const {
    return tree().FindService<AudioBackend>();
}

void AudioSource::Play() {
    Stop();
    // Stop has already run, so calling Play on a muted source ends the old voice and leaves
    // nothing for unmuting to resume.
    if (!clip || mute_) return;
    if (AudioBackend* output = Output()) voice_ = output->Play(*clip, volume_, loop);
    tree().RecordCue(clip->name);
}

void AudioSource::Stop() {
    AudioBackend* output = Output();
    if (voice_ != 0 && output) output->Stop(voice_);
    voice_ = 0;
}

void AudioSource::PlayOneShot(const std::shared_ptr<const AudioClip>& one_shot,
                              float volume_scale) {
    if (!one_shot || mute_) return;
    if (AudioBackend* output = Output()) {
        // The id is dropped, so Stop and SetVolume never reach a one-shot. Volume 0.8 with scale 2
        // gives 1.6, clamped to 1.
        output->Play(*one_shot, std::clamp(volume_ * volume_scale, 0.0f, 1.0f), false);
    }
    tree().RecordCue(one_shot->name);
}

bool AudioSource::isPlaying() const {
    const AudioBackend* output = Output();
    return voice_ != 0 && output && output->IsPlaying(voice_);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    ApplyVolume();
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    // Muting keeps the looping voice going silently, so unmuting resumes the music.
    ApplyVolume();
}

void AudioSource::ApplyVolume() {
    AudioBackend* output = Output();
    if (voice_ != 0 && output) output->SetVolume(voice_, mute_ ? 0.0f : volume_);
}

nlohmann::json AudioSource::Inspect() const {
    return {{"clip", clip ? clip->name : ""},
            {"volume", volume_},
            {"mute", mute_},
            {"loop", loop},
            {"isPlaying", isPlaying()}};
}

}  // namespace engine

/*
 * Stands in for a sound device by logging each Play call and tracking which looping voices have
 * not been stopped.
 */
#include "engine/audio/AudioBackend.h"

#include <algorithm>

namespace engine {

int SilentAudioBackend::Play(const AudioClip& clip, float volume, bool loop) {
    played_.push_back({clip.name, volume, loop});
    // Incremented first, so voices start at 1 and 0 stays free.
    const int voice = ++next_voice_;
    if (loop) looping_.push_back(voice);
    return voice;
}

void SilentAudioBackend::Stop(int voice) {
    std::erase(looping_, voice);
}

void SilentAudioBackend::SetVolume(int, float) {}

bool SilentAudioBackend::IsPlaying(int voice) const {
    return std::find(looping_.begin(), looping_.end(), voice) != looping_.end();
}

}  // namespace engine

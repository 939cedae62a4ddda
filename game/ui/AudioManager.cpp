/*
 * Plays named music and effects through two audio sources, with one shared instance that outlives
 * scene changes. Missing sources and unknown names are passed over silently.
 */
#include "game/ui/AudioManager.h"

#include "engine/audio/AudioSource.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"

namespace game {

// The first manager to wake keeps the place; a later one destroys its own game object and returns
// before it can replace `Instance`.
void AudioManager::Awake() {
    if (Instance && Instance != this) {
        runtime().Destroy(&gameObject());
        return;
    }
    Instance = this;
    runtime().DontDestroyOnLoad(&gameObject());
}

void AudioManager::Start() {
    PlayMusic("BgMusic");
}

void AudioManager::OnDestroy() {
    // A duplicate that removed itself must not take the live manager's place with it.
    if (Instance == this) Instance = nullptr;
}

// The first match wins. The pointer leads into `sounds`, so it holds only while that vector is
// unchanged.
const Sound* AudioManager::FindSound(const std::vector<Sound>& sounds, const std::string& name) {
    for (const Sound& sound : sounds) {
        if (sound.name == name) return &sound;
    }
    return nullptr;
}

void AudioManager::PlayMusic(const std::string& name) {
    const Sound* sound = FindSound(musicSounds, name);
    // An unknown name returns before the source is touched, so the current music stays.
    if (!sound || !musicSource) return;
    musicSource->clip = sound->clip;
    musicSource->Play();
}

void AudioManager::PlaySfx(const std::string& name) {
    const Sound* sound = FindSound(sfxSounds, name);
    if (!sound || !sfxSource) return;
    sfxSource->PlayOneShot(sound->clip);
}

void AudioManager::ToggleMusic() {
    if (musicSource) musicSource->SetMute(!musicSource->mute());
}

void AudioManager::ToggleSFX() {
    if (sfxSource) sfxSource->SetMute(!sfxSource->mute());
}

void AudioManager::SetMusicOn(bool isOn) {
    // The source stores mute, the opposite of `isOn`.
    if (musicSource) musicSource->SetMute(!isOn);
}

void AudioManager::SetSFXOn(bool isOn) {
    if (sfxSource) sfxSource->SetMute(!isOn);
}

void AudioManager::MusicVolume(float volume) {
    if (musicSource) musicSource->SetVolume(volume);
}

void AudioManager::SFXVolume(float volume) {
    if (sfxSource) sfxSource->SetVolume(volume);
}

// Does nothing while no manager exists, so callers need not check.
void AudioManager::Play(const std::string& name) {
    if (Instance) Instance->PlaySfx(name);
}

}  // namespace game

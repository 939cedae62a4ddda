#pragma once

#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "game/ui/Sound.h"

namespace engine {
class AudioSource;
}

namespace game {

// The one audio manager of the run: a music channel and an effects channel playing cues by name.
// It survives scene changes; a second manager removes itself at once.
class AudioManager : public engine::Component {
    DK_COMPONENT(AudioManager)
  public:
    // The live manager, or nullptr before the first one wakes and after it is destroyed.
    static inline AudioManager* Instance = nullptr;

    std::vector<Sound> musicSounds;
    std::vector<Sound> sfxSounds;
    engine::AudioSource* musicSource = nullptr;
    engine::AudioSource* sfxSource = nullptr;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Replaces what the music channel plays; an unknown name does nothing.
    void PlayMusic(const std::string& name);
    // Plays a cue once over whatever sounds already; an unknown name does nothing.
    void PlaySfx(const std::string& name);
    void ToggleMusic();
    void ToggleSFX();
    void SetMusicOn(bool isOn);
    void SetSFXOn(bool isOn);
    void MusicVolume(float volume);
    void SFXVolume(float volume);

    // PlaySfx on the live manager; nothing when there is none.
    static void Play(const std::string& name);

  private:
    static const Sound* FindSound(const std::vector<Sound>& sounds, const std::string& name);
};

}  // namespace game

/*
 * Builds the audio manager object with two child sources, one looping for music and one for
 * effects, and fills its two sound lists from the cue names. The build scope holds back waking
 * until the function returns, so the manager never wakes half filled.
 */
#include "game/scenes/AudioSetup.h"

#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
// Each name serves twice, as the key in the manager's list and as the clip to load, so the two
// must match.
constexpr const char* kMusicCues[] = {"BgMusic"};
constexpr const char* kSfxCues[] = {"Click",       "GoatMove",   "TigerMove", "GoatEaten",
                                    "WinnerSound", "LoserSound", "StarSound", "EmojiSound",
                                    "IncomingMsg", "Refused",    "LowTime"};
}  // namespace

engine::GameObject* CreateAudioManager(engine::Runtime& runtime) {
    // Wake the manager only once its channels and catalogues are in place.
    engine::Runtime::BuildScope scope(runtime);
    engine::GameObject* object = runtime.CreateObject("AudioManager");
    auto& manager = object->AddComponent<AudioManager>();

    auto& music = object->CreateChild("MusicSource")->AddComponent<engine::AudioSource>();
    // Only music loops; an effect plays once.
    music.loop = true;
    music.SetVolume(1.0f);
    music.SetMute(false);
    auto& sfx = object->CreateChild("SfxSource")->AddComponent<engine::AudioSource>();
    sfx.SetVolume(1.0f);
    sfx.SetMute(false);
    manager.musicSource = &music;
    manager.sfxSource = &sfx;

    for (const char* cue : kMusicCues)
        manager.musicSounds.push_back({cue, runtime.resources().LoadClip(cue)});
    for (const char* cue : kSfxCues)
        manager.sfxSounds.push_back({cue, runtime.resources().LoadClip(cue)});
    return object;
}

}  // namespace game

#pragma once

namespace engine {
class GameObject;
class Runtime;
}  // namespace engine

namespace game {

// Builds the audio manager with its music and effects channels and the full cue catalogue.
// The manager keeps itself across scene changes; a second one removes itself.
engine::GameObject* CreateAudioManager(engine::Runtime& runtime);

}  // namespace game

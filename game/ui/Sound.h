#pragma once

#include <memory>
#include <string>

#include "engine/scene/Resources.h"

namespace game {

// One entry of the audio manager's catalogues: a cue name and the clip it plays.
struct Sound {
    std::string name;
    std::shared_ptr<const engine::AudioClip> clip;
};

}  // namespace game

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {
class Runtime;
}

namespace game {

// Registers every screen and dialog template of the game with the runtime.
void RegisterScenes(engine::Runtime& runtime);

// A two-digit game code, mode then type ("61": offline, goats against the computer): sets
// Dormakel::gameType and gameMode and answers the match scene to load, or nothing for a code
// that names no match (the fields are set all the same) or does not parse.
std::optional<std::string> ApplyGameCode(std::string_view code);

// The screen the app opens on.
inline constexpr const char* kFirstScene = "OpeningScene";

}  // namespace game

#pragma once

namespace engine {
class Runtime;
}

namespace game {

// Registers the scene "LeaderboardScene" and its row template "highscoreEntryTemplate".
void RegisterLeaderboardScene(engine::Runtime& runtime);

}  // namespace game

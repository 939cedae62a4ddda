#pragma once

#include <string>

#include "game/solver/MovementTable.h"

namespace game::solver {

// The game's movement table: the app names the file at start-up, the first user loads it.
// Safe from any thread; a missing or damaged file is logged once and the game goes on without.
void SetGameTablePath(std::string path);
const MovementTable* GameTable();

}  // namespace game::solver

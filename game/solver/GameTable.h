#pragma once

#include <string>

#include "game/solver/MovementTable.h"
#include "game/solver/PlacementTable.h"

namespace game::solver {

// The game's movement table: the app names the file at start-up, the first user loads it.
// Safe from any thread; a missing or damaged file is logged once and the game goes on without.
void SetGameTablePath(std::string path);
const MovementTable* GameTable();
// The placement levels found beside the movement table's file (none are shipped: the whole
// table is built by `dormakel-solve --placement`), loaded on first use like it; null when none.
const PlacementTable* GamePlacementTable();
Tables GameTables();

}  // namespace game::solver

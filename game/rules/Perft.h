#pragma once

#include <cstdint>
#include <vector>

#include "game/rules/VirtualBoard.h"

namespace game {

// Move sequences of exactly 1..maxDepth plies from `board` (a finished game has no moves), one
// count per depth: proves the move generation and move play of the search board.
std::vector<uint64_t> Perft(const VirtualBoard& board, int maxDepth);
// From the start position: goats to move, 20 in hand.
std::vector<uint64_t> Perft(int maxDepth);

}  // namespace game

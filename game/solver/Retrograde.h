#pragma once

#include <cstdint>
#include <vector>

namespace game::solver {

// Values as stored per slot of the movement index.
enum class Outcome : uint8_t { Draw = 0, Tigers = 1, Goats = 2, Unused = 3 };

struct MovementSolution {
    std::vector<uint8_t> outcome;  // Outcome per slot
    std::vector<uint8_t> plies;    // plies to the end with best play; 0 for draws
    uint64_t classes = 0;
    uint64_t positions = 0;
    int longest = 0;
};

// Solves the movement phase backwards from its ends, captures first (more captured first).
// `threads` 0 means one per core.
MovementSolution SolveMovement(int threads);

}  // namespace game::solver

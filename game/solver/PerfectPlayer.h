#pragma once

#include <cstdint>

#include "game/rules/Move.h"
#include "game/rules/VirtualBoard.h"
#include "game/solver/PositionAnalyser.h"

namespace game::solver {

// How long the perfect player may think about one move.
inline constexpr double kPerfectMoveSeconds = 0.2;

struct PerfectChoice {
    Move move = Move::None();
    Verdict value;  // the position's value before the move, as far as it is known
};

// The perfect player's move for the side to move: never gives up a known result, wins as fast
// and loses as slowly as it can, and among equal moves leaves the opponent the most replies
// that throw their result away. Where the value is not known in time it plays the strongest
// search it can afford instead. Ties go by `seed`. No move (None) once the game is over.
PerfectChoice ChoosePerfectMove(const MaskBoard& board, Tables tables, double seconds,
                                uint64_t seed);
// The same for a search board: the computer opponent's entry, run on its search thread.
Move PerfectMove(const VirtualBoard& board, int turn, uint64_t seed);

}  // namespace game::solver

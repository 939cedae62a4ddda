#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/solver/PositionAnalyser.h"

namespace game::solver {

// One move of a finished match judged against the solved game, for the side that made it.
struct ReviewedMove {
    int ply = 0;
    int side = Dormakel::GOAT;
    Move move;
    std::string text;    // "G@c3", "Gc3-c4", "Ta1-b1", "Ta1xc1"
    Verdict before;      // the position's value before the move
    Verdict after;       // and after it
    std::string change;  // "kept", "won", "thrown away" or "unknown"
    std::string detail;  // "win → draw" where thrown away
    std::string best;    // a move that kept the value, where this one threw it away
};

// The readable name of a move: columns a..e, rows 1..5 from spot 0.
std::string MoveNotation(const Move& move, int side);
std::string SpotName(int spot);

// Judges every move from the start; each position gets `secondsEach` of search at most, and a
// value not found in that time stays unknown.
std::vector<ReviewedMove> ReviewMatch(const std::vector<Move>& moves, Tables tables,
                                      double secondsEach);

nlohmann::json ReviewJson(const ReviewedMove& move);

}  // namespace game::solver

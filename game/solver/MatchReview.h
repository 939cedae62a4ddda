#pragma once

#include <cstdint>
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
    Move bestMove = Move::None();
};

// The start of every match: the tigers on the corners, the goats to place all twenty.
MaskBoard StartBoard();

// The readable name of a move: columns a..e, rows 1..5 from spot 0.
std::string MoveNotation(const Move& move, int side);
std::string SpotName(int spot);

// Judges every move from the start; each position gets `secondsEach` of search and `nodesEach`
// nodes at most, and a value not found in them stays unknown. The node bound gives the same
// review on any machine as long as the time is not what ran out.
std::vector<ReviewedMove> ReviewMatch(const std::vector<Move>& moves, Tables tables,
                                      double secondsEach, uint64_t nodesEach = UINT64_MAX);

// Fills in what `move` does not know from an analysis of the position before it (`board`), and
// judges it again.
void CompleteReview(ReviewedMove& move, const MaskBoard& board, const Analysis& analysis);

nlohmann::json ReviewJson(const ReviewedMove& move);

}  // namespace game::solver

#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "game/solver/PositionAnalyser.h"

namespace game::solver {

// A position reached by random play from the start with `goatsPlaced` goats on the way in and
// the goats to move; nullopt when that game ended first.
inline std::optional<MaskBoard> RandomPlacement(uint64_t seed, int goatsPlaced) {
    std::mt19937_64 rng(seed);
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    b.side = Dormakel::GOAT;
    while (Dormakel::GOAT_COUNT - b.goatsInHand < goatsPlaced || b.side != Dormakel::GOAT) {
        const std::vector<Move> moves = LegalMoves(b);
        if (moves.empty()) return std::nullopt;
        b = Play(b, moves[std::uniform_int_distribution<size_t>(0, moves.size() - 1)(rng)]);
    }
    if (LegalMoves(b).empty()) return std::nullopt;
    return b;
}

}  // namespace game::solver

#pragma once

#include <algorithm>
#include <array>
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

// Any position with `goatsInHand` goats still to place: tigers, goats and 0..4 captures drawn at
// random, `side` to move; nullopt when it is already over.
inline std::optional<MaskBoard> RandomPosition(std::mt19937_64& rng, int goatsInHand, int side) {
    MaskBoard b;
    b.goatsInHand = goatsInHand;
    b.side = side;
    const int placed = Dormakel::GOAT_COUNT - goatsInHand;
    const int killed = static_cast<int>(rng() % (std::min(placed, 4) + 1));
    std::array<int, Dormakel::SPOT_COUNT> spots{};
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s)
        spots[s] = s;
    std::shuffle(spots.begin(), spots.end(), rng);
    for (int i = 0; i < Dormakel::TIGER_COUNT; ++i)
        b.tigers |= 1u << spots[i];
    for (int i = 0; i < placed - killed; ++i)
        b.goats |= 1u << spots[Dormakel::TIGER_COUNT + i];
    if (LegalMoves(b).empty()) return std::nullopt;
    return b;
}

}  // namespace game::solver

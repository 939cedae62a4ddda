#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "game/rules/Dormakel.h"
#include "game/rules/VirtualBoard.h"

namespace game::solver {

// A position as spot masks (bit s = spot s), the form every table lookup and search node uses.
struct MaskBoard {
    uint32_t tigers = 0;
    uint32_t goats = 0;
    int side = Dormakel::GOAT;  // the side to move
    int goatsInHand = 0;

    friend constexpr bool operator==(const MaskBoard&, const MaskBoard&) = default;
};

constexpr uint32_t kAllSpots = (1u << Dormakel::SPOT_COUNT) - 1;

// The step and jump rows of the rules core as masks, built from its tables at compile time.
struct MaskTables {
    std::array<uint32_t, Dormakel::SPOT_COUNT> steps{};
    std::array<uint32_t, Dormakel::SPOT_COUNT> jumps{};

    constexpr MaskTables() {
        for (int f = 0; f < Dormakel::SPOT_COUNT; ++f) {
            for (int t : Dormakel::VALID_MOVE_MAP[f])
                steps[f] |= 1u << t;
            for (int t : Dormakel::VALID_JUMP_MAP[f])
                jumps[f] |= 1u << t;
        }
    }
};
inline constexpr MaskTables kMasks{};

// The rules core's trapped test (Dormakel::TigerHasMoveAt) on masks: an empty neighbour, or an
// empty landing behind a goat.
inline bool TigerCanMove(int spot, uint32_t tigers, uint32_t goats) {
    const uint32_t empty = kAllSpots & ~tigers & ~goats;
    if (kMasks.steps[spot] & empty) return true;
    for (uint32_t to = kMasks.jumps[spot] & empty; to; to &= to - 1) {
        if (goats >> ((spot + std::countr_zero(to)) / 2) & 1) return true;
    }
    return false;
}

inline bool AllTigersTrapped(uint32_t tigers, uint32_t goats) {
    for (uint32_t rest = tigers; rest; rest &= rest - 1) {
        if (TigerCanMove(std::countr_zero(rest), tigers, goats)) return false;
    }
    return true;
}

// Calls f(from, to, over) for every tiger move; over is -1 for a step.
template <typename F>
inline void ForEachTigerMove(uint32_t tigers, uint32_t goats, F&& f) {
    const uint32_t empty = kAllSpots & ~tigers & ~goats;
    for (uint32_t rest = tigers; rest; rest &= rest - 1) {
        const int from = std::countr_zero(rest);
        for (uint32_t to = kMasks.steps[from] & empty; to; to &= to - 1)
            f(from, std::countr_zero(to), -1);
        for (uint32_t to = kMasks.jumps[from] & empty; to; to &= to - 1) {
            const int land = std::countr_zero(to);
            const int over = (from + land) / 2;
            if (goats & (1u << over)) f(from, land, over);
        }
    }
}

// Calls f(from, to) for every goat step (from -1: a placement).
template <typename F>
inline void ForEachGoatMove(uint32_t tigers, uint32_t goats, int goatsInHand, F&& f) {
    const uint32_t empty = kAllSpots & ~tigers & ~goats;
    if (goatsInHand > 0) {
        for (uint32_t to = empty; to; to &= to - 1)
            f(-1, std::countr_zero(to));
        return;
    }
    for (uint32_t rest = goats; rest; rest &= rest - 1) {
        const int from = std::countr_zero(rest);
        for (uint32_t to = kMasks.steps[from] & empty; to; to &= to - 1)
            f(from, std::countr_zero(to));
    }
}

inline MaskBoard ToMasks(const VirtualBoard& board) {
    MaskBoard out;
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
        const int type = board.GetGottiTypeTypeAt(s);
        if (type == Dormakel::TIGER) out.tigers |= 1u << s;
        if (type == Dormakel::GOAT) out.goats |= 1u << s;
    }
    out.side = board.turn;
    out.goatsInHand = board.goatsInHand;
    return out;
}

// Tigers get the piece indices 0..3 and goats 4.. in spot order.
inline VirtualBoard ToVirtualBoard(const MaskBoard& board) {
    VirtualBoard out;
    int tiger = 0;
    int goat = Dormakel::TIGER_COUNT;
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
        if (board.tigers >> s & 1) out.spotMap[s] = tiger++;
        if (board.goats >> s & 1) out.spotMap[s] = goat++;
    }
    const int onBoard = goat - Dormakel::TIGER_COUNT;
    out.turn = board.side;
    out.goatsInHand = board.goatsInHand;
    out.goatsKilled = Dormakel::GOAT_COUNT - board.goatsInHand - onBoard;
    out.lastBoarded = Dormakel::TIGER_COUNT - 1 + Dormakel::GOAT_COUNT - board.goatsInHand;
    return out;
}

}  // namespace game::solver

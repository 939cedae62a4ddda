/*
 * Checks the move and jump tables while compiling, so an edit that breaks their structure stops
 * the build instead of misleading the move rules. The helpers are constexpr and feed the
 * assertions at the end; nothing here runs in the game.
 */
#include "game/rules/Dormakel.h"

namespace game {
namespace {

constexpr int RowTotal(const std::array<SpotList, Dormakel::SPOT_COUNT>& map) {
    int total = 0;
    for (const SpotList& row : map)
        total += row.size();
    return total;
}

constexpr bool RowsAscending(const std::array<SpotList, Dormakel::SPOT_COUNT>& map) {
    for (const SpotList& row : map) {
        for (int i = 1; i < row.size(); ++i) {
            // Equality fails as well, so a row cannot list a spot twice.
            if (row[i - 1] >= row[i]) return false;
        }
    }
    return true;
}

constexpr bool Symmetric(const std::array<SpotList, Dormakel::SPOT_COUNT>& map) {
    for (int from = 0; from < Dormakel::SPOT_COUNT; ++from) {
        for (int to : map[from]) {
            // The range test comes first because the target is then used as an index.
            if (!Dormakel::IsSpot(to) || !map[to].Contains(from)) return false;
        }
    }
    return true;
}

// Every jump passes over a spot that is one step from both ends, so (f + t) / 2 is exact.
constexpr bool JumpsCrossOneStep() {
    for (int from = 0; from < Dormakel::SPOT_COUNT; ++from) {
        for (int to : Dormakel::VALID_JUMP_MAP[from]) {
            if ((from + to) % 2 != 0) return false;
            // For example, 0 to 12 passes over 6, which is in both move rows.
            const int over = (from + to) / 2;
            if (!Dormakel::VALID_MOVE_MAP[from].Contains(over)) return false;
            if (!Dormakel::VALID_MOVE_MAP[to].Contains(over)) return false;
        }
    }
    return true;
}

// Each link is counted from both ends: 56 steps here, 40 jumps below.
static_assert(RowTotal(Dormakel::VALID_MOVE_MAP) == 112);
static_assert(RowTotal(Dormakel::VALID_JUMP_MAP) == 80);
static_assert(RowsAscending(Dormakel::VALID_MOVE_MAP));
static_assert(RowsAscending(Dormakel::VALID_JUMP_MAP));
static_assert(Symmetric(Dormakel::VALID_MOVE_MAP));
static_assert(Symmetric(Dormakel::VALID_JUMP_MAP));
static_assert(JumpsCrossOneStep());

}  // namespace
}  // namespace game

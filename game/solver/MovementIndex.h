#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/solver/BoardMasks.h"

namespace game::solver {

// The eight symmetries of the board (rotations and reflections) as spot permutations.
class Symmetry {
  public:
    static constexpr int kCount = 8;
    static int Spot(int g, int spot);
    static uint32_t Apply(int g, uint32_t mask);
};

// Numbers the movement phase (all goats placed, 0..4 captured, either side to move) up to the
// board's symmetries. A slot is (captured k, tiger class, empty spots among the 21 the tigers
// leave, side); slots whose tiger class is symmetric and whose empties are not the least image
// under that class's symmetries are left unused, so a class has exactly one slot.
class MovementIndex {
  public:
    static constexpr int kMaxCaptured = 4;

    static const MovementIndex& Get();

    struct Canon {
        uint64_t slot = 0;
        int stabilizer = 1;  // how many symmetries map the position onto itself
    };

    uint64_t SlotCount() const { return levelBegin_[kMaxCaptured + 1]; }
    uint64_t LevelBegin(int captured) const { return levelBegin_[captured]; }
    uint64_t LevelEnd(int captured) const { return levelBegin_[captured + 1]; }
    int TigerClassCount() const { return static_cast<int>(classes_.size()); }
    // Symmetries that map tiger class c's own set onto itself.
    int TigerClassStabilizer(int c) const { return classes_[c].stabilizer; }

    // The board must hold 4 tigers and 20 - k goats with 0 <= k <= 4 (no goats in hand).
    Canon Canonical(uint32_t tigers, uint32_t goats, int side) const;
    static bool InRange(uint32_t tigers, uint32_t goats);
    MaskBoard Decode(uint64_t slot) const;
    // False for the unused slots.
    bool IsCanonicalSlot(uint64_t slot) const;

    // The tiger classes as frames for other numberings: a symmetry that maps a tiger set onto
    // its class's own set, and the class's 21 free spots numbered 0..20 in spot order.
    struct Frame {
        int tigerClass = 0;
        int symmetry = 0;
    };
    Frame FrameOf(uint32_t tigers) const;
    uint32_t ClassTigers(int c) const { return classes_[c].tigers; }
    // Between spots (free in class c) and their place numbers, as masks.
    uint32_t FreeSpots(int c, uint32_t places) const;
    uint32_t FreePlaces(int c, uint32_t spots) const;

  private:
    MovementIndex();

    struct TigerClass {
        uint32_t tigers = 0;
        uint8_t stabilizer = 1;
        std::array<int8_t, Dormakel::SPOT_COUNT> rankOf{};  // spot -> index among the free 21
        std::array<int8_t, 21> spotOf{};
    };
    struct TigerSet {
        uint16_t tigerClass = 0;
        uint8_t toClass = 0;  // bit g: symmetry g maps this set onto its class's set
    };

    uint32_t EmptyRank(const TigerClass& c, uint32_t empty) const;

    std::vector<TigerClass> classes_;
    std::vector<TigerSet> sets_;  // by rank of the 4-spot tiger set
    std::array<uint64_t, kMaxCaptured + 2> levelBegin_{};
    std::array<uint32_t, kMaxCaptured + 1> emptyCombos_{};
};

}  // namespace game::solver

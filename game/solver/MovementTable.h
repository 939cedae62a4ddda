#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/solver/BoardMasks.h"
#include "game/solver/Retrograde.h"

namespace game::solver {

struct TableValue {
    Outcome outcome = Outcome::Draw;
    int plies = 0;  // to the end with best play; 0 for a draw
};

// The solved movement phase as shipped: a header, then one zstd frame holding two bits of
// outcome and one byte of plies per slot of the movement index.
class MovementTable {
  public:
    static constexpr const char* kFileName = "movement.dtb";

    // Changes whenever the step or jump rows (or the file layout) change; names cached tables.
    static uint64_t RulesHash();

    explicit MovementTable(MovementSolution solution);
    static std::optional<MovementTable> Load(const std::string& path, std::string& error);
    bool Save(const std::string& path, std::string& error) const;

    // The board must be in the movement phase (MovementIndex::InRange).
    TableValue Lookup(const MaskBoard& board) const;
    TableValue AtSlot(uint64_t slot) const;

    uint64_t Classes() const { return classes_; }
    uint64_t Positions() const { return positions_; }
    int Longest() const { return longest_; }
    uint64_t Slots() const { return plies_.size(); }

  private:
    MovementTable() = default;

    std::vector<uint8_t> outcome_;  // four slots a byte
    std::vector<uint8_t> plies_;
    uint64_t classes_ = 0;
    uint64_t positions_ = 0;
    int longest_ = 0;
};

}  // namespace game::solver

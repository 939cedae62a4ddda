#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/solver/BoardMasks.h"
#include "game/solver/MovementTable.h"

namespace game::solver {

// The values of the placement positions with the goats to move and `goatsInHand` goats (1..20)
// still to place. Slots: for each count of goats captured (0..4), each tiger class, every set
// of the goats on the board among the class's 21 free spots, by colex rank, the position seen
// through a symmetry that takes its tigers onto their class's set. Two bits a slot (Outcome).
class PlacementLevel {
  public:
    static constexpr int kMaxCaptured = 4;

    explicit PlacementLevel(int goatsInHand);  // every slot a draw

    int GoatsInHand() const { return goatsInHand_; }
    uint64_t Slots() const { return begin_[kMaxCaptured + 1]; }
    // Sets of goats in one (captured, tiger class) block, and where the block starts; a block
    // takes a multiple of four slots so that blocks never share a byte.
    uint32_t Combos(int captured) const { return combos_[captured]; }
    uint64_t BlockBegin(int captured, int tigerClass) const {
        return begin_[captured] + static_cast<uint64_t>(tigerClass) * blockSize_[captured];
    }
    int GoatsOnBoard(int captured) const { return Dormakel::GOAT_COUNT - goatsInHand_ - captured; }

    // The slot of a position of this level (4 tigers, goats on the board for 0..4 captured).
    uint64_t SlotOf(uint32_t tigers, uint32_t goats) const;
    Outcome At(uint64_t slot) const {
        if (compactId_ != 0) return CompactAt(slot);
        return static_cast<Outcome>(packed_[slot / 4] >> (slot % 4 * 2) & 3);
    }
    // Only the thread that owns the slot's block writes it, and only before Compact.
    void Set(uint64_t slot, Outcome o) {
        uint8_t& byte = packed_[slot / 4];
        const int shift = static_cast<int>(slot % 4 * 2);
        byte = static_cast<uint8_t>((byte & ~(3 << shift)) | static_cast<int>(o) << shift);
    }
    Outcome Lookup(uint32_t tigers, uint32_t goats) const { return At(SlotOf(tigers, goats)); }

    // Keeps the values as zstd frames of kChunkBytes each, unpacked when read (each thread
    // keeps the last few it read): a third of the memory or less, microseconds a lookup that
    // misses.
    static constexpr uint64_t kChunkBytes = 8192;
    void Compact(int threads);
    // Bytes the values take in memory.
    uint64_t Bytes() const { return compactId_ != 0 ? frames_.size() : packed_.size(); }

    bool Save(const std::string& path, std::string& error) const;
    static std::optional<PlacementLevel> Load(const std::string& path, int goatsInHand,
                                              std::string& error);

    // Colex rank of a set of small numbers.
    static uint32_t Rank(uint32_t places);

  private:
    Outcome CompactAt(uint64_t slot) const;

    int goatsInHand_;
    std::array<uint64_t, kMaxCaptured + 2> begin_{};
    std::array<uint32_t, kMaxCaptured + 1> combos_{};
    std::array<uint64_t, kMaxCaptured + 1> blockSize_{};
    std::vector<uint8_t> packed_;
    uint64_t compactId_ = 0;  // names the compact form in the threads' caches; 0 while raw
    uint64_t rawBytes_ = 0;
    std::vector<uint8_t> frames_;
    std::vector<uint64_t> frameAt_;  // by chunk; one more at the end
};

// The solved placement phase, the levels of goats in hand it holds, each a file
// "placement-NN.dtb" beside the movement table: the build's tail from the end, and the opening
// shipped with the game. Read-only once loaded; safe from any thread.
class PlacementTable {
  public:
    static constexpr int kMaxInHand = Dormakel::GOAT_COUNT;

    static std::string FileName(int goatsInHand);
    // Levels over this many bytes are kept compact: all but the last two goats to place and the
    // first six placed (where the search's leaves and the openings are) for the whole table.
    static constexpr uint64_t kRawLimit = uint64_t{128} << 20;

    // Every level file in `folder` of 1..maxInHand goats in hand. nullopt with `error` when
    // there is none or one is damaged.
    static std::optional<PlacementTable> Load(const std::string& folder, std::string& error,
                                              int maxInHand = kMaxInHand,
                                              uint64_t rawLimit = kRawLimit);

    PlacementTable() : levels_(kMaxInHand + 1) {}
    void Add(PlacementLevel level);

    bool Has(int goatsInHand) const {
        return goatsInHand >= 1 && goatsInHand <= kMaxInHand && levels_[goatsInHand].has_value();
    }
    // Levels 1..Reach() are all held; 0 for none.
    int Reach() const;
    int Levels() const;
    // A placement position of a level held, either side to move; nullopt outside the levels.
    std::optional<Outcome> Lookup(const MaskBoard& board) const;
    uint64_t Bytes() const;

  private:
    std::vector<std::optional<PlacementLevel>> levels_;  // by goats in hand
};

// The tables a player or an analysis consults; either may be missing.
struct Tables {
    Tables(const MovementTable* m = nullptr, const PlacementTable* p = nullptr)  // NOLINT
        : movement(m), placement(p) {}
    const MovementTable* movement;
    const PlacementTable* placement;
};

// Solves the placement phase backwards, one level of goats in hand after the other, from
// `start` (a solved level, or none to begin above the movement table) up to `maxInHand`;
// each finished level goes to `done` (false stops the work). The movement table must be whole.
bool SolvePlacement(const MovementTable& movement, std::optional<PlacementLevel> start,
                    int maxInHand, int threads,
                    const std::function<bool(const PlacementLevel&)>& done);

}  // namespace game::solver

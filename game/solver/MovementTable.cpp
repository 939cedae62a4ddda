/*
 * Packs a solved movement phase into two arrays indexed by movement slot, answers lookups from
 * them and carries them to and from a table file. A table is filled either from a solver's result
 * or by Load. Lookup folds the board to its canonical slot, and AtSlot reads both arrays there.
 * Save and Load must agree on the Header layout and on the order of the two arrays, and RulesHash
 * ties a file to the step and jump rows it was solved with.
 */
#include "game/solver/MovementTable.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "game/solver/MovementIndex.h"
#include "game/solver/TableFile.h"

namespace game::solver {
namespace {

constexpr std::array<char, 8> kMagic = {'D', 'M', 'K', 'M', 'O', 'V', 'E', '1'};
// Goes into RulesHash, so raising it makes Load refuse files written with the older number.
constexpr uint64_t kLayoutVersion = 1;

struct Header {
    std::array<char, 8> magic = kMagic;
    uint64_t rulesHash = 0;
    uint64_t slots = 0;
    uint64_t classes = 0;
    uint64_t positions = 0;
    uint64_t longest = 0;
    // Save leaves this at 0 and passes its offset to TableFile::Write.
    uint64_t compressed = 0;
};

// FNV-1a over the eight bytes of value, lowest first, so the hash does not depend on the machine's
// byte order.
uint64_t Fnv(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

}  // namespace

uint64_t MovementTable::RulesHash() {
    uint64_t hash = Fnv(0xCBF29CE484222325ULL, kLayoutVersion);
    for (int f = 0; f < Dormakel::SPOT_COUNT; ++f) {
        hash = Fnv(hash, kMasks.steps[f]);
        hash = Fnv(hash, kMasks.jumps[f]);
    }
    return hash;
}

MovementTable::MovementTable(MovementSolution solution)
    : plies_(std::move(solution.plies)),
      classes_(solution.classes),
      positions_(solution.positions),
      longest_(solution.longest) {
    // Rounded up: 5 slots take (5 + 3) / 4 = 2 bytes. The zero fill matters, because the loop
    // below only ORs bits in.
    outcome_.assign((plies_.size() + 3) / 4, 0);
    for (uint64_t slot = 0; slot < solution.outcome.size(); ++slot) {
        // Slot 6 lands in byte 1, shifted left by 4 bits.
        outcome_[slot / 4] |= static_cast<uint8_t>((solution.outcome[slot] & 3) << (slot % 4 * 2));
    }
}

TableValue MovementTable::AtSlot(uint64_t slot) const {
    TableValue value;
    value.outcome = static_cast<Outcome>(outcome_[slot / 4] >> (slot % 4 * 2) & 3);
    value.plies = plies_[slot];
    return value;
}

TableValue MovementTable::Lookup(const MaskBoard& board) const {
    return AtSlot(MovementIndex::Get().Canonical(board.tigers, board.goats, board.side).slot);
}

bool MovementTable::Save(const std::string& path, std::string& error) const {
    std::vector<uint8_t> raw(outcome_);
    // Outcomes first, then plies; Load cuts the raw bytes at the same place.
    raw.insert(raw.end(), plies_.begin(), plies_.end());
    Header header;
    header.rulesHash = RulesHash();
    header.slots = plies_.size();
    header.classes = classes_;
    header.positions = positions_;
    header.longest = static_cast<uint64_t>(longest_);
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return TableFile::Write(path, std::move(bytes), offsetof(Header, compressed), raw, 12, error);
}

std::optional<MovementTable> MovementTable::Load(const std::string& path, std::string& error) {
    const uint64_t slots = MovementIndex::Get().SlotCount();
    const uint64_t outcomeBytes = (slots + 3) / 4;
    Header header;
    const auto check = [&](const Header& h, uint64_t& rawSize, std::string& why) {
        if (h.magic != kMagic) {
            why = path + " is not a movement table";
            return false;
        }
        if (h.rulesHash != RulesHash()) {
            why = path + " was solved for other rules";
            return false;
        }
        if (h.slots != slots) {
            why = path + " does not match the movement index";
            return false;
        }
        // The expected size comes from the index, not from the file: 8 slots give 2 outcome bytes
        // and 8 plies bytes.
        rawSize = outcomeBytes + slots;
        return true;
    };
    std::optional<std::vector<uint8_t>> raw = TableFile::Read(path, header, check, error);
    if (!raw) return std::nullopt;
    MovementTable table;
    table.outcome_.assign(raw->begin(), raw->begin() + static_cast<std::ptrdiff_t>(outcomeBytes));
    table.plies_.assign(raw->begin() + static_cast<std::ptrdiff_t>(outcomeBytes), raw->end());
    table.classes_ = header.classes;
    table.positions_ = header.positions;
    table.longest_ = static_cast<int>(header.longest);
    return table;
}

}  // namespace game::solver

#include "game/solver/MovementTable.h"

#include <zstd.h>

#include <array>
#include <cstring>
#include <fstream>

#include "game/solver/MovementIndex.h"

namespace game::solver {
namespace {

constexpr std::array<char, 8> kMagic = {'D', 'M', 'K', 'M', 'O', 'V', 'E', '1'};
constexpr uint64_t kLayoutVersion = 1;

struct Header {
    std::array<char, 8> magic = kMagic;
    uint64_t rulesHash = 0;
    uint64_t slots = 0;
    uint64_t classes = 0;
    uint64_t positions = 0;
    uint64_t longest = 0;
    uint64_t compressed = 0;
};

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
    outcome_.assign((plies_.size() + 3) / 4, 0);
    for (uint64_t slot = 0; slot < solution.outcome.size(); ++slot) {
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
    raw.insert(raw.end(), plies_.begin(), plies_.end());
    std::vector<uint8_t> packed(ZSTD_compressBound(raw.size()));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 12);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 4);
    const size_t size = ZSTD_compress2(cctx, packed.data(), packed.size(), raw.data(), raw.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(size)) {
        error = std::string("compressing: ") + ZSTD_getErrorName(size);
        return false;
    }
    Header header;
    header.rulesHash = RulesHash();
    header.slots = plies_.size();
    header.classes = classes_;
    header.positions = positions_;
    header.longest = static_cast<uint64_t>(longest_);
    header.compressed = size;
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        return false;
    }
    return true;
}

std::optional<MovementTable> MovementTable::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    Header header;
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (!in || header.magic != kMagic) {
        error = path + " is not a movement table";
        return std::nullopt;
    }
    if (header.rulesHash != RulesHash()) {
        error = path + " was solved for other rules";
        return std::nullopt;
    }
    const uint64_t slots = MovementIndex::Get().SlotCount();
    if (header.slots != slots || header.compressed > (uint64_t{1} << 32)) {
        error = path + " does not match the movement index";
        return std::nullopt;
    }
    std::vector<uint8_t> packed(header.compressed);
    in.read(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    if (!in) {
        error = path + " is cut short";
        return std::nullopt;
    }
    const uint64_t outcomeBytes = (slots + 3) / 4;
    std::vector<uint8_t> raw(outcomeBytes + slots);
    const size_t size = ZSTD_decompress(raw.data(), raw.size(), packed.data(), packed.size());
    if (ZSTD_isError(size) || size != raw.size()) {
        error = path + " does not decompress to a table";
        return std::nullopt;
    }
    MovementTable table;
    table.outcome_.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(outcomeBytes));
    table.plies_.assign(raw.begin() + static_cast<std::ptrdiff_t>(outcomeBytes), raw.end());
    table.classes_ = header.classes;
    table.positions_ = header.positions;
    table.longest_ = static_cast<int>(header.longest);
    return table;
}

}  // namespace game::solver

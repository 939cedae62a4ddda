/*
 * Solves, stores and answers positions with goats still in hand, as one level of two-bit outcomes
 * for each number in hand. Solving climbs from one goat in hand: a goats-to-move level is computed
 * from the tigers-to-move level below it, or from the movement table at the bottom, and then
 * yields its own tigers-to-move level. Only goats-to-move levels are handed out, so a lookup with
 * the tigers to move tries each tiger move and takes the least value. A slot is a block for
 * captured count and tiger class plus the rank of the goats' places. Large levels can be compacted
 * into separately compressed chunks, which each thread unpacks into a cache of its own.
 */
#include "game/solver/PlacementTable.h"

#include <zstd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "game/solver/MovementIndex.h"
#include "game/solver/Parallel.h"
#include "game/solver/TableFile.h"

namespace game::solver {
namespace {

constexpr int kFree = Dormakel::SPOT_COUNT - Dormakel::TIGER_COUNT;
constexpr std::array<char, 8> kMagic = {'D', 'M', 'K', 'P', 'L', 'A', 'C', '1'};

// Pascal's triangle, built at compile time. Entries with k above n come out as 0, and Rank needs
// that: the set {0, 1} must sum to C(0,1) + C(1,2) = 0.
struct Binomials {
    std::array<std::array<uint32_t, kFree + 1>, kFree + 1> c{};
    constexpr Binomials() {
        for (int n = 0; n <= kFree; ++n) {
            c[n][0] = 1;
            for (int k = 1; k <= kFree; ++k)
                c[n][k] = n == 0 ? 0 : c[n - 1][k - 1] + c[n - 1][k];
        }
    }
};
constexpr Binomials kBinom{};

struct Header {
    std::array<char, 8> magic = kMagic;
    uint64_t rulesHash = 0;
    uint64_t goatsInHand = 0;
    uint64_t slots = 0;
    uint64_t compressed = 0;
};

// Values from the goats' side: won 1, drawn 0, lost -1.
int GoatScore(Outcome o) {
    return o == Outcome::Goats ? 1 : o == Outcome::Tigers ? -1 : 0;
}
Outcome FromGoatScore(int score) {
    return score > 0 ? Outcome::Goats : score < 0 ? Outcome::Tigers : Outcome::Draw;
}

// The next set of as many numbers, in colex order.
uint32_t NextCombination(uint32_t v) {
    // The empty set is the only one of its size. Without this return the shift below would be by
    // 33 bits, which is undefined.
    if (v == 0) return 0;
    const uint32_t t = v | (v - 1);
    // The lowest run of ones gives up its top bit to the next place, and the rest drop to the
    // bottom. For 0110, t is 0111, t + 1 is 1000, and the shifted remainder is 0001, giving 1001.
    return (t + 1) | (((~t & (t + 1)) - 1) >> (std::countr_zero(v) + 1));
}

}  // namespace

PlacementLevel::PlacementLevel(int goatsInHand) : goatsInHand_(goatsInHand) {
    const uint64_t classes = static_cast<uint64_t>(MovementIndex::Get().TigerClassCount());
    for (int k = 0; k <= kMaxCaptured; ++k) {
        const int onBoard = GoatsOnBoard(k);
        // A captured count that would need a negative number of goats on the board gets no
        // combinations and so an empty block.
        combos_[k] = onBoard >= 0 && onBoard <= kFree ? kBinom.c[kFree][onBoard] : 0;
        // Blocks are rounded up to whole bytes, so 210 combinations take 212 slots. No two blocks
        // share a byte, which lets the solver's threads write different blocks without locking.
        blockSize_[k] = (combos_[k] + 3) / 4 * 4;
        begin_[k + 1] = begin_[k] + classes * blockSize_[k];
    }
    packed_.assign(Slots() / 4, 0);
}

// Colex rank: the i-th lowest place p adds C(p, i). Places {1, 2} give C(1,1) + C(2,2) = 2, after
// {0, 1} with 0 and {0, 2} with 1. This is the order NextCombination walks, so the solver can
// count ranks instead of computing them.
uint32_t PlacementLevel::Rank(uint32_t places) {
    uint32_t rank = 0;
    for (int i = 1; places; places &= places - 1, ++i)
        rank += kBinom.c[std::countr_zero(places)][i];
    return rank;
}

// The symmetry that brings the tigers onto their class's set is applied to the goats too, so the
// position stays the same up to symmetry. The solver fills the slots of all goat sets, symmetric
// ones included, so it does not matter which of several fitting symmetries is used. The captured
// count is inferred from the goats absent from the board and must lie in 0..kMaxCaptured; callers
// settle a fifth capture beforehand.
uint64_t PlacementLevel::SlotOf(uint32_t tigers, uint32_t goats) const {
    const MovementIndex& index = MovementIndex::Get();
    const MovementIndex::Frame frame = index.FrameOf(tigers);
    const int captured = GoatsOnBoard(0) - std::popcount(goats);
    const uint32_t places =
        index.FreePlaces(frame.tigerClass, Symmetry::Apply(frame.symmetry, goats));
    return BlockBegin(captured, frame.tigerClass) + Rank(places);
}

namespace {

// Starts at 1 because 0 marks both a level not yet compacted and an unused cache way. A fresh id
// for each compaction keeps chunks left in a thread's cache from being taken for those of a later
// level.
std::atomic<uint64_t> nextCompactId{1};

struct DctxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// A thread's last unpacked chunks, by compact level and chunk.
struct ChunkCache {
    // Tied to the shift by 58 in CompactAt, which leaves 6 bits and so way numbers 0..63. Change
    // both together.
    static constexpr int kWays = 64;
    struct Way {
        uint64_t id = 0;
        uint64_t chunk = 0;
        std::vector<uint8_t> bytes;
    };
    std::array<Way, kWays> ways;
    std::unique_ptr<ZSTD_DCtx, DctxFree> dctx{ZSTD_createDCtx()};
};

}  // namespace

// Compresses the level in independent chunks, so that reading one slot unpacks one chunk and not
// the whole level. A second call does nothing.
void PlacementLevel::Compact(int threads) {
    if (compactId_ != 0) return;
    const uint64_t chunks = (packed_.size() + kChunkBytes - 1) / kChunkBytes;
    std::vector<std::vector<uint8_t>> packed(chunks);
    ParallelFor(
        0, chunks, ThreadsOrCores(threads),
        [&](uint64_t chunk) {
            const uint64_t from = chunk * kChunkBytes;
            const size_t size = std::min<uint64_t>(kChunkBytes, packed_.size() - from);
            std::vector<uint8_t>& out = packed[chunk];
            // compressBound is the worst case, so the output always fits; the buffer is cut to the
            // real size afterwards.
            out.resize(ZSTD_compressBound(size));
            const size_t packedSize =
                ZSTD_compress(out.data(), out.size(), packed_.data() + from, size, 3);
            if (ZSTD_isError(packedSize)) std::abort();  // only out of memory gets here
            out.resize(packedSize);
        },
        64);
    // Running offsets with one extra entry, so chunk c spans frameAt_[c] to frameAt_[c + 1].
    // Chunks of 300 and 250 bytes give 0, 300, 550.
    frameAt_.assign(chunks + 1, 0);
    for (uint64_t c = 0; c < chunks; ++c)
        frameAt_[c + 1] = frameAt_[c] + packed[c].size();
    frames_.resize(frameAt_[chunks]);
    for (uint64_t c = 0; c < chunks; ++c) {
        std::copy(packed[c].begin(), packed[c].end(),
                  frames_.begin() + static_cast<std::ptrdiff_t>(frameAt_[c]));
    }
    // Must be taken before packed_ is emptied: CompactAt needs it to work out the length of the
    // last, possibly shorter, chunk.
    rawBytes_ = packed_.size();
    packed_.clear();
    packed_.shrink_to_fit();
    compactId_ = nextCompactId.fetch_add(1);
}

// Finds the byte and then its chunk: slot 4 * kChunkBytes + 5 is byte 1 of chunk 1, at bit 2. The
// cache is thread-local, so concurrent readers need no lock.
Outcome PlacementLevel::CompactAt(uint64_t slot) const {
    const uint64_t byte = slot / 4;
    const uint64_t chunk = byte / kChunkBytes;
    thread_local ChunkCache cache;
    // Each chunk has a single possible way, picked by the top six bits of the product; chunks that
    // meet there evict each other. Hence both the id and the chunk number are compared before the
    // bytes are used.
    ChunkCache::Way& way = cache.ways[(chunk * 0x9E3779B97F4A7C15ULL + compactId_) >> 58];
    if (way.id != compactId_ || way.chunk != chunk) {
        way.bytes.resize(std::min<uint64_t>(kChunkBytes, rawBytes_ - chunk * kChunkBytes));
        const size_t size = ZSTD_decompressDCtx(cache.dctx.get(), way.bytes.data(),
                                                way.bytes.size(), frames_.data() + frameAt_[chunk],
                                                frameAt_[chunk + 1] - frameAt_[chunk]);
        // The frames are this process's own work; a failure here is a fault of the program.
        if (ZSTD_isError(size) || size != way.bytes.size()) std::abort();
        way.id = compactId_;
        way.chunk = chunk;
    }
    return static_cast<Outcome>(way.bytes[byte % kChunkBytes] >> (slot % 4 * 2) & 3);
}

// Writes packed_, which Compact empties, so a level has to be saved before it is compacted.
bool PlacementLevel::Save(const std::string& path, std::string& error) const {
    Header header;
    header.rulesHash = MovementTable::RulesHash();
    header.goatsInHand = static_cast<uint64_t>(goatsInHand_);
    header.slots = Slots();
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return TableFile::Write(path, std::move(bytes), offsetof(Header, compressed), packed_, 6,
                            error);
}

std::optional<PlacementLevel> PlacementLevel::Load(const std::string& path, int goatsInHand,
                                                   std::string& error) {
    // Built first because its constructor works out the slot count and raw size that the file is
    // checked against.
    PlacementLevel level(goatsInHand);
    Header header;
    const auto check = [&](const Header& h, uint64_t& rawSize, std::string& why) {
        if (h.magic != kMagic) {
            why = path + " is not a placement table";
            return false;
        }
        if (h.rulesHash != MovementTable::RulesHash()) {
            why = path + " was solved for other rules";
            return false;
        }
        if (h.goatsInHand != static_cast<uint64_t>(goatsInHand) || h.slots != level.Slots()) {
            why = path + " is not the level of " + std::to_string(goatsInHand) + " goats in hand";
            return false;
        }
        rawSize = level.packed_.size();
        return true;
    };
    std::optional<std::vector<uint8_t>> raw = TableFile::Read(path, header, check, error);
    if (!raw) return std::nullopt;
    level.packed_ = std::move(*raw);
    return level;
}

std::string PlacementTable::FileName(int goatsInHand) {
    char name[32];
    std::snprintf(name, sizeof name, "placement-%02d.dtb", goatsInHand);
    return name;
}

// Loads the levels found in the folder. A missing file is skipped and may leave a gap, but a file
// that fails to load fails the whole call, as does finding no level.
std::optional<PlacementTable> PlacementTable::Load(const std::string& folder, std::string& error,
                                                   int maxInHand, uint64_t rawLimit) {
    namespace fs = std::filesystem;
    PlacementTable table;
    for (int h = 1; h <= std::min(maxInHand, kMaxInHand); ++h) {
        const fs::path path = fs::path(folder) / FileName(h);
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        std::optional<PlacementLevel> level = PlacementLevel::Load(path.string(), h, error);
        if (!level) return std::nullopt;
        // Trades lookup speed for memory on large levels only; those within rawLimit stay
        // unpacked.
        if (level->Bytes() > rawLimit) level->Compact(4);
        table.Add(std::move(*level));
#ifdef __GLIBC__
        malloc_trim(0);  // the raw level and the chunks' scratch go back to the system
#endif
    }
    if (table.Levels() == 0) {
        error = "no placement table in " + folder;
        return std::nullopt;
    }
    return table;
}

void PlacementTable::Add(PlacementLevel level) {
    // Read before the level is moved from. Adding a level for a number already held replaces the
    // old one.
    const int h = level.GoatsInHand();
    levels_[h] = std::move(level);
}

// The highest h for which levels 1 to h are all present. With levels 1, 2 and 4 this is 2, while
// Levels gives 3.
int PlacementTable::Reach() const {
    int h = 0;
    while (h < kMaxInHand && levels_[h + 1])
        ++h;
    return h;
}

int PlacementTable::Levels() const {
    return static_cast<int>(std::count_if(levels_.begin(), levels_.end(),
                                          [](const auto& level) { return level.has_value(); }));
}

uint64_t PlacementTable::Bytes() const {
    uint64_t bytes = 0;
    for (const std::optional<PlacementLevel>& level : levels_)
        bytes += level ? level->Bytes() : 0;
    return bytes;
}

std::optional<Outcome> PlacementTable::Lookup(const MaskBoard& b) const {
    if (!Has(b.goatsInHand)) return std::nullopt;
    const int killed = Dormakel::GOAT_COUNT - b.goatsInHand - std::popcount(b.goats);
    // Has to come before any level is read, since no block exists for a fifth captured goat.
    if (killed > PlacementLevel::kMaxCaptured) return Outcome::Tigers;
    if (AllTigersTrapped(b.tigers, b.goats)) return Outcome::Goats;
    const PlacementLevel& level = *levels_[b.goatsInHand];
    if (b.side == Dormakel::GOAT) return level.Lookup(b.tigers, b.goats);
    // The tigers' value is the least of the goats' values after each tiger move.
    int best = 1;
    ForEachTigerMove(b.tigers, b.goats, [&](int from, int to, int over) {
        // Only leaves the callback; the remaining moves are still visited but cost nothing, as no
        // value is below -1.
        if (best < 0) return;
        if (over >= 0 && killed == PlacementLevel::kMaxCaptured) {
            best = -1;
            return;
        }
        // A tiger move leaves the goats in hand unchanged, so the result is looked up in the same
        // level, now with the goats to move.
        const uint32_t tigers = (b.tigers & ~(1u << from)) | 1u << to;
        const uint32_t goats = over >= 0 ? b.goats & ~(1u << over) : b.goats;
        best = std::min(best, GoatScore(level.Lookup(tigers, goats)));
    });
    return FromGoatScore(best);
}

namespace {

// Each level twice: the goats to move from the tigers' level below (one goat more in hand),
// then the tigers to move from it, for the goats' level above. Blocks go to the threads whole.
class PlacementSolver {
  public:
    PlacementSolver(const MovementTable& movement, int threads)
        : movement_(movement), index_(MovementIndex::Get()), threads_(threads) {}

    // Goats to move with h in hand; `below` holds the tigers to move with h - 1 (none for 1).
    PlacementLevel SolveGoats(int h, const PlacementLevel* below) const {
        PlacementLevel level(h);
        ForEachBlock(level, [&](int k, int c, uint64_t base) {
            // Solving the class's own tiger set is enough, as SlotOf maps its symmetric images
            // onto the same block.
            const uint32_t tigers = index_.ClassTigers(c);
            const uint32_t all = (1u << kFree) - 1;
            // Placing a goat changes neither the captured count nor the tiger class, so a single
            // block below serves this whole block.
            const uint64_t belowBase = below ? below->BlockBegin(k, c) : 0;
            // The lowest set of that size, with rank 0. From here r and places advance together,
            // which keeps base + r the slot of places.
            uint32_t places = (1u << level.GoatsOnBoard(k)) - 1;
            for (uint32_t r = 0; r < level.Combos(k); ++r, places = NextCombination(places)) {
                const uint32_t goats = index_.FreeSpots(c, places);
                int best = -1;
                if (AllTigersTrapped(tigers, goats)) {
                    best = 1;
                } else {
                    // Tries each free place until a win turns up, since nothing beats 1.
                    for (uint32_t open = all & ~places; open && best < 1; open &= open - 1) {
                        // Isolates the lowest set bit: 1100 gives 0100.
                        const uint32_t place = open & (~open + 1);
                        const uint32_t after = goats | index_.FreeSpots(c, place);
                        int v;
                        if (AllTigersTrapped(tigers, after)) {
                            v = 1;
                        } else if (below == nullptr) {
                            // The last goat in hand has just been placed, so the position belongs
                            // to the movement phase with the tigers to move.
                            v = GoatScore(
                                movement_.Lookup({tigers, after, Dormakel::TIGER, 0}).outcome);
                        } else {
                            // The tigers have not moved, so the rank of the enlarged set gives the
                            // slot directly, without a search for the frame.
                            v = GoatScore(
                                below->At(belowBase + PlacementLevel::Rank(places | place)));
                        }
                        best = std::max(best, v);
                    }
                }
                level.Set(base + r, FromGoatScore(best));
            }
        });
        return level;
    }

    // Tigers to move with as many in hand as `goats`, the goats-to-move level.
    PlacementLevel SolveTigers(const PlacementLevel& goatsLevel) const {
        PlacementLevel level(goatsLevel.GoatsInHand());
        ForEachBlock(level, [&](int k, int c, uint64_t base) {
            const uint32_t tigers = index_.ClassTigers(c);
            uint32_t places = (1u << level.GoatsOnBoard(k)) - 1;
            for (uint32_t r = 0; r < level.Combos(k); ++r, places = NextCombination(places)) {
                const uint32_t goats = index_.FreeSpots(c, places);
                // Starts at the goats' win, so a position without a tiger move counts as won for
                // the goats.
                int best = 1;
                ForEachTigerMove(tigers, goats, [&](int from, int to, int over) {
                    if (best < 0) return;
                    if (over >= 0 && k == PlacementLevel::kMaxCaptured) {
                        best = -1;  // the fifth capture
                        return;
                    }
                    // Moving a tiger can change the tiger class, so a fixed block base as in
                    // SolveGoats will not do and the full lookup is needed.
                    const uint32_t t = (tigers & ~(1u << from)) | 1u << to;
                    const uint32_t g = over >= 0 ? goats & ~(1u << over) : goats;
                    best = std::min(best, GoatScore(goatsLevel.Lookup(t, g)));
                });
                level.Set(base + r, FromGoatScore(best));
            }
        });
        return level;
    }

  private:
    // Calls body from several threads at once, one block per call. A body may write only within
    // its own block and read only finished levels.
    template <typename F>
    void ForEachBlock(const PlacementLevel& level, F&& body) const {
        const int classes = index_.TigerClassCount();
        const uint64_t blocks = static_cast<uint64_t>(classes) * (PlacementLevel::kMaxCaptured + 1);
        ParallelFor(
            0, blocks, threads_,
            [&](uint64_t block) {
                // Big blocks (more captured) first, so that the last ones to finish are small.
                const int k = PlacementLevel::kMaxCaptured - static_cast<int>(block / classes);
                // With 100 classes, block 250 gives k = 4 - 2 = 2 and c = 50.
                const int c = static_cast<int>(block % classes);
                if (level.Combos(k) == 0) return;
                body(k, c, level.BlockBegin(k, c));
            },
            1);
    }

    const MovementTable& movement_;
    const MovementIndex& index_;
    const int threads_;
};

}  // namespace

// Passes each finished goats-to-move level to done, in rising order, and stops with false as soon
// as done returns false. A start level resumes the climb above it and is not passed to done
// itself. The level dies with its loop pass, so done must save or copy what it wants to keep.
bool SolvePlacement(const MovementTable& movement, std::optional<PlacementLevel> start,
                    int maxInHand, int threads,
                    const std::function<bool(const PlacementLevel&)>& done) {
    const PlacementSolver solver(movement, ThreadsOrCores(threads));
    std::optional<PlacementLevel> tigersBelow;
    int h = 1;
    if (start) {
        h = start->GoatsInHand() + 1;
        if (h <= maxInHand) tigersBelow = solver.SolveTigers(*start);
        start.reset();
    }
    for (; h <= std::min(maxInHand, PlacementTable::kMaxInHand); ++h) {
        PlacementLevel goats = solver.SolveGoats(h, tigersBelow ? &*tigersBelow : nullptr);
        // Freed before the next tigers' level is built, so the loop holds no more than two levels
        // at a time.
        tigersBelow.reset();
        if (!done(goats)) return false;
        if (h < maxInHand) tigersBelow = solver.SolveTigers(goats);
    }
    return true;
}

}  // namespace game::solver

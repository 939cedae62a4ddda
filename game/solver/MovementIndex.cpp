/*
 * Numbers the positions with every goat placed, so that mirrored and rotated forms of a position
 * share one slot. The constructor groups the tiger sets into classes under symmetry and lays out
 * one level of slots for each count of captured goats. Canonical turns a position into its slot by
 * moving the tigers onto their class's set and taking the least rank of the empty spots, and
 * Decode goes back. Ranks come from the binomial table, and board images from the symmetry tables.
 */
#include "game/solver/MovementIndex.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace game::solver {
namespace {

constexpr int kSpots = Dormakel::SPOT_COUNT;

// Pascal's triangle, built at compile time. Entries with k above n are 0, and SubsetUnrank relies
// on that for its starting point.
struct Binomials {
    std::array<std::array<uint32_t, 8>, 26> c{};
    constexpr Binomials() {
        for (int n = 0; n <= 25; ++n) {
            c[n][0] = 1;
            for (int k = 1; k < 8; ++k)
                c[n][k] = n == 0 ? 0 : c[n - 1][k - 1] + c[n - 1][k];
        }
    }
};
constexpr Binomials kBinom{};

// Colex rank of a set of small numbers given in ascending order.
uint32_t SubsetRank(uint32_t mask) {
    // Adds C(p, i) for the i-th smallest member p. The corners 0, 4, 20 and 24 give 0 + 6 + 1140 +
    // 10626 = 11772.
    uint32_t rank = 0;
    int i = 1;
    for (; mask; mask &= mask - 1, ++i)
        rank += kBinom.c[std::countr_zero(mask)][i];
    return rank;
}

// Undoes SubsetRank from the largest member down, taking the greatest p with C(p, i) not above
// what is left. For 11772 and size 4 it takes 24 (leaving 1146), 20 (leaving 6), 4 (leaving 0) and
// then 0. The rank must be below the number of sets of that size, or p runs off the table.
uint32_t SubsetUnrank(uint32_t rank, int size) {
    uint32_t mask = 0;
    for (int i = size; i >= 1; --i) {
        int p = i - 1;
        while (kBinom.c[p + 1][i] <= rank)
            ++p;
        rank -= kBinom.c[p][i];
        mask |= 1u << p;
    }
    return mask;
}

struct SymmetryTables {
    std::array<std::array<int8_t, kSpots>, Symmetry::kCount> spot{};
    // Mask images by byte: bytes 0..2 and the top bit.
    std::array<std::array<std::array<uint32_t, 256>, 4>, Symmetry::kCount> bytes{};

    SymmetryTables() {
        for (int g = 0; g < Symmetry::kCount; ++g) {
            for (int s = 0; s < kSpots; ++s) {
                int r = s / 5, c = s % 5;
                // The swap comes before the flips, and the order matters: for g = 3, spot 1 is row
                // 0, column 1, becomes row 1, column 0, and flips to row 3, which is spot 15.
                if (g & 1) std::swap(r, c);
                if (g & 2) r = 4 - r;
                if (g & 4) c = 4 - c;
                spot[g][s] = static_cast<int8_t>(5 * r + c);
            }
            for (int b = 0; b < 4; ++b) {
                for (int v = 0; v < 256; ++v) {
                    uint32_t out = 0;
                    for (int i = 0; i < 8; ++i) {
                        const int s = 8 * b + i;
                        // The last byte holds only spot 24; its higher bits are not spots and add
                        // nothing to the image.
                        if ((v >> i & 1) && s < kSpots) out |= 1u << spot[g][s];
                    }
                    bytes[g][b][v] = out;
                }
            }
        }
    }
};
const SymmetryTables& Tables() {
    static const SymmetryTables tables;
    return tables;
}

}  // namespace

int Symmetry::Spot(int g, int s) {
    return Tables().spot[g][s];
}

// Joins the images of the four bytes, so a whole mask is mapped with four lookups and no loop over
// its spots.
uint32_t Symmetry::Apply(int g, uint32_t mask) {
    const auto& t = Tables().bytes[g];
    return t[0][mask & 0xFF] | t[1][mask >> 8 & 0xFF] | t[2][mask >> 16 & 0xFF] | t[3][mask >> 24];
}

const MovementIndex& MovementIndex::Get() {
    static const MovementIndex index;
    return index;
}

// Walks the tiger sets in rank order. A set not yet seen is the least of its class and becomes its
// representative; all its images are then marked as seen, so each class is made once.
MovementIndex::MovementIndex() {
    sets_.resize(kBinom.c[kSpots][Dormakel::TIGER_COUNT]);
    std::vector<bool> seen(sets_.size(), false);
    for (uint32_t rank = 0; rank < sets_.size(); ++rank) {
        if (seen[rank]) continue;
        const uint32_t tigers = SubsetUnrank(rank, Dormakel::TIGER_COUNT);
        // The class's set is the least image; this one comes first in rank order.
        TigerClass c;
        c.tigers = tigers;
        int free = 0;
        for (int s = 0; s < kSpots; ++s) {
            if (tigers >> s & 1) {
                c.rankOf[s] = -1;
            } else {
                // Numbers the 21 spots without a tiger in ascending order; spotOf is the way back.
                // With tigers on the corners, spots 1, 2, 3 and 5 get 0, 1, 2 and 3.
                c.rankOf[s] = static_cast<int8_t>(free);
                c.spotOf[free++] = static_cast<int8_t>(s);
            }
        }
        const uint16_t id = static_cast<uint16_t>(classes_.size());
        int stabilizer = 0;
        for (int g = 0; g < Symmetry::kCount; ++g) {
            const uint32_t image = Symmetry::Apply(g, tigers);
            if (image == tigers) ++stabilizer;
            const uint32_t r = SubsetRank(image);
            seen[r] = true;
            sets_[r].tigerClass = id;
            // g maps `tigers` onto `image`; its inverse maps `image` back onto the class's set.
            for (int h = 0; h < Symmetry::kCount; ++h) {
                if (Symmetry::Apply(h, image) == tigers) sets_[r].toClass |= 1u << h;
            }
        }
        c.stabilizer = static_cast<uint8_t>(stabilizer);
        classes_.push_back(c);
    }
    const uint64_t classCount = classes_.size();
    levelBegin_[0] = 0;
    for (int k = 0; k <= kMaxCaptured; ++k) {
        // With k goats captured, 25 - 4 - (20 - k) = k + 1 spots are empty, chosen from the 21
        // free ones. Level 0 thus has 21 choices and level 1 has 210, each doubled for the side to
        // move.
        emptyCombos_[k] = kBinom.c[21][k + 1];
        levelBegin_[k + 1] = levelBegin_[k] + classCount * emptyCombos_[k] * 2;
    }
}

// Works like SubsetRank, but on the numbers of the free spots. The empty spots must already be
// mapped to the class's frame, as a tiger spot has the number -1 and would index outside the
// table.
uint32_t MovementIndex::EmptyRank(const TigerClass& c, uint32_t empty) const {
    uint32_t rank = 0;
    int i = 1;
    for (; empty; empty &= empty - 1, ++i)
        rank += kBinom.c[c.rankOf[std::countr_zero(empty)]][i];
    return rank;
}

bool MovementIndex::InRange(uint32_t tigers, uint32_t goats) {
    const int goatCount = std::popcount(goats);
    return (tigers & goats) == 0 && ((tigers | goats) & ~kAllSpots) == 0 &&
           std::popcount(tigers) == Dormakel::TIGER_COUNT &&
           goatCount >= Dormakel::GOAT_COUNT - kMaxCaptured && goatCount <= Dormakel::GOAT_COUNT;
}

// The position must satisfy InRange; the assert checks this in debug builds only.
MovementIndex::Canon MovementIndex::Canonical(uint32_t tigers, uint32_t goats, int side) const {
    assert(InRange(tigers, goats));
    const TigerSet& set = sets_[SubsetRank(tigers)];
    const TigerClass& c = classes_[set.tigerClass];
    const uint32_t empty = kAllSpots & ~tigers & ~goats;
    const int k = Dormakel::GOAT_COUNT - std::popcount(goats);
    uint32_t best = UINT32_MAX;
    int ties = 0;
    // Every symmetry that brings the tigers onto the class's set is tried, and the least rank
    // wins. Symmetries that tie for it are those that leave the position unchanged, so their count
    // is its stabilizer.
    for (uint32_t gs = set.toClass; gs; gs &= gs - 1) {
        const uint32_t r = EmptyRank(c, Symmetry::Apply(std::countr_zero(gs), empty));
        if (r < best) {
            best = r;
            ties = 1;
        } else if (r == best) {
            ++ties;
        }
    }
    Canon out;
    // The side is the lowest bit, then comes the empty rank, then the class. In level 0, class 0
    // with rank 5 and tigers to move gives (0 + 5) * 2 + 1 = 11.
    out.slot = levelBegin_[k] +
               (static_cast<uint64_t>(set.tigerClass) * emptyCombos_[k] + best) * 2 +
               (side == Dormakel::TIGER ? 1 : 0);
    out.stabilizer = ties;
    return out;
}

// Takes the parts of the slot off in reverse: level, side, class and empty rank. The slot must lie
// below the end of the last level, or the search for k runs past the array. The board comes back
// in the class's frame, which may be an image of the one that was encoded.
MaskBoard MovementIndex::Decode(uint64_t slot) const {
    int k = 0;
    while (slot >= levelBegin_[k + 1])
        ++k;
    const uint64_t within = slot - levelBegin_[k];
    MaskBoard board;
    board.side = (within & 1) ? Dormakel::TIGER : Dormakel::GOAT;
    const uint64_t pair = within >> 1;
    const TigerClass& c = classes_[pair / emptyCombos_[k]];
    const uint32_t free = SubsetUnrank(static_cast<uint32_t>(pair % emptyCombos_[k]), k + 1);
    const uint32_t empty = FreeSpots(static_cast<int>(pair / emptyCombos_[k]), free);
    board.tigers = c.tigers;
    board.goats = kAllSpots & ~c.tigers & ~empty;
    return board;
}

MovementIndex::Frame MovementIndex::FrameOf(uint32_t tigers) const {
    const TigerSet& set = sets_[SubsetRank(tigers)];
    // Where several symmetries lead to the class's set, the lowest numbered is taken; Canonical
    // may settle on another one.
    return {set.tigerClass, std::countr_zero(static_cast<uint32_t>(set.toClass))};
}

uint32_t MovementIndex::FreeSpots(int c, uint32_t places) const {
    uint32_t spots = 0;
    for (; places; places &= places - 1)
        spots |= 1u << classes_[c].spotOf[std::countr_zero(places)];
    return spots;
}

// The reverse of FreeSpots. The spots must not include a tiger of the class, whose number -1 is no
// valid shift.
uint32_t MovementIndex::FreePlaces(int c, uint32_t spots) const {
    uint32_t places = 0;
    for (; spots; spots &= spots - 1)
        places |= 1u << classes_[c].rankOf[std::countr_zero(spots)];
    return places;
}

bool MovementIndex::IsCanonicalSlot(uint64_t slot) const {
    int k = 0;
    while (slot >= levelBegin_[k + 1])
        ++k;
    const uint64_t pair = (slot - levelBegin_[k]) >> 1;
    // With a stabilizer of 1 just one symmetry leads to the class's set, so there is no rival rank
    // and the slot is canonical without decoding. Otherwise several slots can stand for one
    // position, and only the one Canonical returns counts.
    if (classes_[pair / emptyCombos_[k]].stabilizer == 1) return true;
    const MaskBoard board = Decode(slot);
    return Canonical(board.tigers, board.goats, board.side).slot == slot;
}

}  // namespace game::solver

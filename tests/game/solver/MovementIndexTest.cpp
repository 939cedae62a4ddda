/*
 * Checks the movement-phase index against results worked out independently of it. The symmetries
 * come first, since the rest relies on them: they must permute the spots and preserve steps and
 * jumps. Cycle counting then predicts how many classes of positions exist, and the canonical slots
 * of one level are compared with that prediction. Seeded random boards test that symmetric
 * positions share a slot and that decoding it gives back a member of the same class.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

#include "game/solver/MovementIndex.h"

namespace game::solver {
namespace {

// Takes tigers and then goats from one shuffled list of spots, so the two masks can't overlap.
// With 20 goats, captured = 2 leaves 25 - 4 - 18 = 3 empty spots.
MaskBoard RandomMovementBoard(std::mt19937_64& rng, int captured, int side) {
    std::vector<int> spots(Dormakel::SPOT_COUNT);
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s)
        spots[s] = s;
    std::shuffle(spots.begin(), spots.end(), rng);
    MaskBoard b;
    for (int i = 0; i < Dormakel::TIGER_COUNT; ++i)
        b.tigers |= 1u << spots[i];
    for (int i = 0; i < Dormakel::GOAT_COUNT - captured; ++i)
        b.goats |= 1u << spots[Dormakel::TIGER_COUNT + i];
    b.side = side;
    return b;
}

TEST(SymmetryTest, EveryImageKeepsTheBoardLines) {
    for (int g = 0; g < Symmetry::kCount; ++g) {
        std::set<int> images;
        for (int f = 0; f < Dormakel::SPOT_COUNT; ++f) {
            images.insert(Symmetry::Spot(g, f));
            for (int t = 0; t < Dormakel::SPOT_COUNT; ++t) {
                const int gf = Symmetry::Spot(g, f), gt = Symmetry::Spot(g, t);
                EXPECT_EQ(Dormakel::VALID_MOVE_MAP[f].Contains(t),
                          Dormakel::VALID_MOVE_MAP[gf].Contains(gt));
                EXPECT_EQ(Dormakel::VALID_JUMP_MAP[f].Contains(t),
                          Dormakel::VALID_JUMP_MAP[gf].Contains(gt));
            }
        }
        // A set drops repeats, so 25 distinct images prove that the symmetry is a permutation of
        // the spots.
        EXPECT_EQ(images.size(), 25u) << "symmetry " << g;
    }
    EXPECT_EQ(Symmetry::Spot(1, 1), 5);  // the main diagonal's mirror
    EXPECT_EQ(Symmetry::Spot(6, 0), 24);
}

// Burnside's count of the movement classes, from the symmetries alone.
TEST(MovementIndexTest, CanonicalSlotsAreTheClassesOfTheMovementPhase) {
    const MovementIndex& index = MovementIndex::Get();
    uint64_t fixed = 0;
    uint64_t levelOne = 0;
    for (int g = 0; g < Symmetry::kCount; ++g) {
        // Positions fixed by g: every cycle of g holds one kind of spot.
        std::vector<int> cycles;
        std::vector<bool> seen(Dormakel::SPOT_COUNT, false);
        for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
            int length = 0;
            // Follows one cycle until it returns to a seen spot. A spot already covered gives
            // length 0 and is skipped below, so each cycle is recorded once.
            for (int t = s; !seen[t]; t = Symmetry::Spot(g, t)) {
                seen[t] = true;
                ++length;
            }
            if (length) cycles.push_back(length);
        }
        for (int k = 0; k <= MovementIndex::kMaxCaptured; ++k) {
            // Ways to give each cycle a kind so that 4 tigers and k + 1 empties result.
            std::vector<std::vector<uint64_t>> ways(5, std::vector<uint64_t>(6, 0));
            ways[0][0] = 1;
            for (int len : cycles) {
                // The copy stands for giving this cycle to goats, which adds no tigers or empties.
                // Reading from the old table keeps a cycle from being used twice.
                auto next = ways;
                for (int t = 0; t <= 4; ++t) {
                    for (int e = 0; e <= 5; ++e) {
                        if (!ways[t][e]) continue;
                        if (t + len <= 4) next[t + len][e] += ways[t][e];
                        if (e + len <= 5) next[t][e + len] += ways[t][e];
                    }
                }
                ways = next;
            }
            // Doubled for the two sides to move, which a symmetry leaves alone. For the identity
            // and k = 0 this adds 2 * 12650 * 21 = 531300.
            fixed += 2 * ways[4][k + 1];
            if (k == 1) levelOne += 2 * ways[4][k + 1];
        }
    }
    // The number of classes is the average number of positions that a symmetry fixes, hence the
    // division.
    EXPECT_EQ(fixed / Symmetry::kCount, 88260972u);

    // The index's own count of classes is the solver's, checked against this figure in the
    // table's tests; here the classes of one level are counted slot by slot.
    uint64_t canonical = 0;
    for (uint64_t slot = index.LevelBegin(1); slot < index.LevelEnd(1); ++slot)
        canonical += index.IsCanonicalSlot(slot) ? 1 : 0;
    EXPECT_EQ(canonical, levelOne / Symmetry::kCount);
}

TEST(MovementIndexTest, AllImagesOfAPositionShareOneSlot) {
    const MovementIndex& index = MovementIndex::Get();
    std::mt19937_64 rng(20);
    for (int round = 0; round < 2000; ++round) {
        // As 5 and 2 share no factor, the rounds run through all ten pairs of capture count and
        // side.
        const MaskBoard b =
            RandomMovementBoard(rng, round % 5, round % 2 ? Dormakel::TIGER : Dormakel::GOAT);
        const MovementIndex::Canon canon = index.Canonical(b.tigers, b.goats, b.side);
        ASSERT_TRUE(index.IsCanonicalSlot(canon.slot));
        // Counts the symmetries that map the position onto itself; an asymmetric one scores 1, for
        // the identity.
        int stabilizer = 0;
        bool decodedIsImage = false;
        const MaskBoard decoded = index.Decode(canon.slot);
        for (int g = 0; g < Symmetry::kCount; ++g) {
            const uint32_t t = Symmetry::Apply(g, b.tigers), gs = Symmetry::Apply(g, b.goats);
            EXPECT_EQ(index.Canonical(t, gs, b.side).slot, canon.slot);
            if (t == b.tigers && gs == b.goats) ++stabilizer;
            // Decoding may return a different image from the board that was encoded, so a match
            // under one symmetry is enough.
            if (t == decoded.tigers && gs == decoded.goats) decodedIsImage = true;
        }
        EXPECT_EQ(canon.stabilizer, stabilizer);
        EXPECT_TRUE(decodedIsImage);
        EXPECT_EQ(decoded.side, b.side);
    }
}

TEST(MovementIndexTest, RangeIsTheMovementPhase) {
    EXPECT_TRUE(MovementIndex::InRange(0xF, 0xFFFFFu << 4));
    EXPECT_TRUE(MovementIndex::InRange(0xF, 0xFFFFu << 4));         // four captured
    EXPECT_FALSE(MovementIndex::InRange(0xF, 0x7FFFu << 4));        // five captured
    EXPECT_FALSE(MovementIndex::InRange(0x7, 0xFFFFFu << 4));       // three tigers
    // Seventeen goats would be an acceptable count, so only the overlap on spot 0 can cause the
    // refusal.
    EXPECT_FALSE(MovementIndex::InRange(0xF, (0xFFFFu << 4) | 1));  // a goat under a tiger
}

}  // namespace
}  // namespace game::solver

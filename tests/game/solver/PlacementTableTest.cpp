/*
 * Checks the placement table from three sides: its outcomes against a search that rests on the
 * movement table alone, its slot numbering against the board's symmetries, and its files against
 * compaction, saving and damage. TailSample supplies random positions with a chosen number of
 * goats in hand. Tests that read stored outcomes need both the placement tail and the movement
 * table and skip otherwise; the trapped-tiger, symmetry and round-trip tests run without either.
 */
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <memory>
#include <random>

#include "game/solver/AnalyseLine.h"
#include "game/solver/MovementIndex.h"
#include "game/solver/PlacementTable.h"
#include "game/solver/PositionAnalyser.h"
#include "game/solver/Sampling.h"
#include "tests/game/solver/TableFixture.h"

namespace game::solver {
namespace {

const PlacementTable* Tail() {
    return testing::SharedTail();
}

// The null checks come first, so Reach is asked only of a loaded tail. A reach of 2 is needed
// because the comparison with the search looks up positions with one and two goats in hand.
#define REQUIRE_TAIL()                                             \
    if (!Tail() || !testing::SharedTable() || Tail()->Reach() < 2) \
    GTEST_SKIP() << "no movement table or placement tail in " DORMAKEL_TEST_TABLE_DIR

// Placement positions with every count of captures, either side to move.
std::vector<MaskBoard> TailSample(uint64_t seed, int count, int inHand = 1) {
    std::mt19937_64 rng(seed);
    std::vector<MaskBoard> out;
    // RandomPosition can come back empty, so the loop counts accepted positions, not attempts. It
    // ends only at count, so inHand must be a number for which positions can be found.
    while (static_cast<int>(out.size()) < count) {
        const int side = rng() % 2 ? Dormakel::TIGER : Dormakel::GOAT;
        if (const std::optional<MaskBoard> b = RandomPosition(rng, inHand, side)) out.push_back(*b);
    }
    return out;
}

// Scored from the goats' view whoever is to move. Adding 1 turns it into an index: 0 for tigers, 1
// for a draw, 2 for goats.
int Score(Outcome o) {
    return o == Outcome::Goats ? 1 : o == Outcome::Tigers ? -1 : 0;
}

TEST(PlacementTableTest, TheTailAgreesWithTheSearch) {
    REQUIRE_TAIL();
    // The search gets the movement table only. Given the tail as well, it could read the very
    // values it is meant to confirm.
    PositionAnalyser search(testing::SharedTable(), 16);
    const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
    std::vector<MaskBoard> sample = TailSample(20, 2000);
    const std::vector<MaskBoard> second = TailSample(21, 300, 2);
    sample.insert(sample.end(), second.begin(), second.end());
    // And positions of real games, with few captures, either side to move.
    for (uint64_t seed = 0; seed < 200; ++seed) {
        for (int placed : {19, 18}) {
            if (const std::optional<MaskBoard> b = RandomPlacement(seed, placed))
                sample.push_back(*b);
        }
        // With 17 goats placed it is the goats' turn, so one move on gives a position with two in
        // hand and the tigers to move. The empty check also keeps the modulo from dividing by
        // zero; with 12 moves, seed 15 plays moves[3].
        if (const std::optional<MaskBoard> b = RandomPlacement(seed + 7000, 17)) {
            const std::vector<Move> moves = LegalMoves(*b);
            if (!moves.empty()) sample.push_back(Play(*b, moves[seed % moves.size()]));
        }
    }
    int outcomes[3] = {0, 0, 0};
    for (const MaskBoard& b : sample) {
        const std::optional<Outcome> stored = Tail()->Lookup(b);
        ASSERT_TRUE(stored.has_value());
        const std::optional<Verdict> searched = search.Value(b, far);
        ASSERT_TRUE(searched && searched->known);
        ASSERT_EQ(*stored, searched->outcome) << PositionText(b);
        ++outcomes[Score(*stored) + 1];
    }
    // The sample reaches every outcome.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

TEST(PlacementTableTest, TheMaskTrappedTestIsTheRulesCores) {
    int trapped = 0;
    for (int inHand : {0, 3}) {
        for (const MaskBoard& b : TailSample(11 + inHand, 20000, inHand)) {
            VirtualBoard board = ToVirtualBoard(b);
            // Clearing the lowest set bit each time visits the tigers one by one: with tigers on 0
            // and 4 the mask 10001 gives spot 0, then 10000 gives spot 4.
            for (uint32_t rest = b.tigers; rest; rest &= rest - 1) {
                const int spot = std::countr_zero(rest);
                ASSERT_EQ(TigerCanMove(spot, b.tigers, b.goats), !board.isTigerTrappedAt(spot));
                trapped += board.isTigerTrappedAt(spot) ? 1 : 0;
            }
        }
    }
    // Without a trapped tiger in the sample, the comparison would have covered only one of the two
    // answers.
    EXPECT_GT(trapped, 0);
}

TEST(PlacementTableTest, EveryImageOfAPositionHasOneSlot) {
    // The level is built in memory for its slot numbering alone, so no table file is read.
    const PlacementLevel level(1);
    for (const MaskBoard& b : TailSample(3, 500)) {
        const uint64_t slot = level.SlotOf(b.tigers, b.goats);
        EXPECT_LT(slot, level.Slots());
        for (int g = 1; g < Symmetry::kCount; ++g) {
            const uint64_t image =
                level.SlotOf(Symmetry::Apply(g, b.tigers), Symmetry::Apply(g, b.goats));
            // Symmetric tiger classes keep several slots of one class, all with its value.
            if (MovementIndex::Get().TigerClassStabilizer(
                    MovementIndex::Get().FrameOf(b.tigers).tigerClass) == 1) {
                EXPECT_EQ(image, slot);
            }
        }
    }
}

TEST(PlacementTableTest, TheSearchTakesTheTailAtOnce) {
    REQUIRE_TAIL();
    const Tables tables(testing::SharedTable(), Tail());
    for (const MaskBoard& b : TailSample(9, 50)) {
        const std::optional<Verdict> v = Settled(b, tables);
        ASSERT_TRUE(v && v->known);
        EXPECT_EQ(v->outcome, *Tail()->Lookup(b));
        EXPECT_EQ(v->plies, -1);  // the placement table holds values only
    }
    // Three goats in hand: the search above the tail takes its values at once.
    PositionAnalyser analyser(tables, 16);
    // This analyser has no placement tail and must search down to the movement phase, which makes
    // its outcome an independent check on the fast one.
    PositionAnalyser plain(testing::SharedTable(), 16);
    const auto far = PositionAnalyser::Clock::now() + std::chrono::hours(1);
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const std::optional<MaskBoard> b = RandomPlacement(seed + 500, 17);
        if (!b) continue;
        // Nodes is a running total over all calls on this analyser, so only the difference tells
        // what one position cost.
        const uint64_t before = analyser.Nodes();
        const std::optional<Verdict> fast = analyser.Value(*b, far);
        EXPECT_LE(analyser.Nodes() - before, 2u);  // the two windows around the draw
        EXPECT_EQ(fast->outcome, plain.Value(*b, far)->outcome) << seed;
    }
}

TEST(PlacementTableTest, TheOpeningShipsAndTheStartIsADraw) {
    REQUIRE_TAIL();
    for (int h = 15; h <= PlacementTable::kMaxInHand; ++h)
        EXPECT_TRUE(Tail()->Has(h)) << h;
    MaskBoard start;
    // The tigers start on the four corners of the five by five board, with no goat placed yet.
    start.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    start.goatsInHand = Dormakel::GOAT_COUNT;
    const std::optional<Verdict> v = Settled(start, Tables(testing::SharedTable(), Tail()));
    ASSERT_TRUE(v && v->known);
    EXPECT_EQ(v->outcome, Outcome::Draw);
    // Every first placement keeps the draw; some third goat already throws it away.
    for (const Move& m : LegalMoves(start))
        EXPECT_EQ(*Tail()->Lookup(Play(start, m)), Outcome::Draw);
    // With 17 goats in hand, three of the twenty have been placed and the tigers are to move.
    // Attempts that give no position are simply passed over, so fewer than 400 may be looked up.
    int lost = 0;
    std::mt19937_64 rng(3);
    for (int n = 0; n < 400; ++n) {
        if (const std::optional<MaskBoard> b = RandomPosition(rng, 17, Dormakel::TIGER)) {
            lost += *Tail()->Lookup(*b) == Outcome::Tigers ? 1 : 0;
        }
    }
    EXPECT_GT(lost, 0);
}

TEST(PlacementTableTest, ACompactLevelReadsTheSame) {
    REQUIRE_TAIL();
    std::string error;
    const std::string path =
        (std::filesystem::path(DORMAKEL_TEST_TABLE_DIR) / PlacementTable::FileName(1)).string();
    // The same file is loaded twice because Compact changes the level it is called on; the second
    // copy stays as loaded and serves as the reference.
    std::optional<PlacementLevel> compact = PlacementLevel::Load(path, 1, error);
    const std::optional<PlacementLevel> raw = PlacementLevel::Load(path, 1, error);
    ASSERT_TRUE(compact && raw) << error;
    compact->Compact(2);
    EXPECT_LT(compact->Bytes(), raw->Bytes() / 2);
    // In order, then jumping between chunks, and the very last slot.
    for (uint64_t slot = 0; slot < 200000; ++slot)
        ASSERT_EQ(compact->At(slot), raw->At(slot)) << slot;
    // The stride is a prime number, so the reads keep landing at different offsets within a chunk.
    // It need not hit the final slot, which is why that one is read separately.
    for (uint64_t slot = 7; slot < raw->Slots(); slot += 104729)
        ASSERT_EQ(compact->At(slot), raw->At(slot)) << slot;
    EXPECT_EQ(compact->At(raw->Slots() - 1), raw->At(raw->Slots() - 1));
}

TEST(PlacementTableTest, FilesRoundTripAndDamageIsReported) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() /
        ("placement-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    // The top level is small: one slot a tiger class.
    PlacementLevel top(20);
    // 7 leaves remainder 1 when divided by 3, so the slots cycle through the three outcomes: slots
    // 0, 1, 2 and 3 get 0, 1, 2 and 0. A shift by one slot in the file would therefore show.
    for (uint64_t slot = 0; slot < top.Slots(); ++slot)
        top.Set(slot, static_cast<Outcome>(slot * 7 % 3));
    std::string error;
    const std::string path = (dir / PlacementTable::FileName(20)).string();
    ASSERT_TRUE(top.Save(path, error)) << error;
    const std::optional<PlacementLevel> back = PlacementLevel::Load(path, 20, error);
    ASSERT_TRUE(back) << error;
    for (uint64_t slot = 0; slot < top.Slots(); ++slot)
        ASSERT_EQ(back->At(slot), top.At(slot));

    // The file is intact here and holds level 20, so the refusal comes from asking for level 19.
    // This has to run before the file is cut short.
    EXPECT_FALSE(PlacementLevel::Load(path, 19, error));
    EXPECT_NE(error.find("19 goats in hand"), std::string::npos) << error;
    // Cut short.
    fs::resize_file(path, fs::file_size(path) - 5);
    EXPECT_FALSE(PlacementLevel::Load(path, 20, error));
    EXPECT_FALSE(error.empty());
    // A damaged level fails the folder's load; a folder without levels holds no table.
    EXPECT_FALSE(PlacementTable::Load(dir.string(), error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    // The damaged level was the folder's only file, so removing it turns the error from damage
    // into absence.
    fs::remove(path);
    EXPECT_FALSE(PlacementTable::Load(dir.string(), error));
    EXPECT_NE(error.find("no placement table"), std::string::npos) << error;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace game::solver

#include <gtest/gtest.h>

#include "game/solver/MatchReview.h"
#include "game/solver/Sampling.h"
#include "tests/game/solver/TableFixture.h"

namespace game::solver {
namespace {

TEST(MatchReviewTest, NotationNamesColumnsAndRows) {
    struct Case {
        Move move;
        int side;
        const char* text;
    };
    const Case cases[] = {
        {Move(-1, 12, -1), Dormakel::GOAT, "G@c3"},    {Move(7, 12, -1), Dormakel::GOAT, "Gc2-c3"},
        {Move(0, 1, -1), Dormakel::TIGER, "Ta1-b1"},   {Move(12, 0, 6), Dormakel::TIGER, "Tc3xa1"},
        {Move(24, 23, -1), Dormakel::TIGER, "Te5-d5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveNotation(c.move, c.side), c.text);
}

// A game played to the end by random moves: every move is judged where the value is known,
// a thrown-away value names a move that would have kept it, and unknowns stay unknown.
TEST(MatchReviewTest, JudgesEachMoveAgainstTheSolvedGame) {
    const MovementTable* table = testing::SharedTable();
    if (!table) GTEST_SKIP() << "no movement table";
    std::mt19937_64 rng(11);
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    std::vector<Move> moves;
    for (int ply = 0; ply < 80; ++ply) {
        const std::vector<Move> legal = LegalMoves(b);
        if (legal.empty()) break;
        moves.push_back(legal[rng() % legal.size()]);
        b = Play(b, moves.back());
    }
    const std::vector<ReviewedMove> review = ReviewMatch(moves, table, 0.05);
    ASSERT_EQ(review.size(), moves.size());
    int known = 0, thrown = 0;
    for (const ReviewedMove& r : review) {
        if (r.change == "unknown") {
            EXPECT_TRUE(!r.before.known || !r.after.known);
            continue;
        }
        ++known;
        if (r.change == "thrown away") {
            ++thrown;
            EXPECT_FALSE(r.detail.empty());
            EXPECT_FALSE(r.best.empty()) << "ply " << r.ply;
        }
        EXPECT_EQ(ReviewJson(r)["move"], r.text);
    }
    EXPECT_GT(known, 10);
    EXPECT_GT(thrown, 0);
    // Moves that are not legal in the game end the review there.
    std::vector<Move> broken = {Move(-1, 0, -1)};
    EXPECT_TRUE(ReviewMatch(broken, table, 0.01).empty());
}

}  // namespace
}  // namespace game::solver

namespace game::solver {
namespace {

Verdict Known(Outcome o) {
    return {true, o, -1};
}

// What the game's own review left unknown is filled in from an analysis of the position before
// the move, and the move judged again: a value the review knew stays as it was.
TEST(MatchReviewTest, AnAnalysisCompletesWhatTheReviewLeftUnknown) {
    const MaskBoard b = StartBoard();
    const Move played(-1, 1, -1), other(-1, 12, -1);
    Analysis a;
    a.value = Known(Outcome::Draw);
    a.moves = {{played, Known(Outcome::Tigers)}, {other, Known(Outcome::Draw)}};

    ReviewedMove r;
    r.side = Dormakel::GOAT;
    r.move = played;
    r.text = MoveNotation(played, r.side);
    CompleteReview(r, b, a);
    EXPECT_EQ(r.change, "thrown away");
    EXPECT_EQ(r.detail, "draw → loss");
    EXPECT_EQ(r.bestMove, other);
    EXPECT_EQ(r.best, "G@c3");

    ReviewedMove known = r;
    known.before = Known(Outcome::Tigers);
    known.after = Known(Outcome::Tigers);
    CompleteReview(known, b, a);
    EXPECT_EQ(known.change, "kept") << "the review's own values stay";
    EXPECT_TRUE(known.best.empty());
    EXPECT_EQ(known.bestMove.ToPosition, -1);

    ReviewedMove unknown;
    unknown.side = Dormakel::GOAT;
    unknown.move = played;
    CompleteReview(unknown, b, Analysis{});
    EXPECT_EQ(unknown.change, "unknown");
}

}  // namespace
}  // namespace game::solver

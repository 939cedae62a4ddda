/*
 * Checks the rules of a board game on 25 spots, where four tigers face twenty goats, from single
 * lookups up to whole random games. The shared state is spotsMap, which holds a piece number per
 * spot (0 to 3 for tigers, goats from 4 up), together with the pieces' statuses and the counters
 * of goats in hand, killed and last boarded. Tests either draw a position, write the map directly
 * or play moves through Apply, which gives the same verdict as Check before it changes anything.
 * Whoever writes the map directly must set the counters to suit, since nothing else does it. The
 * last tests compare this checked path with the separate search board and rebuild a match from its
 * text.
 */
#include "game/rules/MatchRules.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "tests/game/rules/Positions.h"

namespace game {
namespace {

using testing::SetPosition;
// The type lookup answers with these values, while spotsMap holds piece numbers. B marks an empty
// spot in both, so G or T must not be written into the map.
constexpr int B = Dormakel::BLANK;
constexpr int G = Dormakel::GOAT;
constexpr int T = Dormakel::TIGER;

// Records every status stored through the hook, as a match screen would refresh its pieces.
struct Recorder {
    std::vector<std::tuple<int, int, int>> calls;  // spot, piece, status
    // The hook keeps a pointer to this recorder, so the recorder must neither move nor be
    // destroyed while the rules can still set a status.
    void Attach(MatchRules& rules) {
        rules.onGottiStatusSet = [this](int spot, int piece, int status) {
            calls.emplace_back(spot, piece, status);
        };
    }
};

TEST(MatchRulesStart, TigersOnTheCornersAndTwentyGoatsInHand) {
    const MatchRules rules;
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        // Spots are numbered row by row, five to a row, so the corners are 0, 4, 20 and 24 and the
        // centre is 12.
        const bool corner = spot == 0 || spot == 4 || spot == 20 || spot == 24;
        EXPECT_EQ(rules.GetGottiTypeTypeAt(spot), corner ? T : B) << spot;
    }
    EXPECT_EQ(rules.spotsMap[0], 0);
    EXPECT_EQ(rules.spotsMap[4], 1);
    EXPECT_EQ(rules.spotsMap[20], 2);
    EXPECT_EQ(rules.spotsMap[24], 3);
    EXPECT_EQ(rules.goatsInHand, 20);
    EXPECT_EQ(rules.goatsKilled, 0);
    // Tigers use up the piece numbers 0 to 3, so the first goat to be placed is piece 4.
    EXPECT_EQ(rules.GetNextGoatInHand(), 4);
}

TEST(MatchRulesSteps, OccupancyIsNotLookedAt) {
    MatchRules rules;
    EXPECT_TRUE(rules.isValidMove(0, 1));
    EXPECT_TRUE(rules.isValidMove(0, 6));
    EXPECT_FALSE(rules.isValidMove(1, 7));  // odd points have no diagonals
    EXPECT_FALSE(rules.isValidMove(0, 2));
    // A jump goes two spots along a line: 0 to 2 passes over 1, and 0 to 12 passes over 6. Whether
    // a goat stands in the middle is for checkTigerMove to find out.
    EXPECT_TRUE(rules.isValidJump(0, 2));
    EXPECT_TRUE(rules.isValidJump(0, 12));
    EXPECT_FALSE(rules.isValidJump(1, 13));
    // A tiger stands on 4: the tables answer all the same.
    EXPECT_TRUE(rules.isValidMove(3, 4));
    EXPECT_TRUE(rules.isValidJump(2, 4));
}

TEST(MatchRulesSteps, SpotsOffTheBoardAreNeverValid) {
    const MatchRules rules;
    // The pairs put each end off the board in turn, below 0 and from 25 up, with the other end on
    // it. A check of one end alone would index outside the tables.
    for (const auto& [from, to] : {std::pair{-1, 0}, {25, 24}, {0, -1}, {0, 25}, {99, 3}}) {
        EXPECT_FALSE(rules.isValidMove(from, to));
        EXPECT_FALSE(rules.isValidJump(from, to));
        EXPECT_FALSE(rules.checkTigerMove(from, to).isValidMove);
    }
    // Off the board the lookups answer BLANK, just as for an empty spot. A caller who needs to
    // tell the two apart must check the range first.
    EXPECT_EQ(rules.GetGottiTypeTypeAt(-1), B);
    EXPECT_EQ(rules.GetGottyStatusAt(25), B);
}

struct TigerMoveCase {
    const char* name;
    // Five rows from the top, read left to right as spots 0 to 24. The slashes are for the eye;
    // other tests pass rows to SetPosition without them.
    const char* rows;
    int from;
    int to;
    // In order: whether the move is allowed, whether it captures, and the captured spot, -1 for
    // none.
    TigerMove expected;
};

TEST(MatchRulesTigerMove, StepsAndCaptures) {
    // The captured spot is the midpoint of the jump: (12 + 0) / 2 = 6, (1 + 3) / 2 = 2, (5 + 7) /
    // 2 = 6. In the odd-point case a goat does stand on the midpoint 7, so it is the missing line
    // that refuses the jump.
    const TigerMoveCase cases[] = {
        {"step",
         "T . . . T / . . . . . / . . . . . / . . . . . / T . . . T",
         0,
         1,
         {true, false, -1}},
        {"12 to 0 captures 6",
         ". . . . T / . G . . . / . . T . . / . . . . . / T . . . T",
         12,
         0,
         {true, true, 6}},
        {"1 to 3 captures 2",
         ". T G . T / . . . . . / . . . . . / . . . . . / T . . . T",
         1,
         3,
         {true, true, 2}},
        {"5 to 7 captures 6",
         ". . . . T / T G . . . / . . . . . / . . . . . / T . . . T",
         5,
         7,
         {true, true, 6}},
        {"middle empty",
         "T . . . T / . . . . . / . . . . . / . . . . . / T . . . T",
         0,
         2,
         {false, false, -1}},
        {"middle holds a tiger",
         "T T . . . / . . . . . / . . . . . / . . . . . / T . . . T",
         0,
         2,
         {false, false, -1}},
        {"odd point has no diagonal jump",
         ". T . . T / . . G . . / . . . . . / . . . . . / T . . . T",
         1,
         13,
         {false, false, -1}},
        {"neither step nor jump",
         "T G . . T / . . . . . / . . . . . / . . . . . / T . . . T",
         0,
         3,
         {false, false, -1}},
    };
    for (const auto& c : cases) {
        MatchRules rules;
        // The last two arguments are goats in hand and goats killed. With the goats drawn they
        // need not add up to twenty here.
        SetPosition(rules, c.rows, 10, 0);
        EXPECT_EQ(rules.checkTigerMove(c.from, c.to), c.expected) << c.name;
    }
}

// A tiger is trapped when it has neither a step nor a capture. Here goats fill the neighbours 1, 5
// and 6 and the landing 10, but two landings are still open.
TEST(MatchRulesTrapped, OccupiedNeighboursButACaptureLeftIsNotTrapped) {
    MatchRules rules;
    SetPosition(rules,
                "T G . . T"
                "G G . . ."
                "G . . . ."
                ". . . . ."
                "T . . . T",
                10, 0);
    EXPECT_FALSE(rules.isTigerTrappedAt(0));  // 0 over 1 to 2, over 6 to 12
}

TEST(MatchRulesTrapped, EveryEmptyLandingBehindATigerIsTrapped) {
    MatchRules rules;
    // Tiger on 0: neighbours 1, 5, 6 taken; 2 and 10 are taken, 12 is empty but lies behind the
    // tiger on 6.
    SetPosition(rules,
                "T G G . T"
                "G T . . ."
                "G . . . ."
                ". . . . ."
                "T . . . .",
                10, 0);
    EXPECT_TRUE(rules.isTigerTrappedAt(0));
    // The tiger on 6 is free because 7, 11 and 12 beside it are empty.
    EXPECT_FALSE(rules.isTigerTrappedAt(6));
}

// Seventeen goats hold the four corner tigers; three are still in hand.
constexpr const char* kCornersHeld =
    "T G G G T"
    "G G . G G"
    "G . G . G"
    "G G . G G"
    "T G G G T";

TEST(MatchRulesGameOver, AllTigersTrappedWithGoatsInHandIsAGoatWin) {
    MatchRules rules;
    // The empty spots 7, 11, 13 and 17 lie on no line of a corner tiger. Its neighbours and
    // landings are taken, for 0 the spots 1, 5, 6 and 2, 10, 12, so it has no step and no capture.
    // Removing a goat from one of these spots frees at least one tiger.
    SetPosition(rules, kCornersHeld, 3, 0);
    EXPECT_EQ(rules.checkGameOver(), Dormakel::Win(G, Dormakel::TRAPPED_TIGERS));
}

TEST(MatchRulesGameOver, FiveKillsComeBeforeTrappedTigers) {
    // A real capture always frees the captured spot next to the landing, so the counters are set
    // directly: with five kills the tigers win even though every tiger is trapped.
    MatchRules rules;
    SetPosition(rules, kCornersHeld, 0, 5);
    EXPECT_EQ(rules.checkGameOver(), Dormakel::Win(T, Dormakel::FIVE_GOATS_KILLED));
}

TEST(MatchRulesGameOver, GameGoesOnWhileOneTigerCanMove) {
    MatchRules rules;
    // Four kills are one short of the tigers' win, so the result depends on the trapped tigers
    // alone.
    SetPosition(rules, kCornersHeld, 3, 4);
    rules.spotsMap[1] = B;  // the tiger on 0 can step again
    EXPECT_EQ(rules.checkGameOver(), std::nullopt);
    EXPECT_EQ(rules.GetGottyStatusAt(0), MatchRules::ACTIVE);
    // Spot 1 is on no line of the tiger on 4, whose neighbours 3, 8 and 9 and landings 2, 12 and
    // 14 stay taken.
    EXPECT_EQ(rules.GetGottyStatusAt(4), MatchRules::TRAPPED);
}

TEST(MatchRulesGameOver, CheckGameOverMarksTrappedTigers) {
    MatchRules rules;
    SetPosition(rules, kCornersHeld, 3, 0);
    // The result is dropped on purpose: what counts here is that checkGameOver also stores the
    // statuses, so it is not a pure query.
    rules.checkGameOver();
    for (int spot : {0, 4, 20, 24})
        EXPECT_EQ(rules.GetGottyStatusAt(spot), MatchRules::TRAPPED);
}

TEST(MatchRulesTrappedMarks, FreedTigerTurnsActiveOthersKeepTheirStatus) {
    MatchRules rules;
    Recorder recorder;
    recorder.Attach(rules);
    SetPosition(rules, kCornersHeld, 3, 0);
    rules.FindTrappedTigers();
    // One call for each tiger, in ascending order of spot, even where the stored status does not
    // change.
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0], std::make_tuple(0, 0, MatchRules::TRAPPED));
    EXPECT_EQ(recorder.calls[3], std::make_tuple(24, 3, MatchRules::TRAPPED));

    // A capture elsewhere (or an undo) frees spots 1 and 3.
    rules.spotsMap[1] = B;
    rules.spotsMap[3] = B;
    // The tiger on 24 is picked but still trapped, so the next pass has to overwrite the pick with
    // TRAPPED.
    rules.SetGottiStatusAt(24, MatchRules::PICKED);
    // SetGottiStatusAt goes through the hook too, so its call must be cleared before the next pass
    // is compared.
    recorder.calls.clear();
    rules.FindTrappedTigers();
    // Every tiger is set again, ascending: freed ones ACTIVE, still trapped ones TRAPPED.
    EXPECT_EQ(recorder.calls, (std::vector<std::tuple<int, int, int>>{
                                  {0, 0, MatchRules::ACTIVE},
                                  {4, 1, MatchRules::ACTIVE},
                                  {20, 2, MatchRules::TRAPPED},
                                  {24, 3, MatchRules::TRAPPED},
                              }));

    rules.spotsMap[23] = B;  // frees the picked tiger on 24: a pick survives
    // The pass on a tiger that can move turns TRAPPED into ACTIVE but leaves PICKED alone. Without
    // that, refreshing the marks would drop the player's selection.
    rules.SetGottiStatusAt(24, MatchRules::PICKED);
    rules.FindTrappedTigers();
    EXPECT_EQ(rules.GetGottyStatusAt(24), MatchRules::PICKED);
}

TEST(MatchRulesLookups, TypeAndStatusOfEachKindOfEntry) {
    MatchRules rules;
    // The map gives the piece number and the status is kept in pieces under that number, so a
    // status belongs to the piece and not to the spot.
    rules.spotsMap[12] = 4;
    rules.pieces[4].status = MatchRules::PICKED;
    rules.spotsMap[13] = Dormakel::RESERVED_SPOT;
    EXPECT_EQ(rules.GetGottiTypeTypeAt(0), T);
    EXPECT_EQ(rules.GetGottiTypeTypeAt(12), G);
    EXPECT_EQ(rules.GetGottiTypeTypeAt(1), B);
    EXPECT_EQ(rules.GetGottyStatusAt(12), MatchRules::PICKED);
    EXPECT_EQ(rules.GetGottyStatusAt(1), B);
    // A spot reserved for a sliding piece is occupied, and no goat to capture.
    EXPECT_EQ(rules.GetGottiTypeTypeAt(13), Dormakel::RESERVED_SPOT);
    EXPECT_EQ(rules.GetGottyStatusAt(13), Dormakel::RESERVED_SPOT);
}

TEST(MatchRulesLookups, SettingAStatusOnAnEmptyOrReservedSpotDoesNothing) {
    MatchRules rules;
    Recorder recorder;
    recorder.Attach(rules);
    rules.spotsMap[13] = Dormakel::RESERVED_SPOT;
    // An empty spot, a reserved one and one off the board have no piece to hold a status. They are
    // ignored without calling the hook, so a listener is never given a piece number that does not
    // exist.
    rules.SetGottiStatusAt(12, MatchRules::PICKED);
    rules.SetGottiStatusAt(13, MatchRules::PICKED);
    rules.SetGottiStatusAt(40, MatchRules::PICKED);
    EXPECT_TRUE(recorder.calls.empty());
    rules.SetGottiStatusAt(20, MatchRules::PICKED);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::tuple<int, int, int>>{{20, 2, MatchRules::PICKED}}));
    EXPECT_EQ(rules.pieces[2].status, MatchRules::PICKED);
}

TEST(MatchRulesSearchBoard, CarriesThePositionAndOwnsItsMap) {
    MatchRules rules;
    rules.spotsMap[7] = 4;
    rules.goatsInHand = 19;
    rules.lastBoardedGoat = 4;
    rules.goatsKilled = 0;
    VirtualBoard board = rules.ToVirtualBoard(T);
    EXPECT_EQ(board.spotMap, rules.spotsMap);
    EXPECT_EQ(board.turn, T);
    EXPECT_EQ(board.goatsInHand, 19);
    EXPECT_EQ(board.lastBoarded, 4);
    // The move is played on the search board alone. If it shared the map, looking ahead would
    // shift the pieces of the real match.
    board.PretendAMove(Move(0, 1, -1));
    EXPECT_EQ(rules.spotsMap[0], 0);
    EXPECT_EQ(rules.spotsMap[1], B);
}

TEST(MatchRulesApply, SpotMapOfTheStartAndAfterMoves) {
    MatchRules board;
    EXPECT_EQ(board.SpotMapString(), "txxxtxxxxxxxxxxxxxxxtxxxt");
    // Goat 4 lands on 1, then the tiger on 0 jumps over it to 2. Spots 0 and 1 end up empty, so
    // the text starts with xxt.
    EXPECT_EQ(board.Apply(G, Move(-1, 1, -1)), MoveVerdict::Applied);
    EXPECT_EQ(board.Apply(T, Move(0, 2, 1)), MoveVerdict::Applied);
    EXPECT_EQ(board.SpotMapString(), "xxtxtxxxxxxxxxxxxxxxtxxxt");
    EXPECT_EQ(board.goatsKilled, 1);
    // A captured goat does not return to the hand, and lastBoardedGoat stays at 4 although that
    // goat is gone, so its number is not given out again.
    EXPECT_EQ(board.goatsInHand, 19);
    EXPECT_EQ(board.lastBoardedGoat, 4);
}

// A position with goats on 1, 6 and 12 (none left in hand unless told) and the tigers at the
// corners, except one on 2 instead of 0.
MatchRules VerdictPosition(int goatsInHand) {
    MatchRules board;
    // The starting layout has to go first, or tiger 0 would stand on both 0 and 2.
    board.spotsMap.fill(B);
    board.spotsMap[2] = 0;
    board.spotsMap[4] = 1;
    board.spotsMap[20] = 2;
    board.spotsMap[24] = 3;
    board.spotsMap[1] = 4;
    board.spotsMap[6] = 5;
    board.spotsMap[12] = 6;
    board.goatsInHand = goatsInHand;
    // Goats 4, 5 and 6 are on the board, so the next placement must take number 7 and not one
    // already in use.
    board.lastBoardedGoat = 6;
    return board;
}

struct VerdictCase {
    const char* what;
    int side;
    int goatsInHand;
    // From, to and captured spot as letters, A for 0 up to Y for 24 and Z for -1. CAB is the tiger
    // on 2 jumping to 0 over the goat on 1.
    const char* code;
    MoveVerdict verdict;
};

// Moves from outside (a relayed move, a stored one) are checked before they touch the board, and
// a refused one leaves the position as it was.
TEST(MatchRulesApply, EveryMoveIsCheckedBeforeItTouchesTheBoard) {
    using V = MoveVerdict;
    // The verdict depends on what is wrong. CAZ jumps over a real goat without naming it and gets
    // WrongCapture, while EOZ goes from 4 to 14 over the empty 9 and gets NotALine. BAZ is a
    // proper goat step, but with goats in hand the answer is MustPlace.
    const VerdictCase cases[] = {
        {"placement", G, 3, "ZAZ", V::Applied},
        {"placement on a goat", G, 3, "ZBZ", V::Occupied},
        {"placement on a tiger", G, 3, "ZCZ", V::Occupied},
        {"placement with none in hand", G, 0, "ZAZ", V::NoGoatsInHand},
        {"goat step", G, 0, "BAZ", V::Applied},
        {"goat step while goats are in hand", G, 3, "BAZ", V::MustPlace},
        {"goat step off the lines", G, 0, "BHZ", V::NotALine},
        {"goat moving a tiger", G, 0, "CDZ", V::NotOwnPiece},
        {"goat capturing", G, 0, "BAC", V::WrongCapture},
        {"goat from an empty spot", G, 0, "AFZ", V::NotOwnPiece},
        {"tiger step", T, 0, "CDZ", V::Applied},
        {"tiger capture", T, 0, "CAB", V::Applied},
        {"tiger capture naming another goat", T, 0, "CAG", V::WrongCapture},
        {"tiger capture naming nothing", T, 0, "CAZ", V::WrongCapture},
        {"tiger jump over nothing", T, 0, "EOZ", V::NotALine},
        {"tiger from an empty spot", T, 0, "AFZ", V::NotOwnPiece},
        {"tiger moving a goat", T, 0, "BAZ", V::NotOwnPiece},
        {"tiger placed", T, 0, "ZAZ", V::NotOwnPiece},
        {"target off the board", T, 0, "C[Z", V::BadCode},
        {"lower-case letters", T, 0, "cdZ", V::BadCode},
        {"start off the board", G, 0, "]AZ", V::BadCode},
        {"captured spot off the board", T, 0, "CA!", V::BadCode},
        {"no move", G, 3, "ZZZ", V::BadCode},
        {"no side", 0, 3, "ZAZ", V::NoSide},
    };
    for (const VerdictCase& c : cases) {
        // Decode accepts three characters even when they name no spot, such as [ or a lower-case
        // letter. The range is judged by Check, which therefore has to come before any use of the
        // move as an index.
        const auto move = Move::Decode(c.code);
        ASSERT_TRUE(move) << c.what;
        MatchRules board = VerdictPosition(c.goatsInHand);
        EXPECT_EQ(board.Check(c.side, *move), c.verdict)
            << c.what << ": " << Describe(board.Check(c.side, *move));
        // Check and Apply must agree on the same position. The copy is taken between them, so the
        // comparison below shows what Apply alone did to the map.
        const auto before = board.spotsMap;
        EXPECT_EQ(board.Apply(c.side, *move), c.verdict) << c.what;
        if (c.verdict != MoveVerdict::Applied) {
            EXPECT_EQ(board.spotsMap, before) << c.what;
            EXPECT_EQ(board.goatsInHand, c.goatsInHand) << c.what;
        }
    }
}

// The search board keeps its own fast move generation and play; on random games it allows
// exactly the moves the checked path allows and reaches the same positions and results.
TEST(MatchRulesApply, TheSearchBoardAgreesWithTheCheckedPathOnRandomGames) {
    // A fixed seed makes a failing game repeatable. The generator's sequence is set by the C++
    // standard, and picking with % avoids distributions, whose results differ between libraries.
    std::mt19937 random(20270102);
    for (int game = 0; game < 60; ++game) {
        MatchRules rules;
        VirtualBoard fast = rules.ToVirtualBoard(G);
        int side = G;
        // Games need not come to an end by themselves, so the plies are capped.
        for (int ply = 0; ply < 120; ++ply) {
            MoveList listed;
            fast.ListMoves(listed);
            // Sets are compared because the two sides may produce the same moves in a different
            // order.
            std::set<std::tuple<int, int, int>> expected;
            for (const Move& m : listed)
                expected.emplace(m.FromPositon, m.ToPosition, m.KilledPosition);
            std::set<std::tuple<int, int, int>> allowed;
            // A start of -1 stands for placing a goat from the hand.
            for (int from = -1; from < Dormakel::SPOT_COUNT; ++from) {
                for (int to = 0; to < Dormakel::SPOT_COUNT; ++to) {
                    const int over = from >= 0 ? (from + to) / 2 : 0;
                    // Three captures are tried for each pair: none, the midpoint, which is the one
                    // spot a jump can take, and the spot after it as a wrong answer. For 0 to 12
                    // these are -1, 6 and 7; the modulo turns 25 back into 0.
                    for (int killed : {-1, over, (over + 1) % Dormakel::SPOT_COUNT}) {
                        if (rules.Check(side, Move(from, to, killed)) == MoveVerdict::Applied)
                            allowed.emplace(from, to, killed);
                    }
                }
            }
            // This runs before the game-over check, so the moves must agree in finished positions
            // too. A mismatch ends the test, since later plies would rest on it.
            ASSERT_EQ(allowed, expected) << "game " << game << " ply " << ply;

            const std::optional<Dormakel::Win> result = rules.checkGameOver();
            ASSERT_EQ(fast.isGameOver(), result.has_value()) << "game " << game << " ply " << ply;
            if (result) {
                EXPECT_EQ(fast.winner, result->Winner);
                break;
            }
            // The modulo below needs at least one move. This also fails if a side is stuck while
            // neither board calls the game over.
            ASSERT_GT(listed.size(), 0);
            const Move chosen = listed[static_cast<int>(random() % listed.size())];
            ASSERT_EQ(rules.Apply(side, chosen), MoveVerdict::Applied);
            // Both boards get the same move. PretendAMove passes the turn on by itself, whereas
            // Apply is told the side, so side is switched here and compared with the board's turn
            // below.
            fast.PretendAMove(chosen);
            side = side == G ? T : G;
            ASSERT_EQ(fast.spotMap, rules.spotsMap);
            ASSERT_EQ(fast.goatsKilled, rules.goatsKilled);
            ASSERT_EQ(fast.goatsInHand, rules.goatsInHand);
            ASSERT_EQ(fast.lastBoarded, rules.lastBoardedGoat);
            ASSERT_EQ(fast.turn, side);
        }
    }
}

// A position from the service's spot-map string and counters: played out, it is the same
// position again, and every text that is no reachable position is refused before it indexes
// anything.
TEST(MatchRulesFromSpotMap, TheSameMatchAgainOrAReasonWhyNot) {
    MatchRules played;
    // Goat 4 goes to 12, tiger 0 steps to 1, goat 5 goes to 2 and is taken by the jump from 1 to
    // 3. That leaves 18 in hand, one killed and one goat on the board.
    ASSERT_EQ(played.Apply(G, Move(-1, 12, -1)), MoveVerdict::Applied);
    ASSERT_EQ(played.Apply(T, Move(0, 1, -1)), MoveVerdict::Applied);
    ASSERT_EQ(played.Apply(G, Move(-1, 2, -1)), MoveVerdict::Applied);
    ASSERT_EQ(played.Apply(T, Move(1, 3, 2)), MoveVerdict::Applied);
    std::string why;
    const auto rebuilt = MatchRules::FromSpotMapString(played.SpotMapString(), played.goatsInHand,
                                                       played.goatsKilled, why);
    ASSERT_TRUE(rebuilt) << why;
    EXPECT_EQ(rebuilt->SpotMapString(), played.SpotMapString());
    EXPECT_EQ(rebuilt->goatsInHand, 18);
    EXPECT_EQ(rebuilt->goatsKilled, 1);
    // The text has no piece numbers, so they follow from the counters: 20 - 18 = 2 goats were
    // placed, numbers 4 and 5. One is on the board as 4, which leaves 5 as the captured goat and 6
    // as the next to place.
    EXPECT_EQ(rebuilt->lastBoardedGoat, 5);
    EXPECT_EQ(rebuilt->GetNextGoatInHand(), 6);
    EXPECT_EQ(rebuilt->CapturedGoats(), std::vector<int>{5});
    // It plays on like the original.
    MatchRules next = *rebuilt;
    EXPECT_EQ(next.Apply(G, Move(-1, 0, -1)), MoveVerdict::Applied);
    EXPECT_EQ(next.spotsMap[0], 6);

    const std::string start = "txxxtxxxxxxxxxxxxxxxtxxxt";
    struct Case {
        const char* what;
        std::string map;
        int inHand, killed;
        // Whether the text is accepted; it has nothing to do with captured goats.
        bool taken;
    };
    // Goats on the map, in hand and killed must add up to twenty: 1 + 19 + 0 for one placed, 15 +
    // 0 + 5 for the position with five taken. That last one is already won by the tigers and is
    // accepted all the same. The map must also have 25 known letters and exactly four tigers.
    const Case cases[] = {
        {"the start", start, 20, 0, true},
        {"one goat placed", "txxxtxxxxxxxgxxxxxxxtxxxt", 19, 0, true},
        {"all goats placed, five taken", "tgggtggggggggggggxxxtxxxt", 0, 5, true},
        {"short", start.substr(1), 20, 0, false},
        {"long", start + "x", 20, 0, false},
        {"a stranger letter", "txxxtxxxxxxxqxxxxxxxtxxxt", 20, 0, false},
        {"five tigers", "txxxtxxxxxxxtxxxxxxxtxxxt", 20, 0, false},
        {"three tigers", "xxxxtxxxxxxxxxxxxxxxtxxxt", 20, 0, false},
        {"a goat the counters do not leave", "txxxtxxxxxxxgxxxxxxxtxxxt", 20, 0, false},
        {"a goat missing", start, 19, 0, false},
        {"more in hand than goats", start, 21, 0, false},
        {"fewer than none in hand", start, -1, 0, false},
        {"more taken than placed", start, 20, 1, false},
        {"negative taken", "txxxtxxxxxxxgxxxxxxxtxxxt", 19, -1, false},
    };
    for (const Case& c : cases) {
        // Cleared so that a reason from an earlier case cannot pass for this one.
        why.clear();
        const auto rules = MatchRules::FromSpotMapString(c.map, c.inHand, c.killed, why);
        EXPECT_EQ(rules.has_value(), c.taken) << c.what;
        if (rules) {
            EXPECT_EQ(rules->SpotMapString(), c.map) << c.what;
        } else {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace game

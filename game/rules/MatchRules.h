#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"
#include "game/rules/TigerMove.h"
#include "game/rules/VirtualBoard.h"

namespace game {

// Why a move may not be played, or that it may.
enum class MoveVerdict {
    Applied,
    BadCode,        // a number that is neither a board point nor -1 where the kind allows it
    NoSide,         // the mover is neither GOAT nor TIGER
    Occupied,       // the target spot is not empty
    NotOwnPiece,    // the from spot does not hold a piece of the mover
    MustPlace,      // goats are still in hand: only placements
    NoGoatsInHand,  // a placement after all twenty goats are on the board
    NotALine,       // no step or capture joins the two spots
    WrongCapture,   // the captured spot does not match the jump
};

// A short text of the verdict, for logs.
const char* Describe(MoveVerdict verdict);

// The position of a match as both match controllers keep it, with the rule operations they
// share: the spot map, the counters and the type and status of the 24 pieces (0..3 tigers,
// 4..23 goats). The pieces on screen mirror these statuses through `onGottiStatusSet`.
class MatchRules {
  public:
    static constexpr int ACTIVE = 1;
    static constexpr int PICKED = 2;
    static constexpr int TRAPPED = 3;

    struct Piece {
        int type;
        int status;
    };

    // Called whenever a status is stored on a piece, so the controller can refresh its look.
    using StatusHook = std::function<void(int spotIndex, int pieceIndex, int status)>;

    // Piece index, BLANK or RESERVED_SPOT on each spot.
    std::array<int, Dormakel::SPOT_COUNT> spotsMap;
    int goatsKilled = 0;
    int goatsInHand = Dormakel::GOAT_COUNT;
    int lastBoardedGoat = 3;
    std::array<Piece, Dormakel::PIECE_COUNT> pieces;
    StatusHook onGottiStatusSet;

    // The start position.
    MatchRules();
    // Tigers on the corners, every other spot empty, 20 goats in hand, every piece ACTIVE.
    void Reset();
    int GetNextGoatInHand() const { return lastBoardedGoat + 1; }

    bool isValidMove(int fromSpot, int toSpot) const;
    bool isValidJump(int fromSpot, int toSpot) const;
    // The caller has made sure that `toSpot` is empty and `fromSpot` holds the picked tiger.
    TigerMove checkTigerMove(int fromSpot, int toSpot) const;
    bool isTigerTrappedAt(int i) const;
    // Marks every trapped tiger TRAPPED and turns freed ones back to ACTIVE.
    void FindTrappedTigers();
    // Run after every completed move; the result of a finished game, or none.
    std::optional<Dormakel::Win> checkGameOver();

    // BLANK on an empty spot (or off the board), else the type or status of the piece there; a
    // reserved spot answers RESERVED_SPOT, which counts as occupied and as neither side.
    int GetGottiTypeTypeAt(int spotIndex) const;
    int GetGottyStatusAt(int spotIndex) const;
    // Stores the status on the piece at the spot, if any, and reports it through the hook.
    void SetGottiStatusAt(int spotIndex, int status);

    // Whether `side` may play `move` here; a move from outside is safe to pass: every number is
    // checked before it indexes anything.
    MoveVerdict Check(int side, const Move& move) const;
    // Checks the move and, when it may be played, plays it on the spot map and counters: a
    // placement boards the next goat in hand, a capture takes the goat off. Statuses and the end
    // test are the caller's (FindTrappedTigers, checkGameOver).
    MoveVerdict Apply(int side, const Move& move);

    // One character per spot: "t" tiger, "g" goat, "x" empty.
    std::string SpotMapString() const;
    // The position a spot-map string and the two counters describe, the pieces numbered in
    // spot order (tigers 0..3, the goats on the board next, then the captured ones); nothing,
    // with the reason in `why`, unless it is a position a match can reach. The text may come
    // from the network: nothing in it indexes anything before it is checked.
    static std::optional<MatchRules> FromSpotMapString(std::string_view map, int goatsInHand,
                                                       int goatsKilled, std::string& why);
    // The goats captured so far, in piece order; after FromSpotMapString those are the last
    // goats boarded that stand on no spot.
    std::vector<int> CapturedGoats() const;

    // The search board of this position with `turn` to move; asked for only while no spot is
    // reserved (a reservation lasts while a computer piece slides, when no search is asked for).
    VirtualBoard ToVirtualBoard(int turn) const;
};

}  // namespace game

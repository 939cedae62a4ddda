#pragma once

#include <array>
#include <functional>
#include <optional>

#include "game/rules/Dormakel.h"
#include "game/rules/TigerMove.h"
#include "game/rules/VirtualBoard.h"

namespace game {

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

    // The search board of this position with `turn` to move; asked for only while no spot is
    // reserved (a reservation lasts while a computer piece slides, when no search is asked for).
    VirtualBoard ToVirtualBoard(int turn) const;
};

}  // namespace game

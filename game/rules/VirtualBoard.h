#pragma once

#include <array>
#include <cstdint>

#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"
#include "game/rules/MoveList.h"

namespace game {

// The board the search plays ahead on: a spot map (piece index or BLANK, index below 4 is a
// tiger) and the counters of one position. A plain value: copying it copies the position.
class VirtualBoard {
  public:
    std::array<int, Dormakel::SPOT_COUNT> spotMap;
    int goatsKilled = 0;
    int goatsInHand = Dormakel::GOAT_COUNT;
    int turn = Dormakel::GOAT;
    int lastBoarded = 3;
    int winner = 0;

    // Every spot empty.
    VirtualBoard();
    // Takes its own copy of the map, so play on this board never reaches the caller's array.
    explicit VirtualBoard(const std::array<int, Dormakel::SPOT_COUNT>& spotMap);
    explicit VirtualBoard(const int (&spotMap)[Dormakel::SPOT_COUNT]);
    // Tigers 0..3 on the corners, 20 goats in hand, goats to move.
    static VirtualBoard StartPosition();

    int GetGottiTypeTypeAt(int spotIndex) const;

    // Legal moves of the side to move in random order. Each listing makes a new generator: the
    // overloads without a seed draw it from the process random source, the search passes one
    // derived from its own seed.
    MoveList GetPossibleMoves() const;
    MoveList GetPossibleMoves(uint64_t orderSeed) const;
    MoveList GetPossibleMovesGoat() const;
    MoveList GetPossibleMovesGoat(uint64_t orderSeed) const;
    MoveList GetPossibleMovesTiger() const;
    MoveList GetPossibleMovesTiger(uint64_t orderSeed) const;

    // The same moves in listed order (spots ascending, table rows in order).
    void ListMoves(MoveList& moves) const;
    void ListMovesGoat(MoveList& moves) const;
    void ListMovesTiger(MoveList& moves) const;

    // Applies a move of the side to move; the move is trusted (checked only in debug builds).
    void PretendAMove(const Move& move);
    // Sets `winner` when it answers true.
    bool isGameOver();
    bool isTigerTrappedAt(int i) const;
    int GetTrappedTigerCount() const;

    // Every entry BLANK or a piece index, no piece twice, counters in range.
    bool IsConsistent() const;

  private:
    int TypeAt(int spot) const {
        const int entry = spotMap[spot];
        if (entry == Dormakel::BLANK) return Dormakel::BLANK;
        return static_cast<unsigned>(entry) < Dormakel::TIGER_COUNT ? Dormakel::TIGER
                                                                    : Dormakel::GOAT;
    }
};

}  // namespace game

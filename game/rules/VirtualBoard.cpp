/*
 * Lists and plays moves on a position used for looking ahead. Listing reads the board tables into
 * a list, and the seeded variants shuffle that list, so one seed gives one order for the same
 * position. Playing a move updates the map, the counters and the turn together, then tests for the
 * end of the game, which records the winner. There is no undo: a caller that needs the earlier
 * position copies the board first.
 */
#include "game/rules/VirtualBoard.h"

#include <cassert>

#include "engine/core/Random.h"

namespace game {
namespace {
constexpr int kBlank = Dormakel::BLANK;
constexpr int kGoat = Dormakel::GOAT;
constexpr int kTiger = Dormakel::TIGER;
}  // namespace

VirtualBoard::VirtualBoard() {
    spotMap.fill(kBlank);
}

// Sets the map alone: the counters and the turn keep their start values until the caller
// overwrites them, as MatchRules::ToVirtualBoard does.
VirtualBoard::VirtualBoard(const std::array<int, Dormakel::SPOT_COUNT>& map) : spotMap(map) {}

VirtualBoard::VirtualBoard(const int (&map)[Dormakel::SPOT_COUNT]) {
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot)
        spotMap[spot] = map[spot];
}

VirtualBoard VirtualBoard::StartPosition() {
    VirtualBoard board;
    board.spotMap[0] = 0;
    board.spotMap[4] = 1;
    board.spotMap[20] = 2;
    board.spotMap[24] = 3;
    return board;
}

int VirtualBoard::GetGottiTypeTypeAt(int spotIndex) const {
    if (!Dormakel::IsSpot(spotIndex)) return kBlank;
    return TypeAt(spotIndex);
}

void VirtualBoard::ListMovesGoat(MoveList& moves) const {
    moves.clear();
    // Goats on the board may not step until the hand is empty; before that, placements are the
    // goats' sole moves.
    if (goatsInHand <= 0) {
        for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
            if (TypeAt(spot) != kGoat) continue;
            for (int to : Dormakel::VALID_MOVE_MAP[spot]) {
                if (spotMap[to] == kBlank) moves.push_back(Move(spot, to, -1));
            }
        }
    } else {
        for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
            if (spotMap[spot] == kBlank) moves.push_back(Move(-1, spot, -1));
        }
    }
}

void VirtualBoard::ListMovesTiger(MoveList& moves) const {
    moves.clear();
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (TypeAt(spot) != kTiger) continue;
        for (int to : Dormakel::VALID_MOVE_MAP[spot]) {
            if (spotMap[to] == kBlank) moves.push_back(Move(spot, to, -1));
        }
        for (int to : Dormakel::VALID_JUMP_MAP[spot]) {
            // The midpoint of the indices is the spot jumped over: from 0 to 12 it is 6, which
            // must hold a goat.
            const int over = (spot + to) / 2;
            if (spotMap[to] == kBlank && TypeAt(over) == kGoat) {
                moves.push_back(Move(spot, to, over));
            }
        }
    }
}

void VirtualBoard::ListMoves(MoveList& moves) const {
    // A turn value other than goat lists the tigers' moves.
    if (turn == kGoat) {
        ListMovesGoat(moves);
    } else {
        ListMovesTiger(moves);
    }
}

MoveList VirtualBoard::GetPossibleMoves(uint64_t orderSeed) const {
    MoveList moves;
    ListMoves(moves);
    moves.Shuffle(orderSeed);
    return moves;
}

MoveList VirtualBoard::GetPossibleMovesGoat(uint64_t orderSeed) const {
    MoveList moves;
    ListMovesGoat(moves);
    moves.Shuffle(orderSeed);
    return moves;
}

MoveList VirtualBoard::GetPossibleMovesTiger(uint64_t orderSeed) const {
    MoveList moves;
    ListMovesTiger(moves);
    moves.Shuffle(orderSeed);
    return moves;
}

MoveList VirtualBoard::GetPossibleMoves() const {
    // A new seed is drawn per call, so repeated calls on the same position may differ in order.
    return GetPossibleMoves(engine::Random::NextSeed());
}

MoveList VirtualBoard::GetPossibleMovesGoat() const {
    return GetPossibleMovesGoat(engine::Random::NextSeed());
}

MoveList VirtualBoard::GetPossibleMovesTiger() const {
    return GetPossibleMovesTiger(engine::Random::NextSeed());
}

void VirtualBoard::PretendAMove(const Move& move) {
    const int from = move.FromPositon;
    const int to = move.ToPosition;
    const int killed = move.KilledPosition;
    // Trusted, but a spot off the board would write outside the map: refuse it outright.
    assert(Dormakel::IsSpot(to) && (from == -1 || Dormakel::IsSpot(from)));
    // With asserts compiled out, a refused move leaves the whole board as it was, the turn
    // included.
    if (!Dormakel::IsSpot(to) || !(from == -1 || Dormakel::IsSpot(from))) return;
    assert(spotMap[to] == kBlank);

    if (from == -1) {
        assert(goatsInHand > 0 && turn == kGoat);
        // Goats are numbered in the order they are placed: with `lastBoarded` at 3 the first
        // becomes piece 4, and the hand drops from 20 to 19. A number is not reused after a
        // capture, which keeps the entries unique.
        spotMap[to] = lastBoarded + 1;
        --goatsInHand;
        ++lastBoarded;
    }
    if (turn == kGoat) {
        // A placement has already filled its spot above, so it just passes the turn here.
        if (from != -1) {
            assert(TypeAt(from) == kGoat && Dormakel::VALID_MOVE_MAP[from].Contains(to));
            spotMap[to] = spotMap[from];
            spotMap[from] = kBlank;
        }
        turn = kTiger;
    } else if (turn == kTiger) {
        // A placement has nothing to move on the tigers' turn; skip rather than read spot -1.
        if (from != -1) {
            assert(TypeAt(from) == kTiger);
            assert(Dormakel::VALID_MOVE_MAP[from].Contains(to) ||
                   Dormakel::VALID_JUMP_MAP[from].Contains(to));
            spotMap[to] = spotMap[from];
            spotMap[from] = kBlank;
        }
        // A plain step carries -1, which is no spot, and so skips the capture.
        if (Dormakel::IsSpot(killed)) {
            assert(TypeAt(killed) == kGoat && killed == (from + to) / 2);
            spotMap[killed] = kBlank;
            ++goatsKilled;
        }
        turn = kGoat;
    }
    assert(IsConsistent());
    // The answer is dropped; the call is made for `winner`, and has to follow the changes to the
    // map and kill count that it reads.
    isGameOver();
}

bool VirtualBoard::isGameOver() {
    // Kills are tested before traps, the same order as MatchRules::checkGameOver, so a fifth
    // capture that also leaves the tigers stuck is a tiger win in both.
    if (goatsKilled > 4) {
        winner = kTiger;
        return true;
    }
    const auto typeAt = [this](int spot) { return TypeAt(spot); };
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        // Returns at the first tiger that can move, leaving `winner` untouched. Whose turn it is
        // plays no part.
        if (TypeAt(spot) == kTiger && Dormakel::TigerHasMoveAt(spot, typeAt)) return false;
    }
    winner = kGoat;
    return true;
}

bool VirtualBoard::isTigerTrappedAt(int i) const {
    // Off the board counts as trapped, as in MatchRules.
    if (!Dormakel::IsSpot(i)) return true;
    return !Dormakel::TigerHasMoveAt(i, [this](int spot) { return TypeAt(spot); });
}

int VirtualBoard::GetTrappedTigerCount() const {
    int trapped = 0;
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (TypeAt(spot) == kTiger && isTigerTrappedAt(spot)) ++trapped;
    }
    return trapped;
}

bool VirtualBoard::IsConsistent() const {
    uint32_t seen = 0;
    for (int entry : spotMap) {
        if (entry == kBlank) continue;
        // Must come before the shift below, which is undefined for a negative or too large entry.
        if (entry < 0 || entry >= Dormakel::PIECE_COUNT) return false;
        // One bit per piece, and 24 pieces fit in 32 bits: piece 5 sets bit 5, and a second 5
        // finds it already set.
        const uint32_t bit = 1u << entry;
        if (seen & bit) return false;
        seen |= bit;
    }
    // A `lastBoarded` of 3 means that no goat has been placed yet, 23 that all of them have.
    return (turn == kGoat || turn == kTiger) && goatsKilled >= 0 &&
           goatsInHand <= Dormakel::GOAT_COUNT && lastBoarded >= 3 &&
           lastBoarded < Dormakel::PIECE_COUNT;
}

}  // namespace game

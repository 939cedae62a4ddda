/*
 * Keeps a match position as a map from spots to piece indices, with goat counters and a table
 * holding each piece's type and status. Check judges a move without changing anything; Apply runs
 * the same check first and then updates the map and counters. After a successful Apply the caller
 * runs checkGameOver, which refreshes the tigers' statuses before testing for a result. Lookups by
 * spot go through the map into the piece table, so a piece keeps its identity as it moves. The
 * position can also be written as text, rebuilt from text, or handed to the search as a
 * VirtualBoard.
 */
#include "game/rules/MatchRules.h"

#include <array>
#include <cassert>

namespace game {
namespace {
constexpr int kBlank = Dormakel::BLANK;

// False for both BLANK (-1) and RESERVED_SPOT (-2), so neither marker is used as an index into
// `pieces`.
bool IsPiece(int entry) {
    return entry >= 0 && entry < Dormakel::PIECE_COUNT;
}
}  // namespace

const char* Describe(MoveVerdict verdict) {
    switch (verdict) {
        case MoveVerdict::Applied:
            return "applied";
        case MoveVerdict::BadCode:
            return "not a move code";
        case MoveVerdict::NoSide:
            return "no side is on turn";
        case MoveVerdict::Occupied:
            return "target spot occupied";
        case MoveVerdict::NotOwnPiece:
            return "no piece of the mover on the from spot";
        case MoveVerdict::MustPlace:
            return "goats in hand must be placed first";
        case MoveVerdict::NoGoatsInHand:
            return "no goat left to place";
        case MoveVerdict::NotALine:
            return "spots not joined by a step or a capture";
        case MoveVerdict::WrongCapture:
            return "captured spot does not match the jump";
    }
    // Reached for a value outside the enumerators. With no default case in the switch, compilers
    // can warn when a new verdict has no text.
    return "unknown";
}

MatchRules::MatchRules() {
    Reset();
}

void MatchRules::Reset() {
    spotsMap.fill(kBlank);
    spotsMap[0] = 0;
    spotsMap[4] = 1;
    spotsMap[20] = 2;
    spotsMap[24] = 3;
    goatsKilled = 0;
    goatsInHand = Dormakel::GOAT_COUNT;
    // Index of the last tiger, so the first placement takes piece 4, the first goat.
    lastBoardedGoat = 3;
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        // Written directly rather than through SetGottiStatusAt, so a reset does not call the
        // hook.
        pieces[i] = {i < Dormakel::TIGER_COUNT ? Dormakel::TIGER : Dormakel::GOAT, ACTIVE};
    }
}

bool MatchRules::isValidMove(int fromSpot, int toSpot) const {
    return Dormakel::IsSpot(fromSpot) && Dormakel::VALID_MOVE_MAP[fromSpot].Contains(toSpot);
}

bool MatchRules::isValidJump(int fromSpot, int toSpot) const {
    return Dormakel::IsSpot(fromSpot) && Dormakel::VALID_JUMP_MAP[fromSpot].Contains(toSpot);
}

TigerMove MatchRules::checkTigerMove(int fromSpot, int toSpot) const {
    if (isValidMove(fromSpot, toSpot)) return {true, false, -1};
    if (isValidJump(fromSpot, toSpot)) {
        // Spots are numbered row by row, five to a row, so the average of both ends is the spot
        // between them: 0 to 12 passes over 6, and 2 to 10 does too.
        const int over = (fromSpot + toSpot) / 2;
        // A jump over an empty spot, another tiger or a reserved spot falls through to the refusal
        // below.
        if (GetGottiTypeTypeAt(over) == Dormakel::GOAT) return {true, true, over};
    }
    return {false, false, -1};
}

bool MatchRules::isTigerTrappedAt(int i) const {
    if (!Dormakel::IsSpot(i)) return true;
    return !Dormakel::TigerHasMoveAt(i, [this](int spot) { return GetGottiTypeTypeAt(spot); });
}

void MatchRules::FindTrappedTigers() {
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (GetGottiTypeTypeAt(spot) != Dormakel::TIGER) continue;
        if (isTigerTrappedAt(spot)) {
            SetGottiStatusAt(spot, TRAPPED);
            continue;
        }
        // Set again even when unchanged: storing a status also refreshes the piece's look.
        const int status = GetGottyStatusAt(spot);
        // Only TRAPPED falls back to ACTIVE; a PICKED tiger that can still move stays picked.
        if (status != kBlank) SetGottiStatusAt(spot, status == TRAPPED ? ACTIVE : status);
    }
}

std::optional<Dormakel::Win> MatchRules::checkGameOver() {
    FindTrappedTigers();
    // Five kills first: a fifth capture that also traps every tiger is still a tiger win.
    if (goatsKilled > 4) return Dormakel::Win(Dormakel::TIGER, Dormakel::FIVE_GOATS_KILLED);
    // Tests mobility afresh instead of reading the stored statuses; one tiger with a step or
    // capture left keeps the game going.
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (GetGottiTypeTypeAt(spot) == Dormakel::TIGER && !isTigerTrappedAt(spot)) {
            return std::nullopt;
        }
    }
    return Dormakel::Win(Dormakel::GOAT, Dormakel::TRAPPED_TIGERS);
}

int MatchRules::GetGottiTypeTypeAt(int spotIndex) const {
    if (!Dormakel::IsSpot(spotIndex)) return kBlank;
    const int entry = spotsMap[spotIndex];
    if (entry == kBlank) return kBlank;
    return IsPiece(entry) ? pieces[entry].type : Dormakel::RESERVED_SPOT;
}

int MatchRules::GetGottyStatusAt(int spotIndex) const {
    if (!Dormakel::IsSpot(spotIndex)) return kBlank;
    const int entry = spotsMap[spotIndex];
    if (entry == kBlank) return kBlank;
    return IsPiece(entry) ? pieces[entry].status : Dormakel::RESERVED_SPOT;
}

void MatchRules::SetGottiStatusAt(int spotIndex, int status) {
    if (!Dormakel::IsSpot(spotIndex)) return;
    const int entry = spotsMap[spotIndex];
    if (!IsPiece(entry)) return;
    pieces[entry].status = status;
    // Called after the store, so a handler that reads the piece back sees the new status.
    if (onGottiStatusSet) onGottiStatusSet(spotIndex, entry, status);
}

// Applied here means the move may be played; nothing has changed yet. The range checks come first
// because the later tests use these numbers as spots.
MoveVerdict MatchRules::Check(int side, const Move& move) const {
    const int from = move.FromPositon, to = move.ToPosition, killed = move.KilledPosition;
    if (!Dormakel::IsSpot(to)) return MoveVerdict::BadCode;
    if (from != -1 && !Dormakel::IsSpot(from)) return MoveVerdict::BadCode;
    if (killed != -1 && !Dormakel::IsSpot(killed)) return MoveVerdict::BadCode;
    if (side != Dormakel::GOAT && side != Dormakel::TIGER) return MoveVerdict::NoSide;
    if (GetGottiTypeTypeAt(to) != kBlank) return MoveVerdict::Occupied;
    if (side == Dormakel::GOAT) {
        if (killed != -1) return MoveVerdict::WrongCapture;
        if (from == -1) {
            return goatsInHand > 0 ? MoveVerdict::Applied : MoveVerdict::NoGoatsInHand;
        }
        // Goats may not slide until the hand is empty, even if the slide itself would be legal.
        if (goatsInHand > 0) return MoveVerdict::MustPlace;
        if (GetGottiTypeTypeAt(from) != Dormakel::GOAT) return MoveVerdict::NotOwnPiece;
        return isValidMove(from, to) ? MoveVerdict::Applied : MoveVerdict::NotALine;
    }
    if (from == -1 || GetGottiTypeTypeAt(from) != Dormakel::TIGER) return MoveVerdict::NotOwnPiece;
    const TigerMove tiger = checkTigerMove(from, to);
    if (!tiger.isValidMove) return MoveVerdict::NotALine;
    // The expected capture is -1 for a step and the middle spot for a jump, so one comparison
    // covers both. With a goat on 1, the jump 0 to 2 must name 1; a step naming any captured spot
    // is refused.
    return killed == tiger.killedPosition ? MoveVerdict::Applied : MoveVerdict::WrongCapture;
}

MoveVerdict MatchRules::Apply(int side, const Move& move) {
    const MoveVerdict verdict = Check(side, move);
    if (verdict != MoveVerdict::Applied) return verdict;
    // After a passed check, a from spot of -1 can only be a goat placement.
    if (move.FromPositon == -1) {
        // lastBoardedGoat and goatsInHand change together and add up to 23. As Check required a
        // goat in hand, the new index is at most 23.
        lastBoardedGoat = GetNextGoatInHand();
        spotsMap[move.ToPosition] = lastBoardedGoat;
        goatsInHand -= 1;
        return verdict;
    }
    spotsMap[move.ToPosition] = spotsMap[move.FromPositon];
    spotsMap[move.FromPositon] = kBlank;
    if (move.KilledPosition != -1) {
        // The goat leaves the map but keeps its index and table entry; CapturedGoats finds it by
        // its absence from the map.
        spotsMap[move.KilledPosition] = kBlank;
        goatsKilled += 1;
    }
    return verdict;
}

std::string MatchRules::SpotMapString() const {
    std::string text(Dormakel::SPOT_COUNT, 'x');
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const int type = GetGottiTypeTypeAt(spot);
        if (type == Dormakel::TIGER) text[spot] = 't';
        if (type == Dormakel::GOAT) text[spot] = 'g';
    }
    return text;
}

std::optional<MatchRules> MatchRules::FromSpotMapString(std::string_view map, int goatsInHand,
                                                        int goatsKilled, std::string& why) {
    if (map.size() != static_cast<size_t>(Dormakel::SPOT_COUNT)) {
        why = "not one entry per spot";
        return std::nullopt;
    }
    // Goats killed cannot exceed goats boarded: with 15 in hand, at most 5. The hand is
    // range-checked before it is used in the subtraction.
    if (goatsInHand < 0 || goatsInHand > Dormakel::GOAT_COUNT || goatsKilled < 0 ||
        goatsKilled > Dormakel::GOAT_COUNT - goatsInHand) {
        why = "counters out of range";
        return std::nullopt;
    }
    const int boarded = Dormakel::GOAT_COUNT - goatsInHand;
    MatchRules rules;
    // Clears the corner tigers that the constructor placed.
    rules.spotsMap.fill(kBlank);
    int tigers = 0;
    int goats = 0;
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const char c = map[static_cast<size_t>(spot)];
        if (c == 't') {
            // Checked before numbering, so a fifth tiger cannot take index 4, which belongs to a
            // goat.
            if (tigers == Dormakel::TIGER_COUNT) {
                why = "more than four tigers";
                return std::nullopt;
            }
            rules.spotsMap[spot] = tigers++;
        } else if (c == 'g') {
            if (goats == boarded - goatsKilled) {
                why = "more goats on the board than the counters leave";
                return std::nullopt;
            }
            rules.spotsMap[spot] = Dormakel::TIGER_COUNT + goats++;
        } else if (c != 'x') {
            why = "an entry that is neither t, g nor x";
            return std::nullopt;
        }
    }
    // Surpluses were refused inside the loop, so this catches too few tigers or goats.
    if (tigers != Dormakel::TIGER_COUNT || goats != boarded - goatsKilled) {
        why = "pieces on the board do not match the counters";
        return std::nullopt;
    }
    rules.goatsInHand = goatsInHand;
    rules.goatsKilled = goatsKilled;
    // With 15 in hand and 2 killed, 5 were boarded: the three on the board become 4 to 6, this
    // becomes 8, and 7 and 8 count as captured.
    rules.lastBoardedGoat = Dormakel::TIGER_COUNT - 1 + boarded;
    rules.FindTrappedTigers();
    return rules;
}

std::vector<int> MatchRules::CapturedGoats() const {
    std::array<bool, Dormakel::PIECE_COUNT> onBoard{};
    for (int entry : spotsMap) {
        if (entry >= 0 && entry < Dormakel::PIECE_COUNT) onBoard[static_cast<size_t>(entry)] = true;
    }
    std::vector<int> captured;
    // Stops at the last boarded goat, since higher indices are also absent from the map but are
    // still in hand.
    for (int piece = Dormakel::TIGER_COUNT;
         piece <= lastBoardedGoat && piece < Dormakel::PIECE_COUNT; ++piece) {
        if (!onBoard[static_cast<size_t>(piece)]) captured.push_back(piece);
    }
    return captured;
}

VirtualBoard MatchRules::ToVirtualBoard(int turn) const {
    VirtualBoard board(spotsMap);
    board.goatsKilled = goatsKilled;
    board.goatsInHand = goatsInHand;
    board.turn = turn;
    board.lastBoarded = lastBoardedGoat;
    assert(board.IsConsistent());
    return board;
}

}  // namespace game

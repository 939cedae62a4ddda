/*
 * Holds the position of one match, turns it into text and back, and checks moves against the rules
 * core. Parse rebuilds a board from stored text and refuses one whose counters and pieces
 * disagree. Apply decodes a three-letter code, judges it for the given side and writes to the map
 * and counters only once its tests have passed, so a refused move leaves no half-made change.
 * Whose turn it is stays with the caller, who passes the side.
 */
#include "server/MatchBoard.h"

#include <array>
#include <charconv>

#include "game/rules/Move.h"
#include "server/Text.h"

namespace server {
namespace {

using game::Dormakel;

std::optional<int> ParseInt(std::string_view text, int low, int high) {
    int value = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign and stops at the first character it cannot
    // use, so "7x" fails because `ptr` is not at the end. A number too large for int fails through
    // `ec`.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

const char* Describe(MoveVerdict verdict) {
    switch (verdict) {
        case MoveVerdict::Applied:
            return "applied";
        case MoveVerdict::BadCode:
            return "not a move code";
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
    return "unknown";
}

std::string MatchBoard::Serialise() const {
    std::string out = "b1:";
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (spot > 0) out.push_back(',');
        const int entry = rules_.spotsMap[spot];
        out += entry == Dormakel::BLANK ? std::string("-") : std::to_string(entry);
    }
    out += ':' + std::to_string(rules_.goatsKilled) + ':' + std::to_string(rules_.goatsInHand) +
           ':' + std::to_string(rules_.lastBoardedGoat);
    return out;
}

std::optional<MatchBoard> MatchBoard::Parse(std::string_view text) {
    const auto parts = text::Split(text, ":");
    if (parts.size() != 5 || parts[0] != "b1") return std::nullopt;
    const auto entries = text::Split(parts[1], ",");
    if (entries.size() != Dormakel::SPOT_COUNT) return std::nullopt;
    const auto killed = ParseInt(parts[2], 0, Dormakel::GOAT_COUNT);
    const auto inHand = ParseInt(parts[3], 0, Dormakel::GOAT_COUNT);
    const auto lastBoarded =
        ParseInt(parts[4], Dormakel::TIGER_COUNT - 1, Dormakel::PIECE_COUNT - 1);
    if (!killed || !inHand || !lastBoarded) return std::nullopt;
    // Tigers have the lowest piece indices and goats follow in the order they are placed, so the
    // last boarded goat tells how many were placed. With twenty goats, index TIGER_COUNT + 4 means
    // 5 placed: 15 must be in hand and at most 5 killed.
    const int boarded = *lastBoarded - (Dormakel::TIGER_COUNT - 1);
    if (*inHand != Dormakel::GOAT_COUNT - boarded || *killed > boarded) return std::nullopt;

    MatchBoard board;
    game::MatchRules& rules = board.rules_;
    rules.spotsMap.fill(Dormakel::BLANK);
    std::array<bool, Dormakel::PIECE_COUNT> seen{};
    int tigers = 0;
    int goats = 0;
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        if (entries[spot] == "-") continue;
        // The upper bound refuses a goat that has not been placed yet, and `seen` refuses a piece
        // that stands on two spots.
        const auto piece = ParseInt(entries[spot], 0, *lastBoarded);
        if (!piece || seen[*piece]) return std::nullopt;
        seen[*piece] = true;
        (*piece < Dormakel::TIGER_COUNT ? tigers : goats) += 1;
        rules.spotsMap[spot] = *piece;
    }
    // The full number of tigers must be on the board, and with 5 goats placed and 2 killed exactly
    // 3 goats.
    if (tigers != Dormakel::TIGER_COUNT || goats != boarded - *killed) return std::nullopt;
    rules.goatsKilled = *killed;
    rules.goatsInHand = *inHand;
    rules.lastBoardedGoat = *lastBoarded;
    rules.FindTrappedTigers();
    return board;
}

std::string MatchBoard::SpotMapString() const {
    std::string out;
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const int type = rules_.GetGottiTypeTypeAt(spot);
        out.push_back(type == Dormakel::TIGER ? 't' : type == Dormakel::GOAT ? 'g' : 'x');
    }
    return out;
}

MoveVerdict MatchBoard::Apply(int side, std::string_view code) {
    // The decoder checks the length only; anything but "A".."Z" must not reach an index.
    if (code.size() != 3) return MoveVerdict::BadCode;
    for (char c : code) {
        if (c < 'A' || c > 'Z') return MoveVerdict::BadCode;
    }
    const auto move = game::Move::Decode(code);
    if (!move) return MoveVerdict::BadCode;
    const int from = move->FromPositon;
    const int to = move->ToPosition;
    const int killed = move->KilledPosition;
    if (!Dormakel::IsSpot(to)) return MoveVerdict::BadCode;
    if (rules_.GetGottiTypeTypeAt(to) != Dormakel::BLANK) return MoveVerdict::Occupied;
    auto& map = rules_.spotsMap;

    if (side == Dormakel::GOAT) {
        if (killed != -1) return MoveVerdict::WrongCapture;
        // A from spot of -1 marks a placement out of the hand.
        if (from == -1) {
            if (rules_.goatsInHand <= 0) return MoveVerdict::NoGoatsInHand;
            // Both counters below move together, which keeps goats in hand plus goats placed at
            // GOAT_COUNT; Parse would refuse the stored text otherwise.
            map[to] = rules_.GetNextGoatInHand();
            rules_.lastBoardedGoat += 1;
            rules_.goatsInHand -= 1;
            return MoveVerdict::Applied;
        }
        if (rules_.goatsInHand > 0) return MoveVerdict::MustPlace;
        if (rules_.GetGottiTypeTypeAt(from) != Dormakel::GOAT) return MoveVerdict::NotOwnPiece;
        if (!rules_.isValidMove(from, to)) return MoveVerdict::NotALine;
        // The piece's index moves along, not just its kind, so it stays unique on the board.
        map[to] = map[from];
        map[from] = Dormakel::BLANK;
        return MoveVerdict::Applied;
    }

    if (rules_.GetGottiTypeTypeAt(from) != Dormakel::TIGER) return MoveVerdict::NotOwnPiece;
    const game::TigerMove tiger = rules_.checkTigerMove(from, to);
    if (!tiger.isValidMove) return MoveVerdict::NotALine;
    // The code must name the same captured spot as the rules core found, so a jump cannot hide its
    // capture or claim another one.
    if (killed != tiger.killedPosition) return MoveVerdict::WrongCapture;
    map[to] = map[from];
    map[from] = Dormakel::BLANK;
    // `lastBoardedGoat` stays as it is: a killed goat still counts as placed, and Parse expects
    // placed minus killed goats on the map.
    if (tiger.isValidKill) {
        map[killed] = Dormakel::BLANK;
        rules_.goatsKilled += 1;
    }
    return MoveVerdict::Applied;
}

std::optional<game::Dormakel::Win> MatchBoard::CheckGameOver() {
    return rules_.checkGameOver();
}

}  // namespace server

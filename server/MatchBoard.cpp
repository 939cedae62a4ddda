/*
 * Keeps one match position as text and lets moves act on it only through the rules core. Parse
 * rebuilds the rules state from stored text and refuses text whose counts contradict each other;
 * Apply and CheckGameOver then work on that state, and Serialise writes it back. Trapped tigers
 * are not in the text, so Parse works them out last.
 */
#include "server/MatchBoard.h"

#include <array>
#include <charconv>

#include "game/rules/Move.h"
#include "server/Text.h"

namespace server {
namespace {

using game::Dormakel;

// The whole of `text` must be one number in low..high: "7x", "" and, with low 0, "-1" all give
// nothing.
std::optional<int> ParseInt(std::string_view text, int low, int high) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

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
    // Piece indexes run tigers first, then goats in boarding order, so the last index tells how
    // many goats came on: TIGER_COUNT - 1 means none, TIGER_COUNT + 2 means three.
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
        // No index above the last boarded goat can be on the board, and `seen` refuses a piece
        // standing on two spots.
        const auto piece = ParseInt(entries[spot], 0, *lastBoarded);
        if (!piece || seen[*piece]) return std::nullopt;
        seen[*piece] = true;
        (*piece < Dormakel::TIGER_COUNT ? tigers : goats) += 1;
        rules.spotsMap[spot] = *piece;
    }
    // With three goats boarded and one killed, exactly two must stand on the map, beside all the
    // tigers.
    if (tigers != Dormakel::TIGER_COUNT || goats != boarded - *killed) return std::nullopt;
    rules.goatsKilled = *killed;
    rules.goatsInHand = *inHand;
    rules.lastBoardedGoat = *lastBoarded;
    rules.FindTrappedTigers();
    return board;
}

std::string MatchBoard::SpotMapString() const {
    return rules_.SpotMapString();
}

MoveVerdict MatchBoard::Apply(int side, std::string_view code) {
    // The decoder checks the length only; anything but "A".."Z" must not reach an index.
    if (code.size() != 3) return MoveVerdict::BadCode;
    for (char c : code) {
        if (c < 'A' || c > 'Z') return MoveVerdict::BadCode;
    }
    const auto move = game::Move::Decode(code);
    if (!move) return MoveVerdict::BadCode;
    return rules_.Apply(side, *move);
}

std::optional<game::Dormakel::Win> MatchBoard::CheckGameOver() {
    return rules_.checkGameOver();
}

}  // namespace server

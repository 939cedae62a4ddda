/*
 * Turns one line of text into a solved position and back into one line of JSON. AnalyseLine runs
 * the whole path: ParsePosition checks the text and fills a MaskBoard, a PositionAnalyser searches
 * it until a deadline, and AnalysisJson formats the result. Text that fails a check never reaches
 * the search, and its message becomes the answer instead. PositionText is the reverse of
 * ParsePosition.
 */
#include "game/solver/AnalyseLine.h"

#include <bit>
#include <charconv>

namespace game::solver {
namespace {

// A null pointer becomes JSON null, which marks both an unknown verdict and one without a ply
// count.
nlohmann::ordered_json Plies(const Verdict& v) {
    if (!v.known || v.plies < 0) return nullptr;
    return v.plies;
}

}  // namespace

// Checks the shape of each field first and the piece counts last, and stops at the first failure.
// The error text is written only on failure, so a caller has to test the result and not the
// string.
std::optional<MaskBoard> ParsePosition(std::string_view text, std::string& error) {
    std::string_view parts[3];
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at >= text.size()) break;
        // The last field has no space after it, so find gives npos and min cuts that down to the
        // end of the text.
        const size_t end = std::min(text.find(' ', at), text.size());
        // A fourth field is refused before it is stored, as parts has room for three.
        if (count == 3) {
            error = "expected SPOTMAP SIDE INHAND, got more";
            return std::nullopt;
        }
        parts[count++] = text.substr(at, end - at);
        at = end;
    }
    if (count != 3) {
        error = "expected SPOTMAP SIDE INHAND";
        return std::nullopt;
    }
    MaskBoard b;
    if (parts[0].size() != Dormakel::SPOT_COUNT) {
        error = "the spot map needs 25 characters";
        return std::nullopt;
    }
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
        const char c = parts[0][s];
        if (c == 't') {
            b.tigers |= 1u << s;
        } else if (c == 'g') {
            b.goats |= 1u << s;
        } else if (c != 'x') {
            error = "the spot map holds only t, g and x";
            return std::nullopt;
        }
    }
    if (parts[1] != "g" && parts[1] != "t") {
        error = "the side to move is g or t";
        return std::nullopt;
    }
    b.side = parts[1] == "g" ? Dormakel::GOAT : Dormakel::TIGER;
    int inHand = -1;
    const auto [end, ec] =
        std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), inHand);
    // The end check refuses trailing characters such as "3x", which from_chars would otherwise
    // accept as 3.
    if (ec != std::errc() || end != parts[2].data() + parts[2].size() || inHand < 0 ||
        inHand > Dormakel::GOAT_COUNT) {
        error = "goats in hand are 0 to 20";
        return std::nullopt;
    }
    b.goatsInHand = inHand;
    if (std::popcount(b.tigers) != Dormakel::TIGER_COUNT) {
        error = "a position has 4 tigers";
        return std::nullopt;
    }
    // Twelve goats on the board with 3 in hand leave 5 killed and pass; eleven with 3 leave 6 and
    // are refused.
    const int killed = GoatsKilled(b);
    if (killed < 0 || killed > 5) {
        error = "goats on the board and in hand make 15 to 20";
        return std::nullopt;
    }
    return b;
}

std::string PositionText(const MaskBoard& b) {
    std::string map(Dormakel::SPOT_COUNT, 'x');
    for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
        if (b.tigers >> s & 1) map[s] = 't';
        if (b.goats >> s & 1) map[s] = 'g';
    }
    return map + (b.side == Dormakel::GOAT ? " g " : " t ") + std::to_string(b.goatsInHand);
}

std::string MoveText(const Move& m) {
    return std::to_string(m.FromPositon) + "-" + std::to_string(m.ToPosition);
}

nlohmann::ordered_json AnalysisJson(const Analysis& a) {
    // Starts as an explicit array so that a position without moves prints [] and not null.
    nlohmann::ordered_json moves = nlohmann::ordered_json::array();
    for (const MoveVerdict& mv : a.moves) {
        moves.push_back({{"move", MoveText(mv.move)}, {"value", VerdictName(mv.after)}});
    }
    nlohmann::ordered_json out{
        {"value", VerdictName(a.value)}, {"plies", Plies(a.value)}, {"moves", std::move(moves)}};
    return out;
}

std::string AnalyseLine(std::string_view text, Tables tables, double seconds, bool& ok) {
    std::string error;
    const std::optional<MaskBoard> b = ParsePosition(text, error);
    ok = b.has_value();
    if (!b) return nlohmann::json{{"error", error}}.dump();
    PositionAnalyser analyser(tables, 22);
    // The seconds may be fractional, so they are cast to the clock's own duration before being
    // added to now.
    const Analysis a =
        analyser.Analyse(*b, PositionAnalyser::Clock::now() +
                                 std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                                     std::chrono::duration<double>(seconds)));
    return AnalysisJson(a).dump();
}

}  // namespace game::solver

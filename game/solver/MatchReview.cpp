#include "game/solver/MatchReview.h"

#include <algorithm>

namespace game::solver {
namespace {

int ScoreFor(const Verdict& v, int side) {
    if (v.outcome == Outcome::Draw) return 0;
    return (v.outcome == Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

const char* Word(int score) {
    return score > 0 ? "win" : score < 0 ? "loss" : "draw";
}

nlohmann::json VerdictJson(const Verdict& v, int side) {
    if (!v.known) return "unknown";
    return Word(ScoreFor(v, side));
}

}  // namespace

std::string SpotName(int spot) {
    if (!Dormakel::IsSpot(spot)) return "?";
    return std::string(1, static_cast<char>('a' + spot % 5)) + std::to_string(spot / 5 + 1);
}

std::string MoveNotation(const Move& m, int side) {
    const std::string piece = side == Dormakel::GOAT ? "G" : "T";
    if (m.FromPositon < 0) return piece + "@" + SpotName(m.ToPosition);
    return piece + SpotName(m.FromPositon) + (m.KilledPosition >= 0 ? "x" : "-") +
           SpotName(m.ToPosition);
}

std::vector<ReviewedMove> ReviewMatch(const std::vector<Move>& moves, Tables tables,
                                      double secondsEach) {
    std::vector<ReviewedMove> out;
    MaskBoard b;
    b.tigers = 1u << 0 | 1u << 4 | 1u << 20 | 1u << 24;
    b.goatsInHand = Dormakel::GOAT_COUNT;
    b.side = Dormakel::GOAT;
    PositionAnalyser analyser(tables, 20);
    auto deadline = [secondsEach] {
        return PositionAnalyser::Clock::now() +
               std::chrono::duration_cast<PositionAnalyser::Clock::duration>(
                   std::chrono::duration<double>(secondsEach));
    };
    std::optional<Verdict> value = analyser.Value(b, deadline());
    for (const Move& m : moves) {
        const std::vector<Move> legal = LegalMoves(b);
        if (std::find(legal.begin(), legal.end(), m) == legal.end()) break;  // not this game's
        ReviewedMove r;
        r.ply = static_cast<int>(out.size()) + 1;
        r.side = b.side;
        r.move = m;
        r.text = MoveNotation(m, b.side);
        r.before = value.value_or(Verdict{});
        const MaskBoard next = Play(b, m);
        value = analyser.Value(next, deadline());
        r.after = value.value_or(Verdict{});
        if (!r.before.known || !r.after.known) {
            r.change = "unknown";
        } else {
            const int was = ScoreFor(r.before, r.side), is = ScoreFor(r.after, r.side);
            const std::optional<Verdict> end = Settled(next, nullptr);
            if (is < was) {
                r.change = "thrown away";
                r.detail = std::string(Word(was)) + " → " + Word(is);
                for (const Move& other : legal) {
                    const std::optional<Verdict> v = analyser.Value(Play(b, other), deadline());
                    if (v && ScoreFor(*v, r.side) == was) {
                        r.best = MoveNotation(other, r.side);
                        break;
                    }
                }
            } else if (end && end->known && ScoreFor(*end, r.side) > 0) {
                r.change = "won";
            } else {
                r.change = "kept";
            }
        }
        out.push_back(r);
        b = next;
    }
    return out;
}

nlohmann::json ReviewJson(const ReviewedMove& r) {
    nlohmann::json j{{"ply", r.ply},
                     {"side", r.side == Dormakel::GOAT ? "goats" : "tigers"},
                     {"move", r.text},
                     {"before", VerdictJson(r.before, r.side)},
                     {"after", VerdictJson(r.after, r.side)},
                     {"change", r.change}};
    if (!r.detail.empty()) j["detail"] = r.detail;
    if (!r.best.empty()) j["best"] = r.best;
    return j;
}

}  // namespace game::solver

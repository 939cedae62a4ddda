/*
 * Asks the backend's analyse endpoint to judge a board position and turns its JSON answer into a
 * solver analysis from which a move can be picked. A caller gets the user from Caller, builds the
 * request with Request, sends it itself and hands the finished request to Read together with the
 * same board, since the answer is checked against that board's legal moves. BestKnown then chooses
 * among the verdicts. One bad entry drops the whole answer, and nothing is remembered between
 * calls.
 */
#include "game/offline/ServiceAnalysis.h"

#include <nlohmann/json.hpp>
#include <random>

#include "engine/core/Log.h"
#include "game/backend/DormakelAPI.h"
#include "game/solver/AnalyseLine.h"

namespace game::service_analysis {
namespace {

using namespace std::chrono_literals;

// Beyond this many goats in hand the exact search does not finish in a move's time.
constexpr int kLocalInHand = 6;

// The answer's body, kept whole for Read; `status` decides as for every endpoint.
struct AnalyseAnswer {
    static constexpr const char* kRecordName = "AnalyseAnswer";
    int status = 0;
    nlohmann::json body;
    // Parsing with exceptions off gives a discarded value for broken text, which is no object, so
    // bad JSON ends in nothing like a missing status does.
    static std::optional<AnalyseAnswer> FromJson(std::string_view text) {
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_object() || !j.contains("status") || !j["status"].is_number_integer())
            return std::nullopt;
        // Braced initialisers are evaluated left to right, so the status is read before `j` is
        // moved into the body.
        return AnalyseAnswer{j["status"].get<int>(), std::move(j)};
    }
};

// Tells two kinds of "no value" apart: "unknown" gives a verdict with `known` false, while a
// non-string or another name gives nothing, which makes Read refuse the whole answer. `plies` may
// be null.
std::optional<solver::Verdict> ReadVerdict(const nlohmann::json& value,
                                           const nlohmann::json* plies) {
    if (!value.is_string()) return std::nullopt;
    const std::string name = value.get<std::string>();
    solver::Verdict v;
    if (name == "unknown") return v;
    v.known = true;
    if (name == "tigers") {
        v.outcome = solver::Outcome::Tigers;
    } else if (name == "goats") {
        v.outcome = solver::Outcome::Goats;
    } else if (name == "draw") {
        v.outcome = solver::Outcome::Draw;
    } else {
        return std::nullopt;
    }
    // A count that is missing, outside 0..999 or attached to a draw is ignored and leaves the
    // default; it does not spoil the verdict.
    if (plies && plies->is_number_integer() && v.outcome != solver::Outcome::Draw) {
        const int n = plies->get<int>();
        if (n >= 0 && n < 1000) v.plies = n;
    }
    return v;
}

// 1 for a win of `side`, 0 for a draw, -1 for a loss: outcome Tigers with side GOAT compares false
// with true and gives -1. The verdict must be known, which BestKnown checks first.
int ScoreFor(const solver::Verdict& v, int side) {
    if (v.outcome == solver::Outcome::Draw) return 0;
    return (v.outcome == solver::Outcome::Goats) == (side == Dormakel::GOAT) ? 1 : -1;
}

}  // namespace

std::optional<UserData> Caller(const engine::SettingsStore& settings) {
    const DormakelAPI api = DormakelAPI::Current();
    if (api.BASE_URL.empty() || api.API_KEY.empty()) return std::nullopt;
    return UserData::Load(settings);
}

// Six goats in hand still go to the local search, seven do not.
bool BeyondLocal(const solver::MaskBoard& board) {
    return board.goatsInHand > kLocalInHand;
}

BackendRequest Request(const solver::MaskBoard& board, const UserData& user) {
    BackendRequest request = BackendRequest::Post(
        DormakelAPI::Current().ANALYSE, {{"position", solver::PositionText(board)}}, user);
    request.SetTimeouts(2s, 4s);
    return request;
}

std::optional<solver::Analysis> Read(const BackendRequest& request,
                                     const solver::MaskBoard& board) {
    std::optional<AnalyseAnswer> answer;
    const BackendOutcome outcome = request.Classify(answer);
    if (outcome != BackendOutcome::Success) {
        engine::Log::Info(std::string("analysis from the service: ") + BackendOutcomeName(outcome));
        return std::nullopt;
    }
    const nlohmann::json& body = answer->body;
    solver::Analysis out;
    const auto value = ReadVerdict(body.value("value", nlohmann::json()),
                                   body.contains("plies") ? &body["plies"] : nullptr);
    const auto moves = body.find("moves");
    const std::vector<Move> legal = solver::LegalMoves(board);
    // Fewer entries than legal moves are accepted. When `moves` is absent or no array, `fits` is
    // false and the loop below never touches it.
    bool fits = value && moves != body.end() && moves->is_array() && moves->size() <= legal.size();
    std::vector<bool> seen(legal.size(), false);
    for (size_t i = 0; fits && i < moves->size(); ++i) {
        const nlohmann::json& m = (*moves)[i];
        const auto text = m.is_object() ? m.find("move") : m.end();
        const auto after =
            m.is_object() ? ReadVerdict(m.value("value", nlohmann::json()), nullptr) : std::nullopt;
        fits = after && text != m.end() && text->is_string();
        // One past the last index stands for "not found", which the test after the search refuses.
        size_t at = legal.size();
        for (size_t k = 0; fits && k < legal.size(); ++k) {
            if (solver::MoveText(legal[k]) == text->get<std::string>()) at = k;
        }
        // `seen` refuses a move listed twice, so each legal move gets at most one verdict.
        fits = fits && at < legal.size() && !seen[at];
        if (!fits) break;
        seen[at] = true;
        out.moves.push_back({legal[at], *after});
    }
    if (!fits) {
        engine::Log::Warning("analysis from the service does not fit the position; not used");
        return std::nullopt;
    }
    out.value = *value;
    return out;
}

Move BestKnown(const solver::Analysis& analysis, int side, uint64_t seed) {
    Move best = Move::None();
    bool allKnown = true;
    // -2 lies below the lowest score of -1, so the first known move is taken whatever its key.
    int bestScore = -2, bestKey = 0;
    uint64_t bestTie = 0;
    std::mt19937_64 rng(seed);
    for (const solver::MoveVerdict& mv : analysis.moves) {
        allKnown = allKnown && mv.after.known;
        if (!mv.after.known) continue;
        const int score = ScoreFor(mv.after, side);
        // A win without a count ranks as the quickest and a loss without one as the shortest. With
        // counts, wins in 3 and 5 get keys 3 and 5, losses in 4 and 10 get -4 and -10, so the win
        // in 3 and the loss in 10 come first.
        const int plies = mv.after.plies < 0 ? 0 : mv.after.plies;
        // Lower is better: a quick win, a long loss.
        const int key = score > 0 ? plies : score < 0 ? -plies : 0;
        // Drawn once for each known move, needed or not, so the same seed and move order give the
        // same choice.
        const uint64_t tie = rng();
        if (score > bestScore ||
            (score == bestScore && (key < bestKey || (key == bestKey && tie < bestTie)))) {
            best = mv.move;
            bestScore = score;
            bestKey = key;
            bestTie = tie;
        }
    }
    // A known loss is no choice while a move not known might still hold.
    if (bestScore < 0 && !allKnown) return Move::None();
    return best;
}

}  // namespace game::service_analysis

/*
 * Keeps finished matches as one JSON text under a single settings key. Load turns that text into
 * matches and tolerates damage at each level: the whole text, an entry, a field or a move. Save
 * goes through Load, puts the new match in front and writes the whole list again, so whatever Load
 * dropped is gone from the store after the next Save.
 */
#include "game/match/ReviewLog.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "game/rules/Dormakel.h"

namespace game {

namespace {

// Stops at the first bad code instead of skipping it, because later moves build on the position
// the earlier ones leave. If the third of five codes is bad, two moves remain.
std::vector<Move> ReadMoves(const nlohmann::json& codes) {
    std::vector<Move> moves;
    if (!codes.is_array()) return moves;
    for (const nlohmann::json& code : codes) {
        const std::optional<Move> m =
            code.is_string() ? Move::Decode(code.get<std::string>()) : std::nullopt;
        // Spots are checked here: the stored text came from outside the program's memory.
        if (!m || !Dormakel::IsSpot(m->ToPosition) ||
            (m->FromPositon != -1 && !Dormakel::IsSpot(m->FromPositon)) ||
            (m->KilledPosition != -1 && !Dormakel::IsSpot(m->KilledPosition))) {
            break;
        }
        moves.push_back(*m);
    }
    return moves;
}

}  // namespace

std::vector<KeptMatch> ReviewLog::Load(const engine::SettingsStore& settings) {
    std::vector<KeptMatch> matches;
    const std::string text = settings.GetString(kKey, "");
    if (text.empty()) return matches;
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // and so takes the warning path below.
    const nlohmann::json stored = nlohmann::json::parse(text, nullptr, false);
    if (!stored.is_array()) {
        engine::Log::Warning("stored matches for review are unreadable; starting afresh");
        return matches;
    }
    for (const nlohmann::json& entry : stored) {
        KeptMatch match;
        if (entry.is_array()) {
            match.moves = ReadMoves(entry);
        } else if (entry.is_object()) {
            // A missing field comes back as null, which ReadMoves turns into no moves. The type
            // checks below come before each get, which would throw on another type.
            match.moves = ReadMoves(entry.value("moves", nlohmann::json()));
            const nlohmann::json online = entry.value("online", nlohmann::json());
            match.online = online.is_boolean() && online.get<bool>();
            const nlohmann::json name = entry.value("opponent", nlohmann::json());
            if (match.online && name.is_string() && name.get<std::string>().size() <= kLongestName)
                match.opponent = name.get<std::string>();
        } else {
            continue;
        }
        matches.push_back(std::move(match));
        // Entries skipped above do not count towards the limit.
        if (static_cast<int>(matches.size()) == kKept) break;
    }
    return matches;
}

void ReviewLog::Save(engine::SettingsStore& settings, const KeptMatch& match) {
    std::vector<KeptMatch> matches = Load(settings);
    matches.insert(matches.begin(), match);
    // With ten matches stored, the insertion makes eleven and the oldest, at the end, falls off.
    if (static_cast<int>(matches.size()) > kKept) matches.resize(kKept);
    nlohmann::json stored = nlohmann::json::array();
    for (const KeptMatch& m : matches) {
        nlohmann::json codes = nlohmann::json::array();
        for (const Move& move : m.moves)
            codes.push_back(move.Encode());
        nlohmann::json entry{{"moves", std::move(codes)}, {"online", m.online}};
        if (m.online) entry["opponent"] = m.opponent.size() <= kLongestName ? m.opponent : "";
        stored.push_back(std::move(entry));
    }
    // A name from the wire may hold any bytes; the stored text must still be written.
    settings.SetString(kKey, stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace game

/*
 * Keeps finished matches in the settings store as a JSON list of matches, each a list of encoded
 * moves. Save reads the stored list through Load, puts the new match in front and writes
 * everything back, so whatever Load drops is gone for good after the next Save.
 */
#include "game/offline/ReviewLog.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "game/rules/Dormakel.h"

namespace game {

std::vector<std::vector<Move>> ReviewLog::Load(const engine::SettingsStore& settings) {
    std::vector<std::vector<Move>> matches;
    const std::string text = settings.GetString(kKey, "");
    if (text.empty()) return matches;
    // Parsing is told not to throw; broken text gives a discarded value, which is no array and so
    // takes the warning path below.
    const nlohmann::json stored = nlohmann::json::parse(text, nullptr, false);
    if (!stored.is_array()) {
        engine::Log::Warning("stored matches for review are unreadable; starting afresh");
        return matches;
    }
    for (const nlohmann::json& match : stored) {
        if (!match.is_array()) continue;
        std::vector<Move> moves;
        for (const nlohmann::json& code : match) {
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
        // A match cut short by a bad move is still added, even when empty, so the matches after it
        // keep their places in the list.
        matches.push_back(std::move(moves));
        if (static_cast<int>(matches.size()) == kKept) break;
    }
    return matches;
}

void ReviewLog::Save(engine::SettingsStore& settings, const std::vector<Move>& moves) {
    std::vector<std::vector<Move>> matches = Load(settings);
    matches.insert(matches.begin(), moves);
    // With ten stored, the new match makes eleven and the oldest, at the end, is dropped.
    if (static_cast<int>(matches.size()) > kKept) matches.resize(kKept);
    nlohmann::json stored = nlohmann::json::array();
    for (const std::vector<Move>& match : matches) {
        nlohmann::json codes = nlohmann::json::array();
        for (const Move& m : match)
            codes.push_back(m.Encode());
        stored.push_back(std::move(codes));
    }
    settings.SetString(kKey, stored.dump());
}

}  // namespace game

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "game/solver/PositionAnalyser.h"

namespace game::solver {

// "SPOTMAP SIDE INHAND": 25 of "t", "g", "x" (spot 0 first), "g" or "t" to move, goats in hand.
std::optional<MaskBoard> ParsePosition(std::string_view text, std::string& error);
// The same text for a board.
std::string PositionText(const MaskBoard& board);
// "F-T", F -1 for a placement.
std::string MoveText(const Move& move);

// {"value", "plies", "moves"} of an analysis, as the line below prints it.
nlohmann::ordered_json AnalysisJson(const Analysis& analysis);

// One JSON line: the value, the plies (or null) and every legal move with the value after it;
// {"error": ...} for a text that is not a legal position.
std::string AnalyseLine(std::string_view text, Tables tables, double seconds, bool& ok);

}  // namespace game::solver

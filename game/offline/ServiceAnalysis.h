#pragma once

#include <cstdint>
#include <optional>

#include "engine/store/SettingsStore.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/UserData.h"
#include "game/solver/PositionAnalyser.h"

namespace game {

// The service's analyse endpoint, for positions the game cannot solve in time itself: asked
// only for a signed-in player with a configured backend. Every failure (no answer, a refusal,
// an answer that does not fit the position) leaves the game to its own search.
namespace service_analysis {

// The player to ask for; nothing when nobody is signed in or no backend is configured.
std::optional<UserData> Caller(const engine::SettingsStore& settings);
// Placement positions too early for the game's own exact search in a move's time.
bool BeyondLocal(const solver::MaskBoard& board);
// A request with short time-outs: a move or a hint waits for it.
BackendRequest Request(const solver::MaskBoard& board, const UserData& user);
// The answer as an analysis of `board`, or nothing when it is no success or does not fit: a
// move that is not legal there, or a value that is not one of the four names.
std::optional<solver::Analysis> Read(const BackendRequest& request, const solver::MaskBoard& board);
// A move that keeps the best known value for the side to move, the quickest win and the
// slowest loss first, ties by `seed`; None when no move's value is known.
Move BestKnown(const solver::Analysis& analysis, int side, uint64_t seed);

}  // namespace service_analysis
}  // namespace game

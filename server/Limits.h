#pragma once

#include <cstdint>
#include <string>

#include "server/Api.h"

// The limits a public game service needs against one player or one address, counted in the
// store so that every instance sees the same counts.
namespace server::limits {

// Seconds a sign-in to `email` from `address` must wait after many wrong passwords (a delay that
// grows with each one, never a lock); 0 when it may go ahead.
int64_t LoginWait(Context& ctx, const std::string& email, const std::string& address);
void LoginFailed(Context& ctx, const std::string& email, const std::string& address);
void LoginSucceeded(Context& ctx, const std::string& email);

enum class NewAccount { Registration, Guest };
// Counts one more account of `kind` from `address`; false when that is beyond this hour's
// limit.
bool AllowNewAccount(Context& ctx, NewAccount kind, const std::string& address);

// Unknown private-game codes: a player who tried too many this minute is refused before the
// store is asked.
bool CodesBlocked(Context& ctx, const std::string& user_id);
void WrongCode(Context& ctx, const std::string& user_id);

// Counts one more analysis for the player; false when that is beyond this minute's limit.
bool AllowAnalysis(Context& ctx, const std::string& user_id);

// The answer to a request over a limit: status 429 and a sentence the game shows.
Answer TooMany(const char* key, std::string text);

}  // namespace server::limits

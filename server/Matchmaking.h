#pragma once

#include "server/Api.h"

namespace server {

// Automatic pairing and private games. Pairing happens inside the store's transactions, so
// several service instances can share one database.
class Matchmaking {
  public:
    static constexpr int64_t kPrivateSeconds = 10 * 60;  // a private code stays open this long

    explicit Matchmaking(Context& context) : ctx_(context) {}

    // auto-match; a POST may carry the side the player wishes for ("side": "1" or "2"), which
    // the pairing honours as Store::AutoMatch says.
    Answer AutoMatch(const Request& request);
    Answer CreatePrivate(const Request& request);
    Answer JoinPrivate(const Request& request);

  private:
    SessionRecord FreshSession(const std::string& user_id, SessionRecord::Kind kind) const;
    // Tells the waiting player of its match and answers the arriving one.
    Answer Started(const Caller& caller, const SessionRecord& session);

    Context& ctx_;
};

// The account of a player, or a stand-in named "Player" for one deleted meanwhile.
UserRecord PlayerOrStandIn(Store& store, const std::string& id);
// One player as the other sees it; `side` is the receiver's.
game::protocol::Opponent OpponentOf(const UserRecord& user, int receiver_side);
// "id##name##avatar##side", the same as text.
std::string OpponentText(const UserRecord& user, int receiver_side);

}  // namespace server

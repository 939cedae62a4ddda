#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/Api.h"
#include "server/MatchEvents.h"
#include "server/broker/MqttPublisher.h"

namespace server {

// Players' presence as their own broker connections tell it: each says "online" once connected
// and leaves "offline" as its last will, which the broker publishes when the connection drops.
// A change is stored (the store pairs nobody with a waiting player who is away) and told to the
// opponent of each of the player's live matches as a numbered event. The turn clock is not
// touched: an absent player's turn runs on, and the relay decides a time-out as always.
class Presence {
  public:
    explicit Presence(Context& context) : ctx_(context), events_(context.publisher) {}

    // One note from the broker, on topic "presence/<user id>"; one of another shape is logged
    // and dropped. Safe from any one thread at a time per player's notes (they are taken in
    // the order the broker delivered them).
    void Take(const std::string& topic, const std::string& payload);

  private:
    // The events for the opponents of the player's live matches.
    std::vector<EventRecord> Tell(const std::string& user_id, bool online);

    Context& ctx_;
    EventPublisher events_;
};

// Reads the presence notes off the broker on a connection of its own (the service's login) and
// hands them, in arrival order, to a thread of its own, so the broker's network thread never
// waits for the store. Null, with `error`, when the broker refuses the login or the
// subscription; the service then plays on without presence.
class PresenceWatcher {
  public:
    static std::unique_ptr<PresenceWatcher> Start(BrokerSettings settings, Presence& presence,
                                                  std::string& error);
    virtual ~PresenceWatcher() = default;
};

}  // namespace server

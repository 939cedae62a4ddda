#pragma once

#include <string>
#include <vector>

#include "game/protocol/MatchProtocol.h"
#include "server/broker/Publisher.h"
#include "server/store/Store.h"

namespace server {

// A stored event as the broker and catch-up carry it: the protocol's envelope with the event's
// number.
game::protocol::Envelope EnvelopeOf(const EventRecord& event);

// A new event of a match for `user_id`, numbered by the store when its change commits.
template <class Message>
EventRecord EventFor(const std::string& user_id, const Message& message, int64_t at) {
    const game::protocol::Envelope envelope = game::protocol::ToEnvelope(message);
    return {
        message.session, user_id,         0, std::string(game::protocol::NameOf(Message::kKind)),
        envelope.msg,    envelope.status, at};
}

// The one sender of committed match events: each goes to its receiver's topic with its number.
// One the broker does not take is only logged; the store keeps it, and the player catches up.
class EventPublisher {
  public:
    explicit EventPublisher(Publisher& publisher) : publisher_(publisher) {}
    void Send(const std::vector<EventRecord>& events);

  private:
    Publisher& publisher_;
};

}  // namespace server

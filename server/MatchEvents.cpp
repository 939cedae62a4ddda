/*
 * Sends stored match events to their receivers' broker topics, one after another in the order
 * given, each wrapped in the protocol's envelope.
 */
#include "server/MatchEvents.h"

#include "engine/core/Log.h"

namespace server {

namespace protocol = game::protocol;

protocol::Envelope EnvelopeOf(const EventRecord& event) {
    return {event.msg, event.status, event.session_id, event.seq};
}

void EventPublisher::Send(const std::vector<EventRecord>& events) {
    for (const EventRecord& event : events) {
        const std::string topic = "dk_" + event.user_id + "/" + event.kind;
        // A failed publish does not stop the loop, so a receiver can see a gap in the numbers.
        if (!publisher_.Publish(topic, protocol::EncodeEnvelope(EnvelopeOf(event)))) {
            engine::Log::Warning(event.kind + " " + std::to_string(event.seq) + " of session " +
                                 event.session_id +
                                 " not handed to the broker; it is kept for catching up");
        }
    }
}

}  // namespace server

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/broker/Publisher.h"

namespace server {

struct BrokerSettings {
    std::string host;
    int port = 8883;
    std::string ca_file, user, password, client_id;  // empty client_id: a unique one is made
    // Optional: a topic filter subscribed (QoS 1) after every connect, and what becomes of its
    // messages. The callback runs on the publisher's network thread. With a filter the
    // publisher counts as connected only once the broker has granted the subscription.
    std::string subscribe;
    std::function<void(const std::string& topic, const std::string& payload)> on_message;
};

// Connects to the broker with MQTT 3.1.1 over TLS 1.2 or later, the broker's certificate
// checked against ca_file and the host name. Waits for the first answer: a refused login or a
// failed TLS handshake gives null and the reason in `error` (never the password). A broker that
// cannot be reached yet gives a publisher that keeps trying in the background.
//
// The publisher reconnects on its own with a growing delay; while it is not connected Publish
// returns false at once. Destroying it waits briefly for unacknowledged messages, then
// disconnects.
std::unique_ptr<Publisher> ConnectPublisher(const BrokerSettings& settings, std::string& error);

}  // namespace server

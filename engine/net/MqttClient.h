#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/MainThreadQueue.h"

namespace engine {

// One publication of the client's own, at QoS 1 and not retained.
struct MqttMessage {
    std::string topic;  // empty: none
    std::string payload;
};

struct MqttOptions {
    std::string host;
    int port = 8883;
    // Certificates (PEM) that vouch for the broker; empty: the system's store. The broker's
    // certificate and name are always checked.
    std::string ca_file;
    std::string client_id;
    std::string user_name;
    std::string password;
    int keep_alive_seconds = 60;
    // The connection's last will: the broker publishes it when the connection drops without a
    // DISCONNECT (a crash, a kill, a network gone quiet for one and a half keep-alive periods).
    // Disconnect() publishes it itself before it closes, so subscribers learn of every end.
    MqttMessage will;
    // Published once connected and subscribed, before Connect() returns.
    MqttMessage birth;
    // Bounds each of connect, subscribe and disconnect.
    std::chrono::milliseconds timeout{10'000};
};

// An MQTT 3.1.1 client over TLS 1.2 with one subscription and a clean session.
//
// Connect() blocks, so it belongs on a worker (a background job), never the main thread. Each
// publication that arrives is first given to the receiver on the client's own thread, in
// arrival order; the receiver must touch no game state there and answers what the main thread
// is to do with the message. That action is posted to the main-thread queue with the
// receiver's liveness token, so it runs in arrival order and never after its owner is gone.
class MqttClient {
  public:
    using Receiver = std::function<MainThreadQueue::Action(const std::string& topic,
                                                           const std::string& payload)>;

    // The Paho MQTT C++ client. Nothing is sent until Connect().
    static std::shared_ptr<MqttClient> Create(MqttOptions options);

    virtual ~MqttClient() = default;

    // Before Connect(). An empty action drops the message.
    virtual void SetReceiver(AliveRef alive, Receiver receiver) = 0;
    // Before Connect(): posted to the main-thread queue with `alive` when an established
    // connection drops (not when Disconnect() closes it). The client does not reconnect.
    virtual void SetConnectionLost(AliveRef alive, MainThreadQueue::Action lost) = 0;
    // Connects and subscribes to `topic_filter` at `qos`. False, with `error` (never a secret),
    // when either fails or takes longer than the options allow; the client is then closed.
    virtual bool Connect(const std::string& topic_filter, int qos, std::string& error) = 0;
    // Safe from any thread.
    virtual bool IsConnected() const = 0;
    // False, with `error`, when the broker could not be told; the client is closed either way.
    virtual bool Disconnect(std::string& error) = 0;
};

}  // namespace engine

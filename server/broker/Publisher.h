#pragma once

#include <string>

namespace server {

// Hands a message to the broker for one player's topic, at least once (QoS 1). Safe to call
// from any request thread. Returns false when the message could not be queued (logged by the
// implementation, without the payload).
class Publisher {
  public:
    virtual ~Publisher() = default;
    virtual bool Publish(const std::string& topic, const std::string& payload) = 0;
};

}  // namespace server

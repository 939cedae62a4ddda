#pragma once

#include <memory>
#include <string>

#include "server/broker/MqttPublisher.h"

namespace server {

// Players' own broker logins. Each is user name = user id, bound to client id "dk_" + user id,
// and may read only "dk_" + user id + "/+"; it publishes nothing.
class BrokerLogins {
  public:
    virtual ~BrokerLogins() = default;
    // True once the broker has the login (made now, or there already). Safe from any thread.
    virtual bool Grant(const std::string& user_id, const std::string& password) = 0;
    // True once the broker has no login for the user (also when it had none).
    virtual bool Revoke(const std::string& user_id) = 0;
};

// The admin side of mosquitto's dynamic security plugin, over `settings`' login (which must be
// allowed "$CONTROL/dynamic-security/#"). Null with `error` set when the broker refuses the
// login or the control topic; never the password in `error` or the log.
std::unique_ptr<BrokerLogins> ConnectBrokerAdmin(BrokerSettings settings, std::string& error);

}  // namespace server

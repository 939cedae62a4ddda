#pragma once

#include <memory>
#include <string>

#include "server/broker/MqttPublisher.h"

namespace server {

// Players' own broker logins. Each is user name = user id, bound to client id "dk_" + user id,
// may read only "dk_" + user id + "/+", and publishes only to its own presence topic,
// "presence/" + user id (the service reads it).
class BrokerLogins {
  public:
    virtual ~BrokerLogins() = default;
    // True once the broker takes the login. Safe from any thread.
    virtual bool Grant(const std::string& user_id, const std::string& password) = 0;
    // True once the broker refuses the login for good (also when it did already), and has
    // closed a connection that used it. Safe from any thread.
    virtual bool Revoke(const std::string& user_id) = 0;
};

// The admin side of the broker's plugin for players' logins (server/broker/PlayerLoginPlugin.cpp),
// over `settings`' login (the plugin's admin_user). The plugin checks each player's password as
// the service derives it from the user id with the player key, so Grant has nothing to make;
// Revoke sends the revocation and waits for the plugin's answer. Null with `error` set when the
// broker refuses the login or the answers' topic; never the password in `error` or the log.
std::unique_ptr<BrokerLogins> ConnectBrokerAdmin(BrokerSettings settings, std::string& error);

}  // namespace server

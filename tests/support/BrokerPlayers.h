#pragma once

// Players' own broker logins for tests that run the broker alone: the password derived from the
// user id with the player key that tools/services.sh wrote into server.json, as the service
// derives it at sign-in, and revocations through the admin login there.

#include <sodium.h>

#include <memory>
#include <mutex>
#include <string>

#include "BrokerEnvironment.h"
#include "server/broker/BrokerLogins.h"
#include "server/broker/PlayerPassword.h"

namespace testing_support {

class BrokerPlayers {
  public:
    // The players of the broker in $DORMAKEL_TEST_SERVICES.
    static BrokerPlayers& Get() {
        static BrokerPlayers players;
        return players;
    }

    // The password of the login of user `id` (client id "dk_" + id); empty without a key.
    std::string PasswordOf(const std::string& id) {
        if (player_key_.empty()) return {};
        return server::crypto::BrokerPassword(player_key_, id);
    }

    // Ends the login for good, as the deletion of an account does.
    bool Revoke(const std::string& id) {
        std::lock_guard lock(mutex_);
        return admin_ && admin_->Revoke(id);
    }

  private:
    BrokerPlayers() {
        const nlohmann::json server = ReadJson(Env("DORMAKEL_TEST_SERVICES") + "/server.json");
        if (!server.is_object() || !server.contains("broker")) return;
        const auto& b = server.at("broker");
        if (sodium_init() >= 0) player_key_ = b.value("player_key", "");
        server::BrokerSettings settings;
        settings.host = b.value("host", "");
        settings.port = b.value("port", 0);
        settings.ca_file = b.value("ca_file", "");
        settings.user = b.value("admin_user", "");
        settings.password = b.value("admin_password", "");
        std::string error;
        admin_ = server::ConnectBrokerAdmin(settings, error);
    }

    std::mutex mutex_;  // one revocation at a time
    std::string player_key_;
    std::unique_ptr<server::BrokerLogins> admin_;
};

}  // namespace testing_support

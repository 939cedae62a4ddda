#pragma once

// Players' own broker logins for tests that run the broker alone: made through the admin login
// that tools/services.sh wrote into server.json, as the service makes them at sign-in.

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "BrokerEnvironment.h"
#include "server/broker/BrokerLogins.h"

namespace testing_support {

class BrokerPlayers {
  public:
    // The players of the broker in $DORMAKEL_TEST_SERVICES.
    static BrokerPlayers& Get() {
        static BrokerPlayers players;
        return players;
    }

    // The password of the login of user `id` (client id "dk_" + id), made on first use; empty
    // when the broker did not take it.
    std::string PasswordOf(const std::string& id) {
        std::lock_guard lock(mutex_);
        if (const auto it = passwords_.find(id); it != passwords_.end()) return it->second;
        if (!admin_) return {};
        std::random_device device;
        const std::string password = "pw" + std::to_string(device()) + std::to_string(device());
        if (!admin_->Grant(id, password)) return {};
        return passwords_[id] = password;
    }

    // Removes the login, as the deletion of an account does.
    bool Revoke(const std::string& id) {
        std::lock_guard lock(mutex_);
        passwords_.erase(id);
        return admin_ && admin_->Revoke(id);
    }

  private:
    BrokerPlayers() {
        const nlohmann::json server = ReadJson(Env("DORMAKEL_TEST_SERVICES") + "/server.json");
        if (!server.is_object() || !server.contains("broker")) return;
        const auto& b = server.at("broker");
        server::BrokerSettings settings;
        settings.host = b.value("host", "");
        settings.port = b.value("port", 0);
        settings.ca_file = b.value("ca_file", "");
        settings.user = b.value("admin_user", "");
        settings.password = b.value("admin_password", "");
        std::string error;
        admin_ = server::ConnectBrokerAdmin(settings, error);
    }

    std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
    std::unique_ptr<server::BrokerLogins> admin_;
};

}  // namespace testing_support

#include "server/broker/BrokerLogins.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "engine/core/Log.h"

namespace server {
namespace {

using Json = nlohmann::json;

constexpr const char* kControlTopic = "$CONTROL/dormakel-players/v1";
constexpr const char* kResponseTopic = "$CONTROL/dormakel-players/v1/response";
// The plugin answers within milliseconds; a broker that does not is treated as a failure.
constexpr auto kAnswerWait = std::chrono::seconds(5);

class PlayerLoginsAdmin final : public BrokerLogins {
  public:
    bool Start(BrokerSettings settings, std::string& error) {
        settings.subscribe = kResponseTopic;
        settings.on_message = [this](const std::string&, const std::string& payload) {
            Answered(payload);
        };
        connection_ = ConnectPublisher(settings, error);
        return connection_ != nullptr;
    }

    // The broker derives the password itself: a sign-in changes nothing there.
    bool Grant(const std::string&, const std::string&) override { return true; }

    bool Revoke(const std::string& user_id) override {
        return Run("revoke", user_id, {{{"command", "revokePlayer"}, {"username", user_id}}});
    }

  private:
    // Sends the commands in one message and waits for every answer; true when none failed.
    bool Run(const char* what, const std::string& user_id, std::vector<Json> commands) {
        std::vector<std::string> ids;
        {
            std::lock_guard lock(mutex_);
            for (Json& command : commands) {
                ids.push_back(std::to_string(++next_id_));
                command["correlationData"] = ids.back();
                answers_.emplace(ids.back(), std::nullopt);
            }
        }
        const Json message = {{"commands", commands}};
        bool sent = connection_->Publish(kControlTopic, message.dump());
        std::unique_lock lock(mutex_);
        if (sent) {
            sent = changed_.wait_for(lock, kAnswerWait, [&] {
                for (const std::string& id : ids) {
                    if (!answers_.at(id)) return false;
                }
                return true;
            });
        }
        bool ok = sent;
        std::string failure = sent ? "" : "no answer from the broker";
        for (const std::string& id : ids) {
            const auto& answer = answers_.at(id);
            if (answer && !answer->empty()) {
                ok = false;
                failure = *answer;
            }
            answers_.erase(id);
        }
        lock.unlock();
        if (!ok) {
            engine::Log::Error(std::string("broker login ") + what + " for user " + user_id +
                               " failed: " + failure);
        }
        return ok;
    }

    // Network thread: each response carries the correlation data of its command.
    void Answered(const std::string& payload) {
        const Json body = Json::parse(payload, nullptr, false);
        if (!body.is_object() || !body["responses"].is_array()) return;
        {
            std::lock_guard lock(mutex_);
            for (const Json& response : body["responses"]) {
                if (!response.is_object() || !response["correlationData"].is_string()) continue;
                const auto it = answers_.find(response["correlationData"].get<std::string>());
                if (it == answers_.end()) continue;
                const auto error = response.find("error");
                it->second = error != response.end() && error->is_string()
                                 ? error->get<std::string>()
                                 : std::string();
            }
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t next_id_ = 0;
    // Commands waiting for their answer: empty text for success, else the plugin's error.
    std::map<std::string, std::optional<std::string>> answers_;
    // Last member: destroyed first, so its thread is gone before what the callback touches.
    std::unique_ptr<Publisher> connection_;
};

}  // namespace

std::unique_ptr<BrokerLogins> ConnectBrokerAdmin(BrokerSettings settings, std::string& error) {
    auto admin = std::make_unique<PlayerLoginsAdmin>();
    if (!admin->Start(std::move(settings), error)) return nullptr;
    return admin;
}

}  // namespace server

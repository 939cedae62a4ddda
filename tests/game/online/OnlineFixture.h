#pragma once

// The online match screen on a headless runtime: a backend on loopback HTTPS that keeps every
// request and answers as each test says, and a broker client that stands in for Paho (the real
// one is tested against the real broker, and the whole screen end to end in tests/e2e/online).

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpsTest.h"
#include "TestRuntime.h"
#include "engine/net/FormCodec.h"
#include "engine/net/MqttClient.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchOutbox.h"
#include "game/online/OnlineGame.h"
#include "game/protocol/MatchProtocol.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/Scenes.h"

namespace online_testing {

using game::Dormakel;
using game::OnlineGame;

// Connects at once (or fails as told) and delivers what a test publishes, the way the real
// client does: through the receiver, then the main-thread queue with the receiver's token.
class FakeMqttClient final : public engine::MqttClient {
  public:
    bool refuse = false;
    std::string filter;
    int qos = -1;
    engine::MqttOptions options;
    int disconnects = 0;

    void SetReceiver(engine::AliveRef alive, Receiver receiver) override {
        alive_ = std::move(alive);
        receiver_ = std::move(receiver);
    }
    void SetConnectionLost(engine::AliveRef alive, engine::MainThreadQueue::Action lost) override {
        lost_alive_ = std::move(alive);
        lost_ = std::move(lost);
    }
    bool Connect(const std::string& topic_filter, int q, std::string& error) override {
        filter = topic_filter;
        qos = q;
        if (refuse) {
            error = "MQTT error [5]: Not authorized";
            return false;
        }
        connected_ = true;
        return true;
    }
    bool IsConnected() const override { return connected_; }
    bool Disconnect(std::string&) override {
        ++disconnects;
        connected_ = false;
        return true;
    }
    // A publication arriving from the broker.
    void Deliver(const std::string& topic, const std::string& payload) {
        if (!receiver_) return;
        if (auto action = receiver_(topic, payload)) {
            engine::MainThreadQueue::Post(alive_, std::move(action));
        }
    }

    // The broker goes away.
    void Lose() {
        connected_ = false;
        if (lost_) engine::MainThreadQueue::Post(lost_alive_, lost_);
    }

  private:
    engine::AliveRef alive_, lost_alive_;
    Receiver receiver_;
    engine::MainThreadQueue::Action lost_;
    std::atomic<bool> connected_{false};
};

struct Request {
    std::string path;
    std::string method;
    std::string user_id;
    std::string access_token;
    std::string api_key;
    engine::form::Fields form;
    std::string Field(const std::string& key) const {
        for (const auto& [k, v] : form) {
            if (k == key) return v;
        }
        return "<missing>";
    }
};

struct Reply {
    int http = 200;
    std::string body;
};

inline constexpr const char* kSession = "s-1";

// A signed-in player (user 7, "Ann") on the online screen, with the backend and the broker
// stand-ins. Answers default to the service's plain "OK".
class OnlineFixture : public net_testing::LoopbackHttpsTest {
  public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Request seen{req.path,
                         req.method,
                         req.get_header_value("USER-ID"),
                         req.get_header_value("API-ACCESS-TOKEN"),
                         req.get_header_value("API-KEY"),
                         engine::form::Decode(req.body).value_or(engine::form::Fields{})};
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(seen);
            }
            // An answer that comes too late for the client, as over a connection that drops.
            if (req.path == "/api/send-game-msg" && stallSends > 0) {
                --stallSends;
                std::this_thread::sleep_for(kStall);
            }
            std::lock_guard lock(mutex_);
            const auto it = replies_.find(req.path);
            const Reply reply =
                it == replies_.end() ? Reply{200, R"({"msg":"OK","status":6})"} : it->second;
            res.status = reply.http;
            if (!reply.body.empty()) res.set_content(reply.body, "application/json");
        };
        for (const char* path :
             {"/api/send-game-msg", "/api/create-private-game", "/api/join-private-game",
              "/api/match-events", "/api/match-state"}) {
            server_->http().Post(path, handle);
        }
        server_->http().Get("/api/auto-match", handle);
        server_->http().Post("/api/auto-match", handle);
        ASSERT_TRUE(server_->Start());
        config_ = std::make_unique<net_testing::ScopedConfig>(
            net_testing::LoopbackConfig(server_->Url(), certs_->ca_file()));
        Answer("/api/auto-match", 200, R"({"msg":"Waiting.","status":8,"session":"s-1"})");
    }

    void TearDown() override {
        // The screen goes first: its sends and its broker client end with it.
        t_.reset();
        // Then the server, while what its handlers use is still here: a stalled answer may
        // still be on its way.
        server_.reset();
    }

    void Answer(const std::string& path, int http, std::string body) {
        std::lock_guard lock(mutex_);
        replies_[path] = {http, std::move(body)};
    }
    std::vector<Request> Requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<Request> found;
        for (const Request& r : requests_) {
            if (r.path == path) found.push_back(r);
        }
        return found;
    }
    // The events sent so far, as (type, content) in the order the backend got them.
    std::vector<std::pair<std::string, std::string>> Events() {
        std::vector<std::pair<std::string, std::string>> events;
        for (const Request& r : Requests("/api/send-game-msg")) {
            events.emplace_back(r.Field("msg_type"), r.Field("msg_content"));
        }
        return events;
    }
    // The fields of an event's content after the auth string.
    static std::vector<std::string> After(const std::string& content) {
        std::vector<std::string> fields = game::protocol::SplitFields(content);
        fields.erase(fields.begin(), fields.begin() + std::min<size_t>(3, fields.size()));
        return fields;
    }

    // Opens the screen in `mode` for the stored record `user` (none: nobody signed in).
    void Open(int mode = Dormakel::ONLINE_AUTOMATCH,
              std::optional<std::string> user = std::string(kUser)) {
        t_.reset();  // one runtime at a time
        t_ = std::make_unique<testing_support::TestRuntime>();
        Dormakel::gameMode = mode;
        Dormakel::gameType = menuGameType;
        if (user) t().settings().SetString("userData", *user);
        game::RegisterScenes(t().rt());
        ASSERT_TRUE(t().rt().LoadSceneNow("OnlineGameScene"));
        game = t().rt().FindComponent<OnlineGame>();
        ASSERT_NE(game, nullptr);
        game->makeClient = [this](engine::MqttOptions options) {
            auto client = std::make_shared<FakeMqttClient>();
            client->options = options;
            client->refuse = refuseBroker;
            broker = client;
            ++clientsMade;
            return client;
        };
        t().Frames(3);  // start-up, connection, the first request
    }

    // Opens an automatic match and starts it from the broker as side `side` ("1" or "2").
    void StartMatch(const std::string& side) {
        Open();
        Deliver("start_game", Message("99##Bob##dk7##" + side, 7));
        t().Advance(0.6);  // panels in
        t().rt().TakeCues();
    }

    static std::string Message(const std::string& msg, int status,
                               const std::string& session = kSession) {
        nlohmann::json j = {{"msg", msg}, {"status", status}, {"session", session}};
        return j.dump();
    }
    // The same with the number of the event among the player's events of the match.
    static std::string Numbered(int seq, const std::string& msg, int status,
                                const std::string& session = kSession) {
        nlohmann::json j = nlohmann::json::parse(Message(msg, status, session));
        j["seq"] = seq;
        return j.dump();
    }
    // A broker message on the player's topic, handled in the next frame.
    void Deliver(const std::string& type, const std::string& payload) {
        ASSERT_NE(broker, nullptr);
        broker->Deliver("dk_7/" + type, payload);
        t().Frame();
    }
    void Touch(int spot, double wait = 0.6) {
        ASSERT_TRUE(t().Press("spot" + std::to_string(spot))) << spot;
        t().Advance(wait);
    }
    bool Press(const std::string& name) { return t().Press(name); }
    std::string TextOf(const std::string& name) {
        auto* o = t().rt().FindAny(name);
        auto* text = o ? o->GetComponent<engine::Text>() : nullptr;
        return text ? text->text : "<none>";
    }
    bool Shown(const std::string& name) {
        auto* o = t().rt().FindAny(name);
        return o && o->activeInHierarchy();
    }
    testing_support::TestRuntime& t() { return *t_; }

    static constexpr const char* kUser =
        R"({"user_id":"7","api_access_token":"tok-7","email":"","username":"Ann",)"
        R"("avatar_code":"dk3","score":"40","status":6,"guest":true})";

    // Sends whose answer comes only after kStall; the outbox's time-outs are set below it.
    static constexpr std::chrono::milliseconds kStall{400};
    std::atomic<int> stallSends{0};

    OnlineGame* game = nullptr;
    std::shared_ptr<FakeMqttClient> broker;
    bool refuseBroker = false;
    int menuGameType = Dormakel::GOATGAME;  // what the menu wrote: in mode 8 the wished side
    int clientsMade = 0;

  private:
    std::unique_ptr<net_testing::ScopedConfig> config_;
    std::unique_ptr<testing_support::TestRuntime> t_;
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::map<std::string, Reply> replies_;
};

}  // namespace online_testing

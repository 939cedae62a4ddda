#pragma once

// The service in this process on 127.0.0.1, over a real SQLite store and real TLS, with a
// publisher that records what it is given and a clock the test moves.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "engine/core/Log.h"
#include "engine/net/FormCodec.h"
#include "server/Config.h"
#include "server/Crypto.h"
#include "server/HttpsServer.h"
#include "server/Service.h"
#include "server/broker/Publisher.h"
#include "server/store/Store.h"

namespace api_test {

using Json = nlohmann::json;
using Fields = engine::form::Fields;

using TempDir = testing_support::TempFolder;

// A throwaway CA and a server certificate for 127.0.0.1 signed by it, made once per test
// program with the openssl command.
struct TestCerts {
    std::string ca;
    std::string cert;
    std::string key;
    static const TestCerts& Get();
};

struct Published {
    std::string topic;
    std::string payload;
    Json Body() const { return Json::parse(payload); }
};

class RecordingPublisher final : public server::Publisher {
  public:
    bool Publish(const std::string& topic, const std::string& payload) override {
        if (refuse) return false;
        std::lock_guard lock(mutex_);
        messages_.push_back({topic, payload});
        return true;
    }
    // A broker that takes nothing, as one that is down.
    std::atomic<bool> refuse{false};
    std::vector<Published> All() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Published> On(const std::string& topic) const {
        std::vector<Published> out;
        for (const Published& m : All()) {
            if (m.topic == topic) out.push_back(m);
        }
        return out;
    }
    size_t Count() const { return All().size(); }
    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Published> messages_;
};

// The broker's side of players' own logins: what the service granted and revoked, in order.
// `fail` makes every call fail, as a broker that does not answer.
class RecordingBrokerLogins final : public server::BrokerLogins {
  public:
    bool Grant(const std::string& user_id, const std::string& password) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("grant " + user_id + " " + password);
        return !fail;
    }
    bool Revoke(const std::string& user_id) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("revoke " + user_id);
        return !fail;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::atomic<bool> fail{false};

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Every log line written while it lives.
class LogCapture {
  public:
    LogCapture() {
        previous_ = engine::Log::SetSink([this](engine::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(text);
        });
    }
    ~LogCapture() { engine::Log::SetSink(std::move(previous_)); }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t CountContaining(std::string_view part) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    engine::Log::Sink previous_;
};

struct Player {
    std::string id;
    std::string token;  // without the prefix
    std::string broker_password;
    std::string name;
    std::string email;
    std::string password;
};

struct Reply {
    int http = 0;  // 0: no answer at all
    Json body;
    std::string text;
    int status() const { return body.is_object() ? body.value("status", -1) : -1; }
};

// Request headers as the game sends them, each replaceable for the refusal tests.
struct Credentials {
    std::optional<std::string> api_key;  // nothing: the configured key
    std::optional<std::string> user_id;
    std::optional<std::string> access;  // the whole "API-ACCESS-TOKEN" value
    bool send_api_key = true;
};

class ServiceHarness {
  public:
    static constexpr int64_t kStart = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

    ServiceHarness();
    ~ServiceHarness();

    server::Config config;
    std::unique_ptr<server::Store> store;
    RecordingPublisher publisher;
    RecordingBrokerLogins broker_logins;
    std::atomic<int64_t> now{kStart};
    LogCapture log;

    int port() const { return http_->port(); }
    void Advance(int64_t seconds) { now += seconds; }

    Reply Post(const std::string& path, const Fields& fields, const Player* who = nullptr,
               const Credentials& credentials = {});
    Reply PostRaw(const std::string& path, const std::string& body, const Player* who = nullptr,
                  const Credentials& credentials = {});
    Reply Get(const std::string& path, const Player* who = nullptr,
              const Credentials& credentials = {});
    httplib::Result Page(const std::string& path_and_query);
    httplib::Result PostPage(const std::string& path, const std::string& body);

    // A registered player with a random e-mail; the password is remembered as a secret.
    Player Register(const std::string& name);
    Player Guest();
    std::string Access(const Player& p) const { return config.token_prefix + p.token; }
    // The "##"-joined auth string at the head of every match message.
    std::string Auth(const Player& p) const {
        return p.id + "##" + config.api_key + "##" + Access(p);
    }

    // Texts that must never reach the log: the configured secrets and every password and token
    // the test used.
    void AddSecret(std::string secret) { secrets_.push_back(std::move(secret)); }
    const std::vector<std::string>& secrets() const { return secrets_; }

    server::Service& service() { return *service_; }
    // A client of its own, for a run of requests over one kept-alive connection.
    std::unique_ptr<httplib::SSLClient> Client() const;
    // The headers of a request made for `who`, as the game sends them.
    httplib::Headers UserHeaders(const Player& who) const;

  private:
    Reply Send(const std::string& method, const std::string& path, const std::string& body,
               const Player* who, const Credentials& credentials);

    TempDir dir_;
    std::vector<std::string> secrets_;
    std::unique_ptr<server::Service> service_;
    std::unique_ptr<server::HttpsServer> http_;
};

// Runs the harness per test and fails the test if any log line holds a secret.
class ServiceTest : public ::testing::Test {
  protected:
    void TearDown() override;
    ServiceHarness h;
};

// A live match between two fresh players, who plays which side as the service chose.
struct Match {
    Player goats;
    Player tigers;
    std::string session;
};
Match StartAutoMatch(ServiceHarness& h, const std::string& first, const std::string& second);
// Two moves of each side (goats on 12 and 7, a tiger out of its corner and back), after which
// the match scores; the goats are on turn and the board is as at the start but for two goats.
void PlayOpening(ServiceHarness& h, const Match& m);

// "chal" content for a move: auth, code, opponent, session, side, spot map.
std::string ChalContent(ServiceHarness& h, const Player& from, const Player& to,
                        const std::string& session, int side, const std::string& code);
Reply SendGameMsg(ServiceHarness& h, const Player& from, const std::string& type,
                  const std::string& content);

}  // namespace api_test

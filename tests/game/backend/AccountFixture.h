#pragma once

// A backend on loopback whose answers each test sets per path, which keeps every request it
// gets; and a bare screen to open the account dialogs on, through their templates.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackHttpsTest.h"
#include "TestRuntime.h"
#include "engine/net/FormCodec.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "game/scenes/Scenes.h"

namespace account_testing {

struct Seen {
    std::string path;
    std::string method;
    std::string body;
    std::string user_id;       // the USER-ID header
    std::string access_token;  // the API-ACCESS-TOKEN header
    bool has_user_headers = false;
    std::optional<engine::form::Fields> Form() const { return engine::form::Decode(body); }
    std::string Field(const std::string& key) const {
        if (auto fields = Form()) {
            for (const auto& [k, v] : *fields) {
                if (k == key) return v;
            }
        }
        return "<missing>";
    }
};

struct Reply {
    int http = 200;
    std::string body;
};

inline constexpr const char* kResetPath = "/api/0123456789abcde";
inline constexpr const char* kResetField = "fedcba98765432100";

class BackendFixture : public net_testing::LoopbackHttpsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Seen seen{req.path,
                      req.method,
                      req.body,
                      req.get_header_value("USER-ID"),
                      req.get_header_value("API-ACCESS-TOKEN"),
                      req.has_header("USER-ID") || req.has_header("API-ACCESS-TOKEN")};
            Reply reply;
            bool hold = false;
            {
                std::lock_guard lock(mutex_);
                hold = !hold_.empty() && req.path.rfind(hold_, 0) == 0;
                seen_.push_back(seen);
                const auto it = replies_.find(req.path);
                if (it != replies_.end()) reply = it->second;
                ++in_flight_;
                max_in_flight_ = std::max(max_in_flight_, in_flight_);
            }
            if (hold) server_->WaitForRelease();
            {
                std::lock_guard lock(mutex_);
                --in_flight_;
            }
            res.status = reply.http;
            if (!reply.body.empty()) res.set_content(reply.body, "application/json");
        };
        server_->http().Get(".*", handler);
        server_->http().Post(".*", handler);
        ASSERT_TRUE(server_->Start());
        game::Config config = net_testing::LoopbackConfig(server_->Url(), certs_->ca_file());
        config.forgot_password_path = std::string(kResetPath).substr(5);
        config.forgot_password_field = kResetField;
        config_ = std::make_unique<net_testing::ScopedConfig>(config);
        game::RegisterScenes(t.rt());
    }

    void TearDown() override { server_->Release(); }

    void Answer(const std::string& path, int http, std::string body) {
        std::lock_guard lock(mutex_);
        replies_[path] = Reply{http, std::move(body)};
    }
    std::vector<Seen> Requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int MaxInFlight() {
        std::lock_guard lock(mutex_);
        return max_in_flight_;
    }
    // Holds back the answers to paths starting with `prefix` ("/": all) until Release(). A frame
    // waits for requests in flight, so none may run while one is held.
    void Hold(std::string prefix) {
        std::lock_guard lock(mutex_);
        hold_ = std::move(prefix);
    }
    void ForgetRequests() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

    // An empty screen with a canvas for the dialogs.
    engine::GameObject& BareScreen() {
        t.rt().RegisterScene("Bare",
                             [](engine::Runtime& rt) { engine::widgets::Screen(rt, "Canvas"); });
        EXPECT_TRUE(t.rt().LoadSceneNow("Bare"));
        return *t.rt().FindAny("Canvas");
    }

    std::string TextOf(const char* name) {
        auto* o = t.rt().FindAny(name);
        auto* text = o ? o->GetComponent<engine::Text>() : nullptr;
        return text ? text->text : "<none>";
    }
    bool Active(const char* name) {
        auto* o = t.rt().FindAny(name);
        return o && o->activeInHierarchy() && !o->IsDestroyed();
    }
    // Frames until the requests made so far are answered and their routines have run.
    void Settle() { t.Frames(3); }

    std::unique_ptr<net_testing::ScopedConfig> config_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Seen> seen_;
    int in_flight_ = 0;
    int max_in_flight_ = 0;
    std::string hold_;  // answers to paths that start with it wait for Release()
    testing_support::TestRuntime t;
};

// A stored record in the form the service sends.
inline std::string UserJson(const std::string& id, const std::string& token,
                            const std::string& name, const std::string& avatar,
                            const std::string& score, bool guest) {
    return R"({"user_id":")" + id + R"(","api_access_token":")" + token +
           R"(","email":"","username":")" + name + R"(","avatar_code":")" + avatar +
           R"(","score":")" + score + R"(","status":6,"guest":)" + (guest ? "true" : "false") + "}";
}

inline std::string SignedInAnswer(const std::string& user_json) {
    return R"({"status":6,"message":"Signed in.","user_data":)" + user_json + "}";
}

}  // namespace account_testing

/*
 * Drives the home screen's profile refresh against a loopback HTTPS server and checks the stored
 * "userData" text, the labels and the request headers. A test sets the reply with Answer, then
 * creates a TestRuntime and loads a scene, whose start sends the request. The handler runs on a
 * server thread, so the reply and the recorded headers are shared under one mutex. The last test
 * uses the same endpoint to check the offer to return to a live match, on the home screen and on
 * the menu.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>

#include "LoopbackHttpsTest.h"
#include "TestRuntime.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "game/backend/LoginDialog.h"
#include "game/menus/HomeSceneController.h"
#include "game/online/OnlineGame.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/Scenes.h"

namespace {

using game::UserData;
using net_testing::ScopedConfig;

// Compared as exact text after a refresh, so the order of the keys and the lack of blanks matter
// as much as the values.
constexpr const char* kStored =
    R"({"user_id":"42","api_access_token":"tok-1","email":"a@b.c","username":"Ann",)"
    R"("avatar_code":"dk7","score":"120","status":6,"guest":false})";

// In the last three fields nullptr and "" differ: nullptr expects the old value to stay, ""
// expects the label to have become empty.
struct RefreshCase {
    const char* what;
    int status;
    const char* body;
    // Expected afterwards; nullptr: as before the refresh.
    const char* name;
    const char* points;
    const char* stored;
};

class HomeProfileRefreshTest : public net_testing::LoopbackHttpsTest {
  protected:
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function. This wrapper stops
        // here too, before server_ is used.
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        server_->http().Get("/api/get-user-info",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                std::lock_guard lock(mutex_);
                                user_id_ = req.get_header_value("USER-ID");
                                token_ = req.get_header_value("API-ACCESS-TOKEN");
                                res.status = status_;
                                // An empty body is sent with no content type at all, which is what
                                // the "empty body" case needs.
                                if (!body_.empty()) res.set_content(body_, "application/json");
                            });
        ASSERT_TRUE(server_->Start());
        config_ = std::make_unique<ScopedConfig>(
            net_testing::LoopbackConfig(server_->Url(), certs_->ca_file()));
    }

    // Sets the reply for the requests that follow, until the next call. Call it before the scene
    // is loaded, or the refresh may get the previous reply.
    void Answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

    std::string TextOf(testing_support::TestRuntime& t, const char* name) {
        auto* o = t.rt().FindAny(name);
        auto* text = o ? o->GetComponent<engine::Text>() : nullptr;
        return text ? text->text : "<none>";
    }

    // Opens the home screen with `stored` under "userData" and runs until the refresh is over.
    void Open(testing_support::TestRuntime& t, const char* stored) {
        // Stored before the scene is loaded, because the screen sends its refresh as it starts.
        // With nullptr nobody is signed in.
        if (stored) t.settings().SetString("userData", stored);
        game::RegisterScenes(t.rt());
        ASSERT_TRUE(t.rt().LoadSceneNow("HomeScene"));
        t.Frames(3);
    }

    std::unique_ptr<ScopedConfig> config_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::string user_id_;
    std::string token_;
};

TEST_F(HomeProfileRefreshTest, SuccessReplacesTheRecordWholeAndAnythingElseChangesNothing) {
    // The reply carries no "guest" key, yet the stored text ends with "guest":false: the record is
    // written out again from its fields, not copied from the reply.
    const char* fresh =
        R"({"user_id":"42","api_access_token":"tok-2","email":"n@b.c","username":"Ann B",)"
        R"("avatar_code":"dk9","score":"300","status":6,"guest":false})";
    // Replacing whole means that missing fields are emptied, not kept: a reply with only the
    // username "Cy" leaves "user_id" empty and "status" 0. An update needs both HTTP success and
    // status 6 in the body, so a 500 with a valid record changes nothing.
    const RefreshCase cases[] = {
        {"success", 200,
         R"({"status":6,"message":"","user_data":{"user_id":"42","api_access_token":"tok-2",)"
         R"("email":"n@b.c","username":"Ann B","avatar_code":"dk9","score":"300","status":6}})",
         "Ann B", "300", fresh},
        {"success without points", 200, R"({"status":6,"user_data":{"username":"Cy"}})", "Cy", "",
         R"({"user_id":"","api_access_token":"","email":"","username":"Cy","avatar_code":"",)"
         R"("score":"","status":0,"guest":false})"},
        {"success without a record", 200, R"({"status":6})", nullptr, nullptr, nullptr},
        {"refused", 200, R"({"status":3,"message":"Session expired"})", nullptr, nullptr, nullptr},
        {"HTTP error with a record", 500, R"({"status":6,"user_data":{"username":"Mallory"}})",
         nullptr, nullptr, nullptr},
        {"empty body", 200, "", nullptr, nullptr, nullptr},
        {"not JSON", 200, "<html>", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.status, c.body);
        testing_support::TestRuntime t;
        Open(t, kStored);
        EXPECT_EQ(TextOf(t, "LabelUserName"), c.name ? c.name : "Ann");
        EXPECT_EQ(TextOf(t, "labelPoints"), c.points ? c.points : "120");
        EXPECT_EQ(t.settings().GetString("userData", ""), c.stored ? c.stored : kStored);
        // The handler writes these two strings on its own thread, so they are read under the same
        // mutex.
        std::lock_guard lock(mutex_);
        EXPECT_EQ(user_id_, "42");
        // The request must carry the token stored before the refresh, with the prefix in front,
        // even where the reply brings "tok-2".
        EXPECT_EQ(token_, std::string(net_testing::kTestTokenPrefix) + "tok-1");
    }
}

// A token the service no longer takes (HTTP 401): signed out, and the sign-in dialog opens.
TEST_F(HomeProfileRefreshTest, ARefusedSignInOpensTheSignInDialog) {
    Answer(401, R"({"status":401,"message":"Please sign in again."})");
    testing_support::TestRuntime t;
    Open(t, kStored);
    t.Frames(2);
    // Unlike the other failures, which keep the stored record, a 401 removes it.
    EXPECT_FALSE(t.settings().HasKey("userData"));
    EXPECT_NE(t.rt().FindComponent<game::LoginDialog>(), nullptr);
}

TEST_F(HomeProfileRefreshTest, NobodySignedInAsksNothing) {
    // The reply would succeed, so a request sent by mistake would show both in the count and as a
    // stored user.
    Answer(200, R"({"status":6,"user_data":{"username":"Ghost"}})");
    testing_support::TestRuntime t;
    Open(t, nullptr);
    EXPECT_EQ(server_->requests(), 0);
    EXPECT_FALSE(t.settings().HasKey("userData"));
}

TEST_F(HomeProfileRefreshTest, EveryRedrawRefreshesAgain) {
    Answer(200, R"({"status":6,"user_data":{"username":"Ann","score":"121"}})");
    testing_support::TestRuntime t;
    Open(t, kStored);
    // Still one request after three frames: storing a successful answer must not start another
    // refresh, or the screen would keep asking.
    EXPECT_EQ(server_->requests(), 1);
    auto* home = t.rt().FindComponent<game::HomeSceneController>();
    ASSERT_NE(home, nullptr);
    home->AfterProfileUpdated();
    t.Frames(2);
    EXPECT_EQ(server_->requests(), 2);
}

TEST_F(HomeProfileRefreshTest, LeavingTheScreenMidRequestDropsTheAnswer) {
    Answer(200, R"({"status":6,"user_data":{"username":"Late"}})");
    testing_support::TestRuntime t;
    // The steps of Open are repeated by hand because Open runs on until the answer has been
    // handled, and here the screen must go before that.
    t.settings().SetString("userData", kStored);
    game::RegisterScenes(t.rt());
    ASSERT_TRUE(t.rt().LoadSceneNow("HomeScene"));
    t.Frame();                         // Start sends the refresh
    t.rt().LoadSceneNow("MenuScene");  // between frames: the home screen goes at once
    t.Frames(2);
    // The answer names the user "Late"; the untouched text shows that it was not stored after the
    // screen had gone.
    EXPECT_EQ(t.settings().GetString("userData", ""), kStored);
}

}  // namespace

namespace {

// The service names a live match of the player's: the home screen and the menu offer to go
// back to it, and the button opens the online screen on that match. Without one, no button.
TEST_F(HomeProfileRefreshTest, ALiveMatchTheServiceNamesIsOfferedOnHomeAndMenu) {
    // Left without its closing brace so that a case can add to it: "}" closes it as it is, while
    // the first case adds the "live_session" key and then the brace.
    const std::string user = std::string(R"({"message":"OK","status":6,"user_data":)") + kStored;
    struct Case {
        const char* what;
        std::string body;
        bool offered;
    };
    // The refused case names a session too, so the offer must depend on the status and not just on
    // the key being present.
    const Case cases[] = {
        {"a live match", user + R"(,"live_session":"s-live"})", true},
        {"none", user + "}", false},
        {"refused", R"({"message":"No.","status":3,"live_session":"s-live"})", false},
    };
    for (const Case& c : cases) {
        for (const char* scene : {"HomeScene", "MenuScene"}) {
            SCOPED_TRACE(std::string(c.what) + " on " + scene);
            testing_support::TestRuntime t;
            Answer(200, c.body);
            t.settings().SetString("userData", kStored);
            game::RegisterScenes(t.rt());
            ASSERT_TRUE(t.rt().LoadSceneNow(scene));
            t.Frames(4);
            auto* button = t.rt().FindAny("BtnReturnToMatch");
            // The button is in both scenes either way; only whether it is active tells if the
            // match is offered.
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->activeInHierarchy(), c.offered);
            if (!c.offered) continue;
            // The online screen's start on that match is tested with the screen.
            ASSERT_TRUE(t.Press("BtnReturnToMatch"));
            EXPECT_EQ(game::OnlineGame::returnSession, "s-live");
            EXPECT_EQ(game::Dormakel::gameMode, game::Dormakel::ONLINE_AUTOMATCH);
            // The field is static and outlives the runtime, so it is cleared here to keep this
            // match out of later passes and tests.
            game::OnlineGame::returnSession.clear();
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"
#include "game/backend/leaderboards/LBLoader.h"
#include "game/backend/leaderboards/LeaderBoardController.h"

namespace {

using account_testing::UserJson;
using engine::GameObject;
using game::LBLoader;
using nlohmann::json;

// Keeps the order given and does not sort by score. Avatar codes count up by position, so the
// first player gets dk0 and the second dk1.
json Entries(const std::vector<std::pair<std::string, int>>& players) {
    json list = json::array();
    int avatar = 0;
    for (const auto& [name, score] : players) {
        list.push_back({{"score", score},
                        {"avatar_code", "dk" + std::to_string(avatar++)},
                        {"username", name}});
    }
    return list;
}

std::string Info(const json& daily, const json& monthly, const json& overall) {
    return json{{"daily", daily}, {"monthly", monthly}, {"overall", overall}}.dump();
}

class LeaderboardTest : public account_testing::BackendFixture {
  protected:
    void SignIn() {
        // The saved score is 120, so a test whose answer carries another score can tell old data
        // from new.
        t.settings().SetString("userData", UserJson("42", "tok-42", "Ann456", "dk7", "120", false));
    }
    // A fatal assertion needs a function that returns void, so this helper hands nothing back.
    void OpenScreen() {
        ASSERT_TRUE(t.rt().LoadSceneNow("LeaderboardScene"));
        t.Frame();  // the controller starts and sends
    }
    // Reads what the loader reports about its rows; ChildRows counts the objects really in the
    // scene, so leftovers show up there.
    json Rows(const char* view) {
        auto* loader = t.rt().FindAny(view)->GetComponent<LBLoader>();
        return loader->Inspect()["rows"];
    }
    game::LeaderBoardController& Board() {
        return *t.rt().FindComponent<game::LeaderBoardController>();
    }
    int ChildRows(const char* view) {
        int n = 0;
        for (const auto& child :
             t.rt().FindAny(view)->FindDescendant(LBLoader::kContainerName)->children()) {
            // The template lives in the same container as the rows, and a destroyed child can
            // still be listed, so neither may count.
            if (child->name() != LBLoader::kTemplateName && !child->IsDestroyed()) ++n;
        }
        return n;
    }
};

TEST_F(LeaderboardTest, RowsShowRankMedalStripeAndTheLeadersColour) {
    const json four = Entries({{"alpha1", 30}, {"bravo2", 20}, {"charlie3", 10}, {"delta4", 5}});
    t.settings().SetString(LBLoader::kCacheKey, Info(four, four, four));
    Hold("/");  // the cache is all there is for now
    SignIn();
    OpenScreen();
    const json rows = Rows("LBDaily");
    ASSERT_EQ(rows.size(), 4u);
    struct RowCase {
        const char* pos;
        const char* trophy;
        bool background;
        float y;
    };
    const RowCase expected[] = {{"", "medal_gold", true, 0},
                                {"", "medal_silver", false, 96},
                                {"", "medal_bronze", true, 192},
                                {"4", "", false, 288}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["pos"], expected[i].pos);
        EXPECT_EQ(rows[i]["trophy"], expected[i].trophy);
        EXPECT_EQ(rows[i]["background"], expected[i].background);
        EXPECT_FLOAT_EQ(rows[i]["y"].get<float>(), expected[i].y);
        EXPECT_EQ(rows[i]["name"], four[i]["username"]);
        EXPECT_EQ(rows[i]["score"], std::to_string(four[i]["score"].get<int>()));
    }
    engine::GameObject* first = t.rt().FindAny("LBDaily")->FindDescendant("highscoreEntry1");
    engine::GameObject* second = t.rt().FindAny("LBDaily")->FindDescendant("highscoreEntry2");
    for (const char* text : {"posText", "scoreText", "nameText"}) {
        // A green dark enough to read on the light rows.
        const engine::Color green =
            first->FindDescendant(text)->GetComponent<engine::Text>()->color;
        EXPECT_EQ(green, engine::Color::Rgb(0x0F4A14));
        EXPECT_NE(second->FindDescendant(text)->GetComponent<engine::Text>()->color, green)
            << "only the first row";
    }
    EXPECT_EQ(first->FindDescendant("playerPhoto")->GetComponent<engine::Image>()->spritePath(),
              "avatar/dk0");
    EXPECT_EQ(Rows("LBMonthly").size(), 4u) << "monthly renders from the cache too";
    server_->Release();
}

TEST_F(LeaderboardTest, ThePlayersOwnRowIsMarked) {
    const json rows = Entries({{"alpha1", 30}, {"Ann456", 20}, {"charlie3", 10}});
    t.settings().SetString(LBLoader::kCacheKey, Info(rows, rows, rows));
    Hold("/");
    SignIn();  // as Ann456
    OpenScreen();
    for (int rank = 1; rank <= 3; ++rank) {
        SCOPED_TRACE(rank);
        engine::GameObject* row =
            t.rt().FindAny("LBDaily")->FindDescendant("highscoreEntry" + std::to_string(rank));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->FindDescendant("ownMark")->activeSelf(), rank == 2);
        EXPECT_EQ(row->FindDescendant("nameText")->GetComponent<engine::Text>()->bold, rank == 2);
    }
    EXPECT_EQ(Rows("LBAllTime").size(), 0u) << "all time waits for an answer";
    server_->Release();
}

TEST_F(LeaderboardTest, AnAnswerRedrawsEveryViewWithoutPilingRowsUp) {
    // Three old daily rows against two new ones: if the old rows stayed, the count would be 5
    // instead of 2.
    t.settings().SetString(
        LBLoader::kCacheKey,
        Info(Entries({{"old1", 1}, {"old2", 2}, {"old3", 3}}), json::array(), json::array()));
    const json fresh = Entries({{"new1", 9}, {"new2", 8}});
    // The user record here says 150 while the signed-in one says 120. That lets the checks below
    // show that the saved record changes and the label on screen does not.
    const json answer = {
        {"status", 6},
        {"message", "OK"},
        {"lb_info", {{"daily", fresh}, {"monthly", Entries({{"m1", 4}})}, {"overall", fresh}}},
        {"user_data", json::parse(UserJson("42", "tok-42", "Ann456", "dk7", "150", false))},
        {"my_rank", {{"today", "3"}, {"this_month", "5"}, {"all_time", "12"}}}};
    Answer("/api/leaderboards", 200, answer.dump());
    SignIn();
    OpenScreen();
    Settle();
    EXPECT_EQ(Rows("LBDaily").size(), 2u);
    EXPECT_EQ(ChildRows("LBDaily"), 2) << "the old rows are gone";
    EXPECT_EQ(Rows("LBDaily")[0]["name"], "new1");
    EXPECT_EQ(Rows("LBMonthly").size(), 1u);
    EXPECT_EQ(Rows("LBAllTime").size(), 2u) << "the all-time view is drawn by the answer";
    EXPECT_EQ(TextOf("RankToday"), "Today: 3");
    EXPECT_EQ(TextOf("RankMonthly"), "This Month: 5");
    EXPECT_EQ(TextOf("RankAllTime"), "All Time: 12");
    EXPECT_FALSE(Active("PnlLoading")) << "the whole panel goes";
    // Both sides are compared as parsed JSON, so spacing and key order in the stored text do not
    // matter.
    EXPECT_EQ(json::parse(t.settings().GetString(LBLoader::kCacheKey)), answer["lb_info"]);
    EXPECT_EQ(json::parse(t.settings().GetString("userData"))["score"], "150");
    EXPECT_EQ(TextOf("TxtUserPointsMe"), "120 points") << "the player's area is not redrawn";
    EXPECT_EQ(TextOf("TxtUserNameMe"), "Ann456");

    // Drawn again from the same cache: the same rows, no more.
    t.rt().FindAny("LBDaily")->GetComponent<LBLoader>()->ShowLeaderbaords();
    t.Frame();
    // Drawing without clearing first would leave 4 rows here.
    EXPECT_EQ(ChildRows("LBDaily"), 2);

    // Taken after the redraw, so a single request also proves that drawing from the cache sends
    // nothing.
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u) << "one request a visit";
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].user_id, "42");
    std::vector<std::string> lines;
    for (const auto& [level, text] : t.log().lines()) {
        if (level == engine::LogLevel::Info) lines.push_back(text);
    }
    const std::vector<std::string> order = {"Start",
                                            "Call send request",
                                            "Preparing request",
                                            "got saved user data",
                                            "Prepared request",
                                            "Made Request",
                                            "Received Response"};
    // Matches the expected lines as a subsequence: other lines may come between, but the order
    // must hold. If "Made Request" came before "Prepared request", it would be skipped, at would
    // stop at 5 and the check against 7 would fail.
    size_t at = 0;
    for (const std::string& line : lines) {
        if (at < order.size() && line == order[at]) ++at;
    }
    EXPECT_EQ(at, order.size()) << "the request's log lines, in order";
}

TEST_F(LeaderboardTest, FailuresKeepTheCachedListsAndShowTheirText) {
    struct FailureCase {
        const char* what;
        int http;
        const char* body;
        const char* text;
    };
    // The first body carries the same status as a good answer, so the HTTP code alone must cause
    // that failure. The texts are matched exactly, including the double space in the last two.
    const FailureCase cases[] = {
        {"HTTP error", 500, R"({"status":6})", "Failed: Network Error."},
        {"empty body", 200, "", "Failed:  Network Error"},
        {"refused", 200, R"({"status":401,"message":"Please sign in again."})",
         "Failed:  Please sign in again."},
    };
    const std::string cached = Info(Entries({{"kept1", 3}}), json::array(), json::array());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cache and user are written again for each case, so no case leans on what the one before
        // left behind.
        t.settings().SetString(LBLoader::kCacheKey, cached);
        Answer("/api/leaderboards", c.http, c.body);
        SignIn();
        OpenScreen();
        Settle();
        EXPECT_EQ(TextOf("TxtErrorMsg"), c.text);
        // The panel stays up to carry the error text and only the circle goes, unlike a good
        // answer, which hides the whole panel.
        EXPECT_TRUE(Active("PnlLoading"));
        EXPECT_FALSE(Active("PnlLoadingCircle"));
        EXPECT_EQ(Rows("LBDaily").size(), 1u);
        EXPECT_EQ(t.settings().GetString(LBLoader::kCacheKey), cached);
    }
}

TEST_F(LeaderboardTest, WithoutCacheOrRecordNothingIsShownOrAsked) {
    // No cache, service gone: empty lists and the no-answer text.
    Answer("/api/leaderboards", 200, "");
    SignIn();
    OpenScreen();
    Settle();
    EXPECT_EQ(Rows("LBDaily").size(), 0u);
    EXPECT_EQ(TextOf("TxtErrorMsg"), "Failed:  Network Error");

    // The first visit did send a request; it is cleared so that the empty list below speaks for
    // the signed-out visit alone.
    ForgetRequests();
    t.settings().DeleteKey("userData");
    OpenScreen();
    Settle();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(TextOf("TxtUserNameMe"), "");

    // A cache that cannot be read draws nothing and says so.
    t.settings().SetString(LBLoader::kCacheKey, "{not json");
    // The frame inside OpenScreen is enough here, since the cache is read and the warning logged
    // without waiting for an answer.
    OpenScreen();
    EXPECT_EQ(Rows("LBDaily").size(), 0u);
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, "LeaderboardInfo"));
}

TEST_F(LeaderboardTest, TabsShowOneRankingAtATimeInAListThatScrolls) {
    std::vector<std::pair<std::string, int>> many;
    for (int i = 0; i < 25; ++i)
        many.emplace_back("player" + std::to_string(i), 100 - i);
    t.settings().SetString(LBLoader::kCacheKey,
                           Info(Entries(many), Entries({{"m1", 3}, {"m2", 2}}), json::array()));
    Answer("/api/leaderboards", 200, "");
    SignIn();
    OpenScreen();
    Settle();
    auto list = [this](const char* view) {
        return t.rt().FindAny(view)->GetComponent<engine::ScrollView>();
    };
    engine::ScrollView& daily = *list("LBDaily");
    const float rows = LBLoader::kRowHeight;
    const float view = daily.gameObject().LocalRect().h;
    const engine::Vec2 middle = daily.gameObject().WorldPosition();
    EXPECT_EQ(daily.offset(), 0.0f);
    EXPECT_FLOAT_EQ(daily.maxOffset(), 25 * rows - view) << "the list is as tall as its rows";
    auto wheel = [&](float notches) {
        t.rt().input().QueueWheel(middle, notches);
        t.Frame();
    };
    auto key = [&](engine::Key k) {
        t.rt().input().QueueKey(k);
        t.Frame();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        float offset;
    };
    const Step steps[] = {
        {"the wheel towards the player goes down a row a notch", [&] { wheel(-3); }, 3 * rows},
        {"and back up, no further than the top", [&] { wheel(10); }, 0},
        {"the keys move the list it has the focus",
         [&] {
             t.rt().SetSelected(&daily.gameObject(), true);
             key(engine::Key::Down);
         },
         rows},
        {"End goes to the last row", [&] { key(engine::Key::End); }, 25 * rows - view},
        {"a page keeps one row in view", [&] { key(engine::Key::PageUp); },
         25 * rows - view - (view - rows)},
        {"Home goes to the top", [&] { key(engine::Key::Home); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_FLOAT_EQ(daily.offset(), s.offset);
        EXPECT_FLOAT_EQ(
            t.rt().FindAny("LBDaily")->FindChild(LBLoader::kContainerName)->rect.anchoredPosition.y,
            -s.offset)
            << "the rows move with the list";
    }

    wheel(-5);
    ASSERT_TRUE(t.Press("BtnTabMonth"));
    t.Frame();
    EXPECT_EQ(t.rt().FindAny("LBDaily")->alpha, 0.0f);
    EXPECT_EQ(t.rt().FindAny("LBMonthly")->alpha, 1.0f);
    EXPECT_EQ(list("LBMonthly")->maxOffset(), 0.0f) << "two rows fit: nothing to scroll";
    wheel(-5);
    EXPECT_FLOAT_EQ(daily.offset(), 5 * rows) << "a hidden list does not scroll";
    ASSERT_TRUE(t.Press("BtnTabToday"));
    t.Frame();
    EXPECT_EQ(daily.offset(), 0.0f) << "a tab opens at the top of its list";
}

TEST_F(LeaderboardTest, TheBackKeyAndTheBackButtonLeadToTheMenu) {
    SignIn();
    Answer("/api/leaderboards", 200, "");
    for (int way = 0; way < 2; ++way) {
        // The scene is loaded again for the second way out, because the first round ended in the
        // menu.
        OpenScreen();
        Settle();
        if (way == 0) {
            t.rt().input().QueueBackKey();
        } else {
            ASSERT_TRUE(t.Press("BtnBack"));
        }
        // The back key is only queued, so frames must run before the scene name is read.
        t.Frames(2);
        EXPECT_EQ(t.rt().sceneName(), "MenuScene") << way;
    }
}

}  // namespace

// The service's analysis in the offline match: PERFECT's early placement and the hint ask it
// for a signed-in player, use a fitting answer and fall back to the game's own search on any
// other; nobody signed in, nothing is asked.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "LoopbackHttpsTest.h"
#include "OfflineFixture.h"
#include "game/match/ReviewLog.h"
#include "game/scenes/ReviewScene.h"
#include "game/solver/AnalyseLine.h"

namespace {

using game::Dormakel;
using testing_support::OfflineMatch;

constexpr const char* kSignedIn =
    R"({"user_id":"42","api_access_token":"tok-1","email":"a@b.c","username":"Ann",)"
    R"("avatar_code":"dk7","score":"120","status":6,"guest":false})";
constexpr const char* kStart = "txxxtxxxxxxxxxxxxxxxtxxxt g 20";
// Of the goats' first placements, the service knows 7 keeps the draw and 2 loses.
constexpr const char* kOpening =
    R"({"status":6,"value":"draw","plies":null,"moves":[{"move":"-1-2","value":"tigers"},)"
    R"({"move":"-1-7","value":"draw"},{"move":"-1-12","value":"unknown"}]})";

class ServiceAnalysisTest : public net_testing::LoopbackHttpsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        server_->http().Post("/api/analyse",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard lock(mutex_);
                                 positions_.push_back(req.get_param_value("position"));
                                 token_ = req.get_header_value("API-ACCESS-TOKEN");
                                 res.status = status_;
                                 res.set_content(body_, "application/json");
                             });
        ASSERT_TRUE(server_->Start());
        config_ = std::make_unique<net_testing::ScopedConfig>(
            net_testing::LoopbackConfig(server_->Url(), certs_->ca_file()));
    }
    void Answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    std::vector<std::string> Positions() {
        std::lock_guard lock(mutex_);
        return positions_;
    }
    // The goat the computer placed first, once it has landed.
    static int FirstGoatSpot(OfflineMatch& m) {
        for (int s = 0; s < Dormakel::SPOT_COUNT; ++s) {
            if (m.game->GetGottiTypeTypeAt(s) == Dormakel::GOAT) return s;
        }
        return -1;
    }

    std::unique_ptr<net_testing::ScopedConfig> config_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_ = kOpening;
    std::vector<std::string> positions_;
    std::string token_;
};

TEST_F(ServiceAnalysisTest, PerfectOpensWithTheServicesBestMove) {
    OfflineMatch m;
    m.Open(Dormakel::TIGERGAME, kSignedIn, Dormakel::PERFECT);
    m.t.Advance(2.0);
    EXPECT_EQ(Positions(), std::vector<std::string>{kStart});
    EXPECT_EQ(token_, std::string(net_testing::kTestTokenPrefix) + "tok-1");
    EXPECT_EQ(FirstGoatSpot(m), 7) << "the one move known to keep the draw";
}

// Whatever the answer lacks, the computer still moves, from its own search.
TEST_F(ServiceAnalysisTest, AnAnswerThatDoesNotFitLeavesTheGamesOwnSearch) {
    struct Case {
        const char* what;
        int http;
        const char* body;
    };
    const Case cases[] = {
        {"a move onto a tiger", 200,
         R"({"status":6,"value":"draw","plies":null,"moves":[{"move":"-1-0","value":"draw"}]})"},
        {"a value with no name", 200,
         R"({"status":6,"value":"maybe","plies":null,"moves":[{"move":"-1-7","value":"draw"}]})"},
        {"the same move twice", 200,
         R"({"status":6,"value":"draw","moves":[{"move":"-1-7","value":"draw"},)"
         R"({"move":"-1-7","value":"draw"}]})"},
        {"nothing known", 200,
         R"({"status":6,"value":"unknown","plies":null,"moves":[{"move":"-1-7","value":"unknown"}]})"},
        {"over the limit", 200, R"({"status":429,"message":"Too many analyses."})"},
        {"a server error", 500, ""},
        {"not JSON", 200, "<html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.http, c.body);
        OfflineMatch m;
        m.Open(Dormakel::TIGERGAME, kSignedIn, Dormakel::PERFECT);
        m.t.Advance(2.0);
        const int spot = FirstGoatSpot(m);
        EXPECT_TRUE(Dormakel::IsSpot(spot)) << "the computer moved";
        EXPECT_EQ(m.game->turn, Dormakel::TIGER);
    }
    EXPECT_EQ(Positions().size(), std::size(cases));
}

TEST_F(ServiceAnalysisTest, NothingIsAskedWithoutASignedInPlayerOrBelowPerfect) {
    {
        OfflineMatch m;
        m.Open(Dormakel::TIGERGAME, "", Dormakel::PERFECT);
        m.t.Advance(2.0);
        EXPECT_TRUE(Dormakel::IsSpot(FirstGoatSpot(m)));
    }
    {
        OfflineMatch m;
        m.Open(Dormakel::TIGERGAME, kSignedIn, Dormakel::HARD);
        m.t.Advance(2.0);
        EXPECT_TRUE(Dormakel::IsSpot(FirstGoatSpot(m)));
    }
    EXPECT_TRUE(Positions().empty());
}

// The game's own search does not know the opening in a hint's time; the service's move is
// marked.
TEST_F(ServiceAnalysisTest, AHintTheGameCannotWorkOutComesFromTheService) {
    OfflineMatch m;
    m.t.settings().SetInt("DiamondCount", 3);
    m.Open(Dormakel::TWOPLAYERGAME, kSignedIn);
    ASSERT_TRUE(m.t.Press("BtnHint"));
    m.t.Advance(0.5);
    EXPECT_EQ(Positions(), std::vector<std::string>{kStart});
    EXPECT_EQ(m.game->hint_.ToPosition, 7);
    EXPECT_EQ(m.t.settings().GetInt("DiamondCount", 0), 2);
}

}  // namespace

namespace {

// A short game: five goats placed where a tiger jumps them; the fifth capture ends it.
constexpr const char* kBlunders =
    R"([{"moves":["ZBZ","ACB","ZJZ","EOJ","ZPZ","UKP","ZXZ","YWX","ZHZ","CMH"],"online":false}])";

// Every position a draw, every move keeping it: what the review did not know comes from here.
class ReviewServiceTest : public ServiceAnalysisTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoopbackHttpsTest::SetUp());
        server_->http().Post("/api/analyse", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
            std::string error;
            const auto b = game::solver::ParsePosition(req.get_param_value("position"), error);
            nlohmann::json answer{{"status", 6}, {"value", "draw"}, {"plies", nullptr}};
            answer["moves"] = nlohmann::json::array();
            for (const game::Move& m : game::solver::LegalMoves(*b))
                answer["moves"].push_back({{"move", game::solver::MoveText(m)}, {"value", "draw"}});
            std::lock_guard lock(mutex_);
            positions_.push_back(req.get_param_value("position"));
            res.set_content(answer.dump(), "application/json");
        });
        ASSERT_TRUE(server_->Start());
        config_ = std::make_unique<net_testing::ScopedConfig>(
            net_testing::LoopbackConfig(server_->Url(), certs_->ca_file()));
    }
};

TEST_F(ReviewServiceTest, TheServiceJudgesWhatTheReviewCouldNotAndTheBestMoveIsMarked) {
    testing_support::TestRuntime t;
    t.settings().SetString("userData", kSignedIn);
    t.settings().SetString(game::ReviewLog::kKey, kBlunders);
    game::ReviewLog::requested = 0;
    game::RegisterScenes(t.rt());
    ASSERT_TRUE(t.rt().LoadSceneNow("ReviewScene"));
    t.Frames(3);
    auto* review = t.rt().FindComponent<game::ReviewController>();
    ASSERT_NE(review, nullptr);
    for (int i = 0; i < 200 && review->Inspect()["asking"] == true; ++i)
        t.Frame();
    const nlohmann::json state = review->Inspect();
    ASSERT_EQ(state["asking"], false);
    // One request a position the review left unknown: the eight before the goats' last move,
    // and that one's own, whose loss the review knew from the capture after it.
    EXPECT_EQ(Positions().size(), 9u);
    const nlohmann::json& moves = state["moves"];
    ASSERT_EQ(moves.size(), 10u);
    EXPECT_EQ(moves[0]["change"], "kept");
    EXPECT_EQ(moves[8]["change"], "thrown away");
    EXPECT_EQ(moves[8]["detail"], "draw → loss");
    EXPECT_EQ(moves[9]["change"], "won");
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(t.Press("BtnNextMove"));
    t.Frame();
    auto* bestTo = t.rt().FindAny("BestTo");
    ASSERT_NE(bestTo, nullptr);
    EXPECT_TRUE(bestTo->activeSelf()) << "the move that kept the draw is marked";
    EXPECT_FALSE(t.rt().FindAny("BestFrom")->activeSelf()) << "a placement has no start";
}

}  // namespace

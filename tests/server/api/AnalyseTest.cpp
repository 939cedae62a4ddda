// The analyse endpoint: values from the movement table and the bounded search, unknown where
// neither reaches, refusals of what is not a position, the player's limit and the cache.
#include <filesystem>
#include <string>

#include "ServiceHarness.h"

namespace api_test {
namespace {

constexpr int kOk = 6;
constexpr const char* kPath = "/api/analyse";

// Goats to trap the last free tiger in six plies; either tiger move keeps it so.
constexpr const char* kMovement = "txggtggxggggggggggxgtgggt t 0";
// Seven goats still to place; the search settles it at once.
constexpr const char* kLatePlacement = "txgxtgxgxgxgggxgxgggtxgxt g 7";
// Ten goats placed: beyond the shipped opening and tail, and far from the search's reach.
constexpr const char* kMidPlacement = "txgxtxgggxxgggxxgggxtxxxt g 10";

class AnalyseTest : public ServiceTest {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(DORMAKEL_TEST_TABLE)) {
            GTEST_SKIP() << "no movement table at " DORMAKEL_TEST_TABLE;
        }
        h.config.analysis.movement_table = DORMAKEL_TEST_TABLE;
        player = h.Register("Analyst");
    }
    Reply Ask(const std::string& position) {
        return h.Post(kPath, {{"position", position}}, &player);
    }
    Player player;
};

TEST_F(AnalyseTest, AnswersTheValueAndEveryMoveAsTheCommandLineDoes) {
    struct Case {
        const char* position;
        const char* value;
        Json plies;
        size_t moves;
    };
    const Case cases[] = {
        {kMovement, "goats", 6, 2},
        {kLatePlacement, "draw", nullptr, 9},
        // The rules settle it: every tiger is shut in.
        {"tgggtggxggggggggggggtgggt g 0", "goats", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Reply r = Ask(c.position);
        ASSERT_EQ(r.status(), kOk) << r.text;
        EXPECT_EQ(r.body["value"], c.value);
        EXPECT_EQ(r.body["plies"], c.plies);
        ASSERT_TRUE(r.body["moves"].is_array());
        EXPECT_EQ(r.body["moves"].size(), c.moves);
    }
    const Reply movement = Ask(kMovement);
    EXPECT_EQ(movement.body["moves"],
              Json::parse(R"([{"move":"0-1","value":"goats"},{"move":"24-18","value":"goats"}])"));
    // The same position sent as three fields.
    const Reply fields = h.Post(
        kPath, {{"spots", "txggtggxggggggggggxgtgggt"}, {"side", "t"}, {"in_hand", "0"}}, &player);
    EXPECT_EQ(fields.body, movement.body);
}

// Beyond the bound the answer is unknown, with every legal move listed and none guessed.
TEST_F(AnalyseTest, WhatTheBoundDoesNotReachStaysUnknown) {
    h.config.analysis.search_nodes = 5000;
    const Reply r = Ask(kMidPlacement);
    ASSERT_EQ(r.status(), kOk) << r.text;
    EXPECT_EQ(r.body["value"], "unknown");
    EXPECT_TRUE(r.body["plies"].is_null());
    ASSERT_EQ(r.body["moves"].size(), 11u);
    for (const Json& m : r.body["moves"])
        EXPECT_EQ(m["value"], "unknown") << m;
}

// The placement levels beside the movement table answer their positions without a search.
TEST_F(AnalyseTest, ThePlacementLevelsBesideTheTableAnswerWithoutASearch) {
    const auto folder = std::filesystem::path(DORMAKEL_TEST_TABLE).parent_path();
    if (!std::filesystem::exists(folder / "placement-01.dtb")) {
        GTEST_SKIP() << "no placement levels beside the movement table";
    }
    h.config.analysis.search_nodes = 1;
    const Reply r = Ask("txgxtgggggggggggggggtxgxt g 2");
    ASSERT_EQ(r.status(), kOk) << r.text;
    EXPECT_EQ(r.body["value"], "goats");
    ASSERT_EQ(r.body["moves"].size(), 4u);
    for (const Json& m : r.body["moves"])
        EXPECT_EQ(m["value"], "goats") << m;
    EXPECT_EQ(h.log.CountContaining("placement table loaded"), 1u);
}

TEST_F(AnalyseTest, WithoutATableTheMovementPhaseIsUnknown) {
    h.config.analysis.movement_table =
        (std::filesystem::temp_directory_path() / "none.dtb").string();
    const Reply r = Ask(kMovement);
    ASSERT_EQ(r.status(), kOk) << r.text;
    EXPECT_EQ(r.body["value"], "unknown");
    for (const Json& m : r.body["moves"])
        EXPECT_EQ(m["value"], "unknown") << m;
    EXPECT_EQ(h.log.CountContaining("movement table not loaded"), 1u);
    // The rules' own ends are still known.
    EXPECT_EQ(Ask("tgggtggxggggggggggggtgggt g 0").body["value"], "goats");
}

TEST_F(AnalyseTest, WhatIsNotAPositionIsRefusedWithTheReason) {
    struct Case {
        Fields form;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "SPOTMAP SIDE INHAND"},
        {{{"position", "tgggt g 0"}}, "25 characters"},
        {{{"position", "tgggtggxggggggggggggtgggt x 0"}}, "g or t"},
        {{{"position", "tgggtggxggggggggggggtgggt g 21"}}, "0 to 20"},
        {{{"position", "tttttggxggggggggggggggggg g 0"}}, "4 tigers"},
        {{{"position", "txxxtxxxxxxxxxxxxxxxtxxxt g 0"}}, "15 to 20"},
        {{{"position", std::string(5000, 'g')}}, "SPOTMAP SIDE INHAND"},
        {{{"spots", "txggtggxggggggggggxgtgggt"}, {"side", "t"}}, "SPOTMAP SIDE INHAND"},
    };
    for (const Case& c : cases) {
        const Reply r = h.Post(kPath, c.form, &player);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.http, 200);
        EXPECT_EQ(r.status(), 400);
        EXPECT_NE(r.body.value("message", "").find(c.reason), std::string::npos);
        EXPECT_FALSE(r.body.contains("value"));
    }
}

TEST_F(AnalyseTest, OnlyForSignedInPlayers) {
    const Reply none = h.Post(kPath, {{"position", kMovement}});
    EXPECT_EQ(none.http, 401);
    Credentials wrong;
    wrong.access = h.config.token_prefix + std::string(64, 'a');
    const Reply forged = h.Post(kPath, {{"position", kMovement}}, &player, wrong);
    EXPECT_EQ(forged.http, 401);
    EXPECT_FALSE(forged.body.contains("value"));
}

// A second request is answered from the cache: a search with no room left would know nothing.
// Answers beyond the cache's room go, the least recently asked first.
TEST_F(AnalyseTest, AnswersComeFromTheBoundedCache) {
    h.config.analysis.cache_entries = 2;
    const Reply first = Ask(kLatePlacement);
    ASSERT_EQ(first.body["value"], "draw") << first.text;
    h.config.analysis.search_nodes = 1;
    EXPECT_EQ(Ask(kLatePlacement).body, first.body);
    // Refused as busy when it must search, but a kept answer is still given.
    h.config.analysis.searches = 0;
    EXPECT_EQ(Ask(kMidPlacement).status(), 503);
    EXPECT_EQ(Ask(kLatePlacement).body, first.body);
    h.config.analysis.searches = 2;
    Ask(kMidPlacement);
    Ask("txgxtgggggxgggggggggtxgxt g 3");
    EXPECT_EQ(Ask(kLatePlacement).body["value"], "unknown") << "dropped from the cache";
}

TEST_F(AnalyseTest, EachPlayerHasALimitAMinute) {
    h.config.limits.analyses_per_minute = 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ask(kMovement).status(), kOk) << i;
    const Reply over = Ask(kMovement);
    EXPECT_EQ(over.status(), 429);
    EXPECT_NE(over.body.value("message", "").find("wait"), std::string::npos) << over.text;
    const Player other = h.Register("OtherAnalyst");
    EXPECT_EQ(h.Post(kPath, {{"position", kMovement}}, &other).status(), kOk);
    h.Advance(61);
    EXPECT_EQ(Ask(kMovement).status(), kOk);
}

}  // namespace
}  // namespace api_test

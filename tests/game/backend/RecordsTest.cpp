#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestRuntime.h"
#include "game/backend/UserData.h"
#include "game/config/Config.h"

namespace {

using game::Config;
using game::UserData;

TEST(UserDataTest, RoundTripsInFieldOrderAndToleratesMissingAndUnknownKeys) {
    UserData u;
    u.user_id = "42";
    u.api_access_token = "secret";
    u.username = "Ann \"the\" goat";
    u.avatar_code = "dk7";
    u.score = "120";
    u.status = 6;
    u.guest = true;
    const std::string text = u.ToJson();
    EXPECT_EQ(text.find("\"user_id\""), 1u) << "keys in declaration order";
    const auto back = UserData::FromJson(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->username, u.username);
    EXPECT_EQ(back->api_access_token, "secret");
    EXPECT_TRUE(back->guest);
    EXPECT_EQ(back->status, 6);

    const auto partial = UserData::FromJson(R"({"username":"Bo","score":77,"extra":[1,2]})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->username, "Bo");
    EXPECT_EQ(partial->score, "77") << "a number where text belongs is taken as its digits";
    EXPECT_EQ(partial->user_id, "");
    EXPECT_FALSE(partial->guest);
    for (const char* bad : {"", "[]", "\"text\"", "{broken", "null"}) {
        EXPECT_FALSE(UserData::FromJson(bad)) << bad;
    }
}

TEST(UserDataTest, StoredRecordDecidesWhoIsSignedIn) {
    testing_support::TestRuntime t;
    EXPECT_FALSE(UserData::Load(t.settings()));
    t.settings().SetString("userData", "");
    EXPECT_FALSE(UserData::Load(t.settings()));
    t.settings().SetString("userData", "{not json, token=abc");
    EXPECT_FALSE(UserData::Load(t.settings()));
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, "cannot be read"));
    for (const auto& [level, line] : t.log().lines()) {
        EXPECT_EQ(line.find("token=abc"), std::string::npos) << "the record never reaches the log";
    }
    UserData u;
    u.username = "Cy";
    u.Save(t.settings());
    ASSERT_TRUE(UserData::Load(t.settings()));
    EXPECT_EQ(UserData::Load(t.settings())->username, "Cy");
}

TEST(ConfigTest, FileOverridesDefaultsAndBadValuesKeepThem) {
    testing_support::LogCapture log;
    const auto dir = std::filesystem::temp_directory_path() / "dormakel-config-test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "dormakel.json";
    std::ofstream(file) << R"({"api_key":"0123456789abcdef0123456789abcdef","broker_port":"x",)"
                        << R"("privacy_policy_url":"https://example.org/p","unknown":1})";
    std::string error;
    const auto c = Config::Load(file, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->api_key, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(c->privacy_policy_url, "https://example.org/p");
    EXPECT_EQ(c->broker_port, 8883) << "a value of the wrong type keeps its default";
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "broker_port"));

    std::ofstream(file) << "[1, 2]";
    EXPECT_FALSE(Config::Load(file, error));
    EXPECT_NE(error.find("not a JSON object"), std::string::npos);
    EXPECT_FALSE(Config::Load(dir / "missing.json", error));
    EXPECT_TRUE(Config().api_key.empty()) << "no secret is built in";
    std::filesystem::remove_all(dir);
}

}  // namespace

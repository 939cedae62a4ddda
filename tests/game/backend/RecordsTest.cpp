/*
 * Checks how the game's records are written as JSON text and read back, and how the signed-in
 * player's record is found in the settings. The first tests work on UserData: key order, which
 * values a field accepts, and the stored copy. The response tests then push the response types
 * through one template, CheckRecord, fed by a RecordCases value for each type. In what FromJson
 * returns, an empty optional means the text was refused, while a default record means it was
 * readable but named no known field.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "game/backend/Responses.h"
#include "game/backend/UserData.h"

namespace {

using game::AuthorizeResponse;
using game::AutoMatchResponse;
using game::ChalResponse;
using game::CreateGameResponse;
using game::HighscoreEntry;
using game::LBInfo;
using game::LeaderboardResponse;
using game::PlayerRank;
using game::UserData;

// The quotes inside the username force the writer to escape them; without that the text would not
// parse back.
UserData Ann() {
    UserData u;
    u.user_id = "42";
    u.api_access_token = "secret";
    u.email = "ann@example.org";
    u.username = "Ann \"the\" goat";
    u.avatar_code = "dk7";
    u.score = "120";
    u.status = 6;
    u.guest = true;
    u.broker_password = "b7e0c1d2";
    return u;
}

// The eight keys of the record, then the player's broker password.
TEST(UserDataTest, WritesTheKeysInDeclarationOrderAndReadsThemBack) {
    const UserData u = Ann();
    const std::string text = u.ToJson();
    // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json sorts them by
    // name, so api_access_token would come first whatever was written.
    const auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "api_access_token", "email", "username",
                                              "avatar_code", "score", "status", "guest",
                                              "broker_password"}));
    // Reading accepts a number for a text field, so the round trip below would not notice a score
    // written as 120 instead of "120". These checks look at the JSON types themselves.
    EXPECT_TRUE(j["score"].is_string()) << "points are text";
    EXPECT_TRUE(j["status"].is_number());
    EXPECT_TRUE(j["guest"].is_boolean());
    EXPECT_EQ(UserData::FromJson(text), u);
}

TEST(UserDataTest, ReadsByFieldName) {
    struct Case {
        const char* text;
        std::optional<UserData> expected;
    };
    UserData bo;
    bo.username = "Bo";
    bo.score = "77";
    UserData no_score;
    no_score.user_id = "9";
    // Text fields here take a string, a number or null. status takes only an integer that fits:
    // 6.5 is not truncated, and 2147483648, one above the 32-bit maximum, does not wrap. guest
    // takes only a JSON boolean. One wrong field refuses the whole record.
    const Case cases[] = {
        {R"({"username":"Bo","score":"77","extra":[1,2],"nested":{"a":null}})", bo},
        {R"({"username":"Bo","score":77})", bo},  // a number where text belongs: its digits
        {R"({"user_id":"9"})", no_score},         // a missing score stays empty, not "0"
        {R"({"user_id":"9","score":null})", no_score},
        {"{}", UserData{}},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"\"text\"", std::nullopt},
        {"{broken", std::nullopt},
        {"null", std::nullopt},
        {R"({"user_id":"9"} trailing)", std::nullopt},
        {R"({"status":"6"})", std::nullopt},
        {R"({"status":6.5})", std::nullopt},
        {R"({"status":2147483648})", std::nullopt},
        {R"({"guest":"true"})", std::nullopt},
        {R"({"guest":1})", std::nullopt},
        {R"({"username":{"first":"Bo"}})", std::nullopt},
        {R"({"username":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserData::FromJson(c.text), c.expected) << c.text;
    }
    UserData extremes;
    // Written as a subtraction because 2147483648 alone does not fit a 32-bit int. This lowest
    // status is still accepted.
    extremes.status = -2147483647 - 1;
    EXPECT_EQ(UserData::FromJson(R"({"status":-2147483648})"), extremes);
}

// One runtime passes through the states in order: no value, an empty one, a broken one, a saved
// one. The missing value can only be tested before the first SetString.
TEST(UserDataTest, StoredRecordDecidesWhoIsSignedIn) {
    testing_support::TestRuntime t;
    EXPECT_FALSE(UserData::Load(t.settings()));
    t.settings().SetString("userData", "");
    EXPECT_FALSE(UserData::Load(t.settings()));
    // The marker token=abc lets the loop below notice a log line that quotes the broken text.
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

TEST(UserDataTest, TextThatIsNotUtf8IsStillWritten) {
    UserData u;
    // 0xC3 opens a two-byte UTF-8 sequence, but the space after it cannot continue one. The byte
    // comes back as U+FFFD, written EF BF BD, and the text around it is kept.
    u.username = "bad \xC3 byte";
    const auto back = UserData::FromJson(u.ToJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->username, "bad \xEF\xBF\xBD byte");
}

TEST(ResponseRecordsTest, NestedUserDataIsAbsentUnlessItsKeyIsThere) {
    struct Case {
        const char* text;
        bool has_record;
        bool has_user;
    };
    // Absent and null both leave user_data empty, while {} gives a user with defaults. A wrong
    // type inside the nested object refuses the whole response, not just the user.
    const Case cases[] = {
        {R"({"status":6,"message":"ok"})", true, false},
        {R"({"status":6,"user_data":null})", true, false},
        {R"({"status":6,"user_data":{}})", true, true},
        {R"({"status":6,"user_data":{"username":"Ann","unknown":1}})", true, true},
        {R"({"status":6,"user_data":"Ann"})", false, false},
        {R"({"status":6,"user_data":{"guest":"no"}})", false, false},
    };
    for (const auto& c : cases) {
        const auto a = AuthorizeResponse::FromJson(c.text);
        ASSERT_EQ(a.has_value(), c.has_record) << c.text;
        if (a) {
            EXPECT_EQ(a->user_data.has_value(), c.has_user) << c.text;
        }
    }
    const auto full = AuthorizeResponse::FromJson(
        R"({"message":"Welcome back","status":6,"user_data":{"username":"Ann","score":"5"}})");
    ASSERT_TRUE(full && full->user_data);
    EXPECT_EQ(full->message, "Welcome back");
    EXPECT_EQ(full->user_data->username, "Ann");
    EXPECT_EQ(full->user_data->score, "5");
}

// Every record, read from the same kinds of text: each one's own keys, missing keys, unknown
// keys, not JSON, and a wrong type.
template <typename Record>
struct RecordCases {
    const char* full;
    Record expected;
    const char* wrong_type;
};

// Record needs kRecordName, FromJson, ToJson, a default constructor and ==. The trace names the
// type, since a failure points at the same lines whichever record is being checked.
template <typename Record>
void CheckRecord(const RecordCases<Record>& c) {
    SCOPED_TRACE(Record::kRecordName);
    EXPECT_EQ(Record::FromJson(c.full), c.expected) << c.full;
    EXPECT_EQ(Record::FromJson("{}"), Record{}) << "missing keys keep their defaults";
    EXPECT_EQ(Record::FromJson(R"({"zz_unknown":[{"x":1}],"more":"y"})"), Record{});
    // "[{}]" and "42" are valid JSON but not objects; the last text breaks off after its colon.
    for (const char* bad : {"", " ", "not json", "[{}]", "42", "{\"status\":"}) {
        EXPECT_FALSE(Record::FromJson(bad)) << "'" << bad << "'";
    }
    EXPECT_FALSE(Record::FromJson(c.wrong_type)) << c.wrong_type;
    EXPECT_EQ(Record::FromJson(c.expected.ToJson()), c.expected) << "own text reads back";
}

TEST(ResponseRecordsTest, EveryRecordMapsItsFieldsByName) {
    CheckRecord<AuthorizeResponse>(
        {R"({"message":"Wrong password","status":3,"x":1,"live_session":"s-9"})",
         {"Wrong password", 3, std::nullopt, "s-9"},
         R"({"status":[6]})"});
    CheckRecord<HighscoreEntry>({R"({"score":310,"avatar_code":"dk3","username":"Ann"})",
                                 {310, "dk3", "Ann"},
                                 R"({"score":"310"})"});
    CheckRecord<PlayerRank>({R"({"today":"3","this_month":"12","all_time":"140"})",
                             {"3", "12", "140"},
                             R"({"today":false})"});
    CheckRecord<CreateGameResponse>(
        {R"({"message":"ok","status":6,"session_pin":4821,"session":"s-1"})",
         {"ok", 6, 4821, "s-1"},
         R"({"session_pin":"4821"})"});
    CheckRecord<AutoMatchResponse>(
        {R"({"msg":"2","status":7,"session":"s-2"})", {"2", 7, "s-2"}, R"({"status":{}})"});
    CheckRecord<ChalResponse>({R"({"msg":"42##ABZ","status":9,"session":"s-3"})",
                               {"42##ABZ", 9, "s-3"},
                               R"({"msg":["a"]})"});
    // The second daily entry has only a score, so its texts stay empty, and a null list reads as
    // an empty one. In the bad text a single 7 among the entries refuses all of it.
    CheckRecord<LBInfo>(
        {R"({"daily":[{"score":5,"username":"A"},{"score":4}],"monthly":[],"overall":null})",
         {{{5, "", "A"}, {4, "", ""}}, {}, {}},
         R"({"daily":[{"score":5},7]})"});
    LeaderboardResponse lb;
    lb.status = 6;
    lb.lb_info = LBInfo{{}, {{1, "dk1", "B"}}, {}};
    lb.my_rank = PlayerRank{"1", "", ""};
    CheckRecord<LeaderboardResponse>(
        {R"({"status":6,"lb_info":{"monthly":[{"score":1,"avatar_code":"dk1","username":"B"}]},)"
         R"("my_rank":{"today":"1"}})",
         lb, R"({"lb_info":{"daily":{}}})"});
}

}  // namespace

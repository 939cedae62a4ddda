// Reading the service's settings: every required key, the shapes of the secrets, the
// permission warning, and refusals that never echo a value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ServiceHarness.h"
#include "server/Config.h"

namespace {

using nlohmann::json;

// Builds a complete set of settings that the parser accepts, which the tests then copy and spoil
// one key at a time, so that a refusal can be blamed on that key. ParseConfig gets the JSON as
// text and reports a refusal through an empty result and an error string; LoadConfig reads a file
// and can also give a warning without refusing. A new required key has to be added here, or the
// tests that expect success will fail.
json Valid() {
    return {{"listen", "127.0.0.1"},
            {"port", 0},
            {"port_file", "/tmp/x/http.port"},
            {"tls_cert", "/tmp/x/server.crt"},
            {"tls_key", "/tmp/x/server.key"},
            {"db", "sqlite:/tmp/x/server.db"},
            {"api_key", "0123456789abcdef0123456789abcdef"},
            {"token_prefix", "AB12CD34"},
            {"reset_path", "0123456789abcde"},
            {"reset_field", "0123456789abcdef0"},
            {"threads", 0}};
}

TEST(Config, ValidFileWithAndWithoutBroker) {
    std::string error;
    auto c = server::ParseConfig(Valid().dump(), error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listen, "127.0.0.1");
    // The broker section and public_url are optional: left out, they come back as no broker and an
    // empty string.
    EXPECT_FALSE(c->broker);
    EXPECT_TRUE(c->public_url.empty());

    json withBroker = Valid();
    withBroker["broker"] = {{"host", "127.0.0.1"},
                            {"port", 8883},
                            {"ca_file", "/tmp/x/ca.crt"},
                            {"user", "dormakel-service"},
                            {"password", "pw"}};
    withBroker["public_url"] = "https://127.0.0.1:4443";
    c = server::ParseConfig(withBroker.dump(), error);
    ASSERT_TRUE(c) << error;
    ASSERT_TRUE(c->broker);
    EXPECT_EQ(c->broker->port, 8883);
    EXPECT_EQ(c->public_url, "https://127.0.0.1:4443");
}

TEST(Config, EachRequiredKeyIsNamedWhenMissing) {
    // port_file and threads are in the valid settings but not in this list, so nothing here
    // demands them.
    for (const char* key : {"listen", "port", "tls_cert", "tls_key", "db", "api_key",
                            "token_prefix", "reset_path", "reset_field"}) {
        json j = Valid();
        j.erase(key);
        std::string error;
        EXPECT_FALSE(server::ParseConfig(j.dump(), error)) << key;
        EXPECT_EQ(error, std::string("config key \"") + key + "\" is missing");
    }
    json j = Valid();
    // Once the section is present its own keys are required, and the message names them with the
    // section in front, as in broker.password.
    j["broker"] = {{"host", "127.0.0.1"}, {"ca_file", "c"}, {"user", "u"}};
    std::string error;
    EXPECT_FALSE(server::ParseConfig(j.dump(), error));
    EXPECT_EQ(error, "config key \"broker.password\" is missing");
}

TEST(Config, WrongShapesAreRefusedWithoutEchoingValues) {
    struct Case {
        const char* key;
        json value;
    };
    // The strings miss the accepted shape narrowly: upper-case hex, 16 digits instead of 32, 9
    // characters instead of 8, 16 instead of 15, and a g among hex digits. 70000 is above the
    // largest port, 65535, and "443" is text where a number is due.
    const Case cases[] = {
        {"api_key", "0123456789ABCDEF0123456789ABCDEF"},
        {"api_key", "0123456789abcdef"},
        {"token_prefix", "ab12cd34"},
        {"token_prefix", "AB12CD345"},
        {"reset_path", "0123456789abcdef"},
        {"reset_field", "0123456789abcdeg0"},
        {"port", 70000},
        {"port", "443"},
        {"threads", -1},
        {"listen", ""},
    };
    for (const Case& c : cases) {
        json j = Valid();
        j[c.key] = c.value;
        std::string error;
        EXPECT_FALSE(server::ParseConfig(j.dump(), error)) << c.key << " " << c.value;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
        // Numbers are skipped because reading them as a string would throw, and the empty string
        // because it is found in any text.
        if (c.value.is_string() && !c.value.get<std::string>().empty()) {
            EXPECT_EQ(error.find(c.value.get<std::string>()), std::string::npos) << error;
        }
    }
    std::string error;
    EXPECT_FALSE(server::ParseConfig("{not json", error));
    // Valid JSON, but an array instead of an object.
    EXPECT_FALSE(server::ParseConfig("[]", error));
}

// The analysis settings: the defaults without the section, each key read and checked.
TEST(Config, AnalysisSettings) {
    std::string error;
    const auto plain = server::ParseConfig(Valid().dump(), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_TRUE(plain->analysis.movement_table.empty());
    EXPECT_GT(plain->analysis.search_nodes, 0);
    EXPECT_GT(plain->limits.analyses_per_minute, 0);

    struct Case {
        json analysis;
        const char* fault;  // nullptr: accepted
    };
    const Case cases[] = {
        {{{"movement_table", "/t/movement.dtb"},
          {"search_nodes", 1000},
          {"search_ms", 50},
          {"cache_entries", 0},
          {"searches", 3}},
         nullptr},
        {{{"movement_table", 7}}, "analysis.movement_table"},
        {{{"search_nodes", 0}}, "analysis.search_nodes"},
        {{{"search_ms", 600000}}, "analysis.search_ms"},
        {{{"cache_entries", -1}}, "analysis.cache_entries"},
        {{{"searches", 0}}, "analysis.searches"},
        {"many", "\"analysis\""},
    };
    for (const Case& c : cases) {
        json j = Valid();
        j["analysis"] = c.analysis;
        const auto config = server::ParseConfig(j.dump(), error);
        SCOPED_TRACE(c.analysis.dump());
        if (c.fault == nullptr) {
            ASSERT_TRUE(config) << error;
            EXPECT_EQ(config->analysis.movement_table, "/t/movement.dtb");
            EXPECT_EQ(config->analysis.search_nodes, 1000);
            EXPECT_EQ(config->analysis.search_ms, 50);
            EXPECT_EQ(config->analysis.cache_entries, 0);
            EXPECT_EQ(config->analysis.searches, 3);
            continue;
        }
        EXPECT_FALSE(config);
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
    json limits = Valid();
    limits["limits"] = {{"analyses_per_minute", 9}};
    const auto limited = server::ParseConfig(limits.dump(), error);
    ASSERT_TRUE(limited) << error;
    EXPECT_EQ(limited->limits.analyses_per_minute, 9);
}

// Players' broker logins need all three keys, and a key their passwords can safely come from.
TEST(Config, PlayerLoginKeysComeTogether) {
    const std::string key(64, 'a');
    struct Case {
        json extra;
        const char* fault;  // the key the error names; nullptr: accepted
    };
    const Case cases[] = {
        {json::object(), nullptr},
        {{{"admin_user", "dormakel-admin"}, {"admin_password", "pw-admin"}, {"player_key", key}},
         nullptr},
        {{{"admin_user", "dormakel-admin"}, {"admin_password", "pw-admin"}}, "broker.player_key"},
        {{{"admin_password", "pw-admin"}, {"player_key", key}}, "broker.admin_user"},
        {{{"admin_user", "dormakel-admin"}, {"player_key", key}}, "broker.admin_password"},
        {{{"admin_user", "a"}, {"admin_password", "pw-admin"}, {"player_key", key.substr(1)}},
         "broker.player_key"},
        {{{"admin_user", "a"},
          {"admin_password", "pw-admin"},
          {"player_key", std::string(64, 'G')}},
         "broker.player_key"},
    };
    for (const Case& c : cases) {
        json j = Valid();
        j["broker"] = {{"host", "127.0.0.1"}, {"ca_file", "c"}, {"user", "u"}, {"password", "p"}};
        for (const auto& [k, v] : c.extra.items())
            j["broker"][k] = v;
        std::string error;
        const auto config = server::ParseConfig(j.dump(), error);
        SCOPED_TRACE(c.extra.dump());
        if (c.fault == nullptr) {
            EXPECT_TRUE(config) << error;
            continue;
        }
        EXPECT_FALSE(config);
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_EQ(error.find("pw-admin"), std::string::npos) << error;
        EXPECT_EQ(error.find(key.substr(1)), std::string::npos) << error;
    }
}

TEST(Config, FileOpenToOthersGivesAWarning) {
    api_test::TempDir dir;
    const std::string path = dir.File("server.json");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before its mode is changed.
    std::ofstream(path) << Valid().dump();
    struct Case {
        mode_t mode;
        bool warns;
    };
    // Read access for the group alone, 0640, is enough for a warning. The file is still loaded in
    // all four cases.
    for (const Case c :
         {Case{0600, false}, Case{0644, true}, Case{0640, true}, Case{0400, false}}) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string error;
        std::string warning;
        EXPECT_TRUE(server::LoadConfig(path, error, warning)) << error;
        EXPECT_EQ(!warning.empty(), c.warns) << std::oct << c.mode;
    }
    std::string error;
    std::string warning;
    EXPECT_FALSE(server::LoadConfig(dir.File("missing.json"), error, warning));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
}

}  // namespace

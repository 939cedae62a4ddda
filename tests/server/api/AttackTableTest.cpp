// The attack table against a dormakel-server process, and the scan of everything it logged.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "AttackTable.h"
#include "server/Crypto.h"

namespace api_test {
namespace {

TEST(AttackTable, EveryAttackIsRefusedOrAnsweredAndNoLogLineHoldsASecret) {
    ASSERT_TRUE(server::crypto::Init());
    AttackTarget t;
    t.config = ProcessConfig(t.dir);
    // A short deadline keeps the slow-client rows quick.
    t.config["request_seconds"] = 1;
    const std::string configPath = t.dir.File("server.json");
    WriteConfig(configPath, t.config, 0600);
    t.log_path = t.dir.File("server.log");
    t.process = std::make_unique<ServerProcess>(std::vector<std::string>{"--config", configPath},
                                                t.log_path);
    t.port = t.process->WaitForPort(t.dir.File("http.port"));
    ASSERT_GT(t.port, 0) << ReadFile(t.log_path);
    t.endpoint = std::make_unique<Endpoint>(t.port, t.config);
    t.guest = t.endpoint->Guest();
    ASSERT_FALSE(t.guest.id.empty());
    t.password = "Pw-" + server::crypto::RandomHex(8);
    t.store = server::OpenStore(t.config["db"].get<std::string>());
    ASSERT_TRUE(t.store);
    t.secrets = {t.api_key(), t.access(), t.guest.token, t.password,
                 t.config["reset_path"].get<std::string>()};
    if (t.config.contains("broker")) t.secrets.push_back(t.config["broker"].value("password", ""));

    for (const Attack& attack : Attacks()) {
        SCOPED_TRACE(attack.name);
        attack.run(t);
        // The service still serves after each attack.
        EXPECT_EQ(t.endpoint->Get("/privacy-policy").http, 200);
    }

    t.process->Signal(SIGTERM);
    EXPECT_EQ(t.process->Wait(), 0);
    std::ifstream log(t.log_path);
    size_t lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        for (const std::string& secret : t.secrets) {
            if (secret.empty()) continue;
            EXPECT_EQ(line.find(secret), std::string::npos) << "a secret in the log: " << line;
        }
    }
    EXPECT_GT(lines, 10u) << "the refusals are logged";
}

}  // namespace
}  // namespace api_test

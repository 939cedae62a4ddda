// The dormakel-server program itself: command line, config refusals, the port file, serving,
// and a clean stop on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ServiceHarness.h"
#include "ServiceProcess.h"
#include "server/Crypto.h"

namespace api_test {
namespace {

// Runs the program once per signal, each time in a new TempDir, so the second run starts with its
// own config, port file and database.
TEST(ServerProcess, ServesOnAFreePortAndStopsCleanlyOnEitherSignal) {
    // ProcessConfig draws random values from server::crypto, so Init has to come first.
    ASSERT_TRUE(server::crypto::Init());
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
        TempDir dir;
        const nlohmann::json config = ProcessConfig(dir);
        const std::string configPath = dir.File("server.json");
        WriteConfig(configPath, config, 0600);
        const std::string portFile = dir.File("chosen.port");
        const std::string errors = dir.File("stderr.txt");
        ServerProcess process({"--config", configPath, "--port-file", portFile}, errors);
        ASSERT_TRUE(process.started());

        // Bounded wait for the port file: at most 200 looks, 50 ms apart.
        int port = 0;
        int code = 0;
        // The wait comes to about 10 seconds (200 times 50 ms). The look at Ended cuts it short
        // when the program dies at startup, so the test fails at once with the program's stderr as
        // its message.
        for (int look = 0; look < 200 && port == 0; ++look) {
            if (process.Ended(code)) break;
            std::ifstream in(portFile);
            // A file that is absent or still empty makes the read fail, which counts as no port
            // yet.
            if (!(in >> port)) port = 0;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(port, 0) << ReadFile(errors);
        // ProcessConfig names http.port as the port file in the config. Its absence shows that the
        // option replaced that setting and did not merely add a second file.
        EXPECT_FALSE(std::filesystem::exists(dir.File("http.port"))) << "--port-file wins";

        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path(TestCerts::Get().ca.c_str());
        client.enable_server_certificate_verification(true);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        const auto page = client.Get("/privacy-policy");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // A guest has no id or token yet, so the API key is the one credential sent. Status 6 is
        // the answer that the harness also takes as a successful login.
        const auto guest = client.Post("/api/guest-login", {{"API-KEY", config["api_key"]}}, "u=0",
                                       "application/x-www-form-urlencoded");
        ASSERT_TRUE(guest);
        EXPECT_EQ(nlohmann::json::parse(guest->body)["status"], 6);

        // Wait gives -1 for a process ended by a signal, so a 0 shows that the program caught the
        // signal and exited by itself.
        process.Signal(stopSignal);
        EXPECT_EQ(process.Wait(), 0);
        // Read after Wait, when the program can add nothing more to its stderr.
        const std::string log = ReadFile(errors);
        EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos)
            << log;
        // ProcessConfig sets no broker key, and the program has to say so.
        EXPECT_NE(log.find("no broker configured"), std::string::npos) << log;
        EXPECT_EQ(log.find(std::string(config["api_key"])), std::string::npos);
        // TEST1234 is the token prefix from ProcessConfig. Like the API key, it must not show up
        // in the log.
        EXPECT_EQ(log.find("TEST1234"), std::string::npos);
    }
}

// Starts the program with one faulty command line or config per case and compares the exit code
// and a part of stderr. Command line faults end with 2, config and certificate faults with 1.
TEST(ServerProcess, RefusesToStartWithOneClearLine) {
    ASSERT_TRUE(server::crypto::Init());
    TempDir dir;
    // The cases share this file. ServerProcess truncates it at each start, so a case reads just
    // its own output.
    const std::string errors = dir.File("stderr.txt");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;  // a part of the one line
        int code;
    };
    nlohmann::json noKey = ProcessConfig(dir);
    noKey.erase("api_key");
    WriteConfig(dir.File("nokey.json"), noKey, 0600);
    nlohmann::json badCert = ProcessConfig(dir);
    badCert["tls_cert"] = dir.File("missing.crt");
    WriteConfig(dir.File("badcert.json"), badCert, 0600);
    std::ofstream(dir.File("junk.crt")) << "not a certificate\n";
    nlohmann::json junkCert = ProcessConfig(dir);
    junkCert["tls_cert"] = dir.File("junk.crt");
    WriteConfig(dir.File("junkcert.json"), junkCert, 0600);
    // The "bad port" case uses the config without a key on purpose: expecting code 2 and the port
    // message means the command line is judged before the config's content.
    const std::vector<Case> cases = {
        {"missing key",
         {"--config", dir.File("nokey.json")},
         "config key \"api_key\" is missing",
         1},
        {"no config", {"--port", "0"}, "--config FILE is required", 2},
        {"bad port",
         {"--config", dir.File("nokey.json"), "--port", "http"},
         "--port needs a number",
         2},
        {"unknown option", {"--verbose"}, "unknown option --verbose", 2},
        {"missing file", {"--config", dir.File("absent.json")}, "cannot read config file", 1},
        {"certificate missing",
         {"--config", dir.File("badcert.json")},
         "cannot read tls_cert file",
         1},
        {"certificate unreadable as one",
         {"--config", dir.File("junkcert.json")},
         "cannot load the TLS certificate",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess process(c.args, errors);
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process.Wait(), c.code);
        const std::string log = ReadFile(errors);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        // The junk certificate also ends with 1, but it is held to the message alone and not to
        // the one-line form. In the check below, rfind from position 0 can match only at the start
        // of the text, so it tests for a prefix.
        if (c.code == 1 && std::string(c.what) != "certificate unreadable as one") {
            // Configuration faults: exactly one line, naming the program.
            EXPECT_EQ(log.rfind("dormakel-server: ", 0), 0u) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
    }

    // Help has to succeed without --config. A failed start would show here too, since Wait then
    // returns -1.
    ServerProcess help({"--help"}, errors);
    EXPECT_EQ(help.Wait(), 0);
}

TEST(ServerProcess, WarnsAboutAConfigOpenToOthers) {
    ASSERT_TRUE(server::crypto::Init());
    TempDir dir;
    const std::string configPath = dir.File("server.json");
    nlohmann::json config = ProcessConfig(dir);
    config["tls_key"] = dir.File("missing.key");  // stops right after reading the config
    // Mode 0644 lets the group and others read the file, which is what the warning is about.
    WriteConfig(configPath, config, 0644);
    const std::string errors = dir.File("stderr.txt");
    ServerProcess process({"--config", configPath}, errors);
    ASSERT_TRUE(process.started());
    EXPECT_EQ(process.Wait(), 1);
    EXPECT_NE(ReadFile(errors).find("open to other users"), std::string::npos) << ReadFile(errors);
}

}  // namespace
}  // namespace api_test

// The broker as tools/services.sh sets it up, and the service's publisher against it. The
// services run in a temporary folder that run_with_broker.sh creates and removes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BrokerEnvironment.h"
#include "BrokerPlayers.h"
#include "MqttTestClient.h"
#include "engine/core/Log.h"
#include "server/broker/MqttPublisher.h"

namespace {

using brokertest::MqttTestClient;
using brokertest::Received;

using testing_support::BrokerPlayers;
using testing_support::Env;
using testing_support::ReadJson;

// What services.sh wrote for the service and for the game.
struct Services {
    // The folder services.sh works on, the path of the script itself, and a scratch folder where
    // the certificate tests look for their CA files.
    std::string dir, script, tmp;
    server::BrokerSettings service;
    MqttTestClient::Options player;  // login and client id left to each test

    // Loaded on the first call and shared by all tests in the process. Nothing rereads the files
    // after a stop and start, so tests that restart the broker rely on its address, CA and service
    // login staying as they were.
    static const Services& Get() {
        static const Services s = Load();
        return s;
    }

  private:
    static Services Load() {
        Services s;
        s.dir = Env("DORMAKEL_TEST_SERVICES");
        s.script = Env("DORMAKEL_SERVICES_SH");
        s.tmp = Env("DORMAKEL_TEST_TMP");
        const nlohmann::json server = ReadJson(s.dir + "/server.json");
        const nlohmann::json client = ReadJson(s.dir + "/client.json");
        // If either file did not yield an object, the settings keep their defaults and the service
        // password stays empty, which SetUp reports as an unusable server.json. A key missing from
        // an object that did load makes at() throw instead.
        if (server.is_object() && client.is_object()) {
            const auto& b = server.at("broker");
            s.service.host = b.at("host").get<std::string>();
            s.service.port = b.at("port").get<int>();
            s.service.ca_file = b.at("ca_file").get<std::string>();
            s.service.user = b.at("user").get<std::string>();
            s.service.password = b.at("password").get<std::string>();
            s.player.host = client.at("broker_host").get<std::string>();
            s.player.port = client.at("broker_port").get<int>();
            s.player.ca_file = client.at("ca_file").get<std::string>();
        }
        return s;
    }
};

// The login of player `user_id` as the service hands it out, with the client id bound to it
// unless another is given.
MqttTestClient::Options Login(const std::string& user_id, const std::string& client_id = "") {
    // A copy, so what a test changes in its options does not reach the shared ones.
    MqttTestClient::Options o = Services::Get().player;
    o.user = user_id;
    o.password = BrokerPlayers::Get().PasswordOf(user_id);
    // For user "42" the default is "dk_42". Passing "dk_43" keeps the login of 42 but presents the
    // other player's id.
    o.client_id = client_id.empty() ? "dk_" + user_id : client_id;
    return o;
}

// The player whose client id is "dk_" + user id.
MqttTestClient::Options Player(const std::string& client_id) {
    // Cuts the three characters of "dk_": "dk_42" becomes "42", and Login builds "dk_42" again
    // from it. A string shorter than three characters makes substr throw.
    return Login(client_id.substr(3));
}

// Runs services.sh with ACTION on the test's folder; true when it succeeded.
bool RunServices(const std::string& action) {
    const auto& s = Services::Get();
    // The quotes keep a path with spaces in one piece. Only standard output is dropped, so what
    // the script writes to standard error still shows in the test run.
    const std::string command = "bash '" + s.script + "' " + action + " '" + s.dir + "' >/dev/null";
    // std::system gives 0 only when the shell ran and the script ended with 0; a shell that could
    // not be started counts as failure too.
    return std::system(command.c_str()) == 0;
}

// Takes the next messages until one with MARKER as payload; the others are returned. Empty
// optional when the marker never came.
std::optional<std::vector<Received>> UntilMarker(MqttTestClient& client,
                                                 const std::string& marker) {
    // An empty vector means the marker came first; an empty optional means it never came. Callers
    // must check the optional before they read "nothing arrived" into the result.
    std::vector<Received> before;
    for (int i = 0; i < 100; ++i) {
        auto m = client.Next();
        // Next has waited its full time or the connection has ended, so further tries would gain
        // nothing.
        if (!m) return std::nullopt;
        if (m->payload == marker) return before;
        before.push_back(*m);
    }
    return std::nullopt;
}

// Collects what is logged during a test and checks after it that neither the service's password
// nor player 42's was written there.
class BrokerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so a run without the broker stops with this
        // hint instead of a series of connection errors.
        ASSERT_FALSE(Services::Get().dir.empty()) << "run through run_with_broker.sh";
        ASSERT_FALSE(Services::Get().service.password.empty()) << "no usable server.json";
        // The publisher works on a thread of its own, so lines can arrive while the test reads
        // them; the mutex covers both sides. The old sink is kept for TearDown.
        previous_ = engine::Log::SetSink([this](engine::LogLevel, std::string_view text) {
            std::lock_guard lock(log_mutex_);
            // Copied into a string, because the view need not outlive the call.
            log_.emplace_back(text);
        });
    }

    void TearDown() override {
        // The sink captures this fixture, so it has to be replaced before the fixture is
        // destroyed.
        engine::Log::SetSink(previous_);
        const auto& s = Services::Get();
        for (const auto& line : Log()) {
            // An empty password would be found in every line. SetUp has ruled that out for the
            // service before any test body runs.
            EXPECT_EQ(line.find(s.service.password), std::string::npos) << line;
            EXPECT_EQ(line.find(BrokerPlayers::Get().PasswordOf("42")), std::string::npos) << line;
        }
    }

    // Returns a copy made under the lock, so a caller can loop over it while new lines are still
    // being added.
    std::vector<std::string> Log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    // ASSERT macros work only in functions returning void, so a failed connect is recorded here
    // and a null pointer is returned; the caller has to assert on it before use.
    std::unique_ptr<server::Publisher> ServicePublisher() {
        std::string error;
        auto p = server::ConnectPublisher(Services::Get().service, error);
        EXPECT_NE(p, nullptr) << error;
        return p;
    }

  private:
    engine::Log::Sink previous_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// --- Who may connect --------------------------------------------------------------------------

struct LoginCase {
    const char* name;
    bool tls;
    // PlayerUser has no branch in the test, as the options start out as player 42's.
    enum { Service, PlayerUser, OtherClientId, Nobody } who;
    const char* password_prefix;  // put before the right password to make it wrong
    int expected;                 // CONNACK code, or -1 for no answer at all
};

// Without this operator GoogleTest prints the parameter as raw bytes in a failure message.
std::ostream& operator<<(std::ostream& out, const LoginCase& c) {
    return out << c.name;
}

class BrokerLogin : public BrokerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(BrokerLogin, AnswersTheConnect) {
    const LoginCase& c = GetParam();
    const auto& s = Services::Get();
    MqttTestClient::Options o = Player("dk_42");
    if (c.who == LoginCase::Service) {
        o.user = s.service.user;
        o.password = s.service.password;
        o.client_id = "dormakel-service-test";
    } else if (c.who == LoginCase::OtherClientId) {
        // User and password are right and belong together, so only the binding between login and
        // client id can cause the refusal.
        o = Login("42", "dk_43");
    } else if (c.who == LoginCase::Nobody) {
        // With an empty user the test client sets no credentials at all, which makes the connect
        // anonymous rather than one with an empty name.
        o.user.clear();
        o.password.clear();
    }
    o.password = c.password_prefix + o.password;
    // Without a CA file the client speaks plain TCP to the TLS port. No CONNACK comes back, hence
    // the expected -1 rather than a refusal code.
    if (!c.tls) o.ca_file.clear();
    MqttTestClient client(o);
    EXPECT_EQ(client.Connect(), c.expected);
}

// The "not authorized" return code of MQTT 3.1.1, the version the test client asks for. MQTT 5
// numbers its reasons differently.
constexpr int kNotAuthorised = 5;

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerLogin,
    ::testing::Values(
        LoginCase{"PlayerOverTls", true, LoginCase::PlayerUser, "", 0},
        LoginCase{"ServiceOverTls", true, LoginCase::Service, "", 0},
        LoginCase{"PlainTcpRefused", false, LoginCase::Service, "", -1},
        LoginCase{"PlayerWrongPassword", true, LoginCase::PlayerUser, "x", kNotAuthorised},
        LoginCase{"PlayerWithAnotherPlayersClientId", true, LoginCase::OtherClientId, "",
                  kNotAuthorised},
        LoginCase{"ServiceWrongPassword", true, LoginCase::Service, "x", kNotAuthorised},
        LoginCase{"Anonymous", true, LoginCase::Nobody, "", kNotAuthorised}),
    [](const auto& test) { return std::string(test.param.name); });

struct PublisherCase {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing. Those that need the scratch folder
    // ask Services for it when the test runs, not when the cases are registered.
    void (*change)(server::BrokerSettings&);
    bool connects;
    // An empty string is found in any text, so the cases that connect pass this check whatever the
    // error holds.
    const char* error_mentions;
};

std::ostream& operator<<(std::ostream& out, const PublisherCase& c) {
    return out << c.name;
}

class PublisherLogin : public BrokerTest, public ::testing::WithParamInterface<PublisherCase> {};

TEST_P(PublisherLogin, ConnectsOnlyWithTheRightCaAndLogin) {
    const PublisherCase& c = GetParam();
    server::BrokerSettings settings = Services::Get().service;
    c.change(settings);
    std::string error;
    // A refused login or an unusable CA must give no publisher. A broker that is merely down is
    // treated differently, see PublisherMadeWhileTheBrokerIsDownConnectsWhenItComesUp.
    auto publisher = server::ConnectPublisher(settings, error);
    EXPECT_EQ(publisher != nullptr, c.connects) << error;
    EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
    // Looks for the password as it was sent: in the WrongPassword case that is the one with "not-"
    // in front. TearDown looks for the real one in the log.
    EXPECT_EQ(error.find(settings.password), std::string::npos) << error;
    for (const auto& line : Log())
        EXPECT_EQ(line.find(settings.password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublisherLogin,
    ::testing::Values(
        PublisherCase{"ByAddress", [](server::BrokerSettings&) {}, true, ""},
        PublisherCase{"ByHostName", [](server::BrokerSettings& s) { s.host = "localhost"; }, true,
                      ""},
        PublisherCase{"WrongPassword",
                      [](server::BrokerSettings& s) { s.password = "not-" + s.password; }, false,
                      "refused"},
        PublisherCase{"UnknownUser",
                      [](server::BrokerSettings& s) { s.user = "dormakel-intruder"; }, false,
                      "refused"},
        PublisherCase{
            "AnotherCa",
            [](server::BrokerSettings& s) { s.ca_file = Services::Get().tmp + "/other-ca.crt"; },
            false, "TLS"},
        PublisherCase{
            "MissingCaFile",
            [](server::BrokerSettings& s) { s.ca_file = Services::Get().tmp + "/no-such-ca.crt"; },
            false, "CA file"},
        PublisherCase{"NoCaFile", [](server::BrokerSettings& s) { s.ca_file.clear(); }, false,
                      "CA file"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- What a player receives ---------------------------------------------------------------

TEST_F(BrokerTest, PlayerReceivesWhatTheServicePublishesOnItsTopic) {
    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    // The subscription has to stand before the publish. The client starts a clean session, so the
    // broker holds nothing back for it from earlier.
    ASSERT_TRUE(player.Subscribe("dk_42/+"));
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);

    const std::string payload = R"({"msg":"AFZ","status":9,"session":"s-1"})";
    ASSERT_TRUE(publisher->Publish("dk_42/chal", payload));
    const auto m = player.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->topic, "dk_42/chal");
    EXPECT_EQ(m->payload, payload);
    // A message is delivered with the lower of the QoS it was published with and the QoS granted,
    // so 1 here shows that the publisher did not send with QoS 0.
    EXPECT_EQ(m->qos, 1);
    for (const auto& line : Log())
        EXPECT_EQ(line.find(payload), std::string::npos) << line;
}

// A player subscribed to FILTER besides its own topic still receives nothing of dk_43's.
class ForeignTopic : public BrokerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForeignTopic, NeverReachesAnotherPlayer) {
    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    ASSERT_TRUE(player.Subscribe("dk_42/+"));
    // The result is ignored on purpose, but the call still waits for the broker's answer, so the
    // filter has been dealt with before anything is published.
    player.Subscribe(GetParam());  // the broker may acknowledge it and still deliver nothing
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);

    ASSERT_TRUE(publisher->Publish("dk_43/chal", "for dk_43 only"));
    // One connection's messages arrive in order: once the marker is in, the other would be too.
    ASSERT_TRUE(publisher->Publish("dk_42/chal", "marker"));
    const auto before = UntilMarker(player, "marker");
    // Without this check a dead connection would look the same as a message rightly held back.
    ASSERT_TRUE(before.has_value());
    for (const auto& m : *before)
        EXPECT_NE(m.topic, "dk_43/chal") << m.payload;
}

// "+/chal" and "#" match the player's own topic as well, so the marker could come twice;
// UntilMarker stops at the first.
INSTANTIATE_TEST_SUITE_P(Filters, ForeignTopic,
                         ::testing::Values("dk_43/chal", "dk_43/+", "+/chal", "#", "dk_43/#"));

// The broker refuses the subscription itself: a player's login reads its own topic only.
TEST_F(BrokerTest, SubscriptionsBeyondTheOwnTopicAreRefused) {
    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    // The failure code of a SUBACK in MQTT 3.1.1. Granted filters answer with their QoS, here 1.
    constexpr int kRefused = 0x80;
    // Exactly one level below the own id is granted, so even "dk_42/#" is refused, since it
    // reaches deeper. "#" does not cover topics starting with "$", so those are tried by name.
    // "presence/42" is refused because a player may write its presence but not read it.
    const std::pair<const char*, int> cases[] = {
        {"dk_42/+", 1},
        {"dk_42/chal", 1},
        {"dk_43/+", kRefused},
        {"dk_43/chal", kRefused},
        {"+/+", kRefused},
        {"#", kRefused},
        {"dk_42/#", kRefused},
        {"$SYS/#", kRefused},
        {"$CONTROL/dynamic-security/v1/response", kRefused},
        {"presence/+", kRefused},
        {"presence/42", kRefused},
    };
    // All filters go over one connection. A refusal that closed it would turn the later answers
    // into -1 and fail them too.
    for (const auto& [filter, granted] : cases) {
        EXPECT_EQ(player.SubscribeGranted(filter), granted) << filter;
    }
}

// A deleted account's login is gone from the broker: the next connect is refused, also after
// the broker restarts, and the connection it had ends with it.
TEST_F(BrokerTest, ARevokedLoginIsRefused) {
    // Taken once and used for all three connects, so the later refusals concern credentials that
    // worked at first. Revoking lasts beyond this test, which is why it uses player 44, whom no
    // other test here needs.
    const MqttTestClient::Options login = Login("44");
    MqttTestClient before(login);
    ASSERT_EQ(before.Connect(), 0);
    ASSERT_TRUE(before.Subscribe("dk_44/+"));
    ASSERT_TRUE(BrokerPlayers::Get().Revoke("44"));
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);
    ASSERT_TRUE(publisher->Publish("dk_44/chal", "after the revocation"));
    // Next returns empty as soon as the connection has ended, or after its full wait if the
    // connection lingers without receiving anything.
    EXPECT_FALSE(before.Next().has_value());
    MqttTestClient after(login);
    EXPECT_EQ(after.Connect(), kNotAuthorised);
    // Revoking what is gone already is no failure.
    EXPECT_TRUE(BrokerPlayers::Get().Revoke("44"));

    publisher.reset();
    // Restarting shows that the revocation is kept on disk and not only in the running broker.
    ASSERT_TRUE(RunServices("stop"));
    ASSERT_TRUE(RunServices("start"));
    MqttTestClient restarted(login);
    EXPECT_EQ(restarted.Connect(), kNotAuthorised);
}

struct PlayerPublishCase {
    const char* name;
    // Sender and receiver are client ids such as "dk_42", which also serve as the first level of
    // the topic.
    const char* sender;
    const char* topic;
    const char* receiver;  // subscribed to its own topic; may be the sender
};

std::ostream& operator<<(std::ostream& out, const PlayerPublishCase& c) {
    return out << c.name;
}

class PlayerPublish : public BrokerTest, public ::testing::WithParamInterface<PlayerPublishCase> {};

TEST_P(PlayerPublish, NeverArrives) {
    const PlayerPublishCase& c = GetParam();
    const std::string receiver_id = c.receiver;
    const std::string receiver_topic = receiver_id + "/chal";
    MqttTestClient receiver(Player(receiver_id));
    ASSERT_EQ(receiver.Connect(), 0);
    ASSERT_TRUE(receiver.Subscribe(receiver_id + "/+"));
    // The client can be neither copied nor moved, so it is built in place, and only when sender
    // and receiver differ.
    std::optional<MqttTestClient> other;
    // When both are the same player, one connection does both jobs. A second one with the same
    // client id would make the broker drop the first.
    MqttTestClient* sender = &receiver;
    if (receiver_id != c.sender) {
        other.emplace(Player(c.sender));
        ASSERT_EQ(other->Connect(), 0);
        sender = &*other;
    }
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);

    // Acknowledged means the broker has dealt with it before the marker is even sent.
    ASSERT_TRUE(sender->PublishAcknowledged(c.topic, "forged"));
    ASSERT_TRUE(publisher->Publish(receiver_topic, "marker"));
    const auto before = UntilMarker(receiver, "marker");
    ASSERT_TRUE(before.has_value());
    for (const auto& m : *before)
        EXPECT_NE(m.payload, "forged") << m.topic;
}

// Each topic lies one level below the receiver's id and so matches its subscription. Only the
// broker's rules on who may write can keep the message away.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerPublish,
    ::testing::Values(PlayerPublishCase{"ToAnotherPlayer", "dk_42", "dk_43/chal", "dk_43"},
                      PlayerPublishCase{"ToAnotherType", "dk_42", "dk_43/start_game", "dk_43"},
                      PlayerPublishCase{"ToItsOwnTopic", "dk_42", "dk_42/chal", "dk_42"}),
    [](const auto& test) { return std::string(test.param.name); });

// Presence notes: the service reads every player's, and a player writes only its own.
TEST_F(BrokerTest, APlayerSaysOnlyItsOwnPresenceAndTheServiceHearsIt) {
    // Starts from the player's options for host, port and CA, then takes the service's login, so
    // the test client can listen as the service does.
    MqttTestClient::Options serviceLogin = Services::Get().player;
    serviceLogin.user = Services::Get().service.user;
    serviceLogin.password = Services::Get().service.password;
    serviceLogin.client_id = "presence-test-service";
    MqttTestClient service(serviceLogin);
    ASSERT_EQ(service.Connect(), 0);
    ASSERT_TRUE(service.Subscribe("presence/+"));

    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    // Sent first on the same connection as the marker. Had the broker passed it on, it would have
    // reached the service before the marker.
    ASSERT_TRUE(player.PublishAcknowledged("presence/43", "forged"));
    ASSERT_TRUE(player.PublishAcknowledged("presence/42", "marker"));
    const auto before = UntilMarker(service, "marker");
    ASSERT_TRUE(before.has_value());
    // Stricter than looking for "forged": no presence note at all may come before the marker. The
    // message after << is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(before->empty()) << before->front().topic;
}

// --- The publisher under load and through outages -------------------------------------------

// Request threads publish at once, each to its own player (the broker keeps a bounded queue
// per player, sized for a player's trickle of messages, not for a flood to one).
TEST_F(BrokerTest, PublishFromManyThreadsDeliversEveryMessage) {
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::vector<std::unique_ptr<MqttTestClient>> players;
    for (int t = 0; t < kThreads; ++t) {
        // Gives dk_100 to dk_107, one player per thread.
        const std::string id = "dk_10" + std::to_string(t);
        // Held by pointer, because the vector would otherwise have to move clients when it grows.
        players.push_back(std::make_unique<MqttTestClient>(Player(id)));
        ASSERT_EQ(players.back()->Connect(), 0);
        ASSERT_TRUE(players.back()->Subscribe(id + "/+"));
    }
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);

    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing t; the rest is captured by
        // reference and outlives the join below.
        threads.emplace_back([&, t] {
            const std::string topic = "dk_10" + std::to_string(t) + "/chal";
            for (int i = 0; i < kEach; ++i) {
                if (!publisher->Publish(topic, std::to_string(i))) ++refused;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(refused.load(), 0);

    for (int t = 0; t < kThreads; ++t) {
        std::set<std::string> seen;  // at least once: a repeat is allowed, a gap is not
        // At most 200 messages are read for 50 expected ones, which leaves room for repeats yet
        // ends the loop if they never stop. The first empty answer ends it as well, so a lost
        // message costs one wait, not many.
        for (int i = 0; i < 4 * kEach && seen.size() < kEach; ++i) {
            const auto m = players[t]->Next();
            if (!m) break;
            seen.insert(m->payload);
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEach)) << "player dk_10" << t;
    }
}

// A busy service has more descriptors open than select() can watch, so a socket made after a
// reconnect lands above FD_SETSIZE; the publisher must still work there.
TEST_F(BrokerTest, PublisherWorksWithItsSocketAboveFdSetSize) {
    MqttTestClient player(Player("dk_42"));  // before the filler: the test client uses select()
    ASSERT_EQ(player.Connect(), 0);
    ASSERT_TRUE(player.Subscribe("dk_42/+"));

    // The extra 64 leave room above FD_SETSIZE for the last filler and for what the publisher
    // opens. With an FD_SETSIZE of 1024 that asks for 1088 descriptors.
    constexpr rlim_t kNeeded = FD_SETSIZE + 64;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Only the soft limit is raised, which a process may do up to its hard limit without
    // privileges. If that is too low, the test is skipped.
    if (limit.rlim_cur < kNeeded) {
        if (limit.rlim_max < kNeeded) GTEST_SKIP() << "descriptor limit below " << kNeeded;
        limit.rlim_cur = kNeeded;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> filler;
    // Cleans up even when an ASSERT leaves the test early. Being declared before the publisher, it
    // is destroyed after it, and before the filler vector it refers to.
    struct Release {
        std::vector<int>& fds;
        rlimit limit;
        ~Release() {
            for (int fd : fds)
                close(fd);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    } release{filler, saved};
    // open returns the lowest free descriptor, so the numbers climb until one reaches FD_SETSIZE.
    // Even from 0 that takes FD_SETSIZE + 1 opens, within the cap of FD_SETSIZE + 8.
    for (int i = 0; i < FD_SETSIZE + 8 && (filler.empty() || filler.back() < FD_SETSIZE); ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
    }
    ASSERT_GE(filler.back(), FD_SETSIZE);

    // The lower numbers are taken by now, so the publisher's socket has to land above FD_SETSIZE.
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);
    ASSERT_TRUE(publisher->Publish("dk_42/chal", "high"));
    const auto m = player.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->payload, "high");
}

TEST_F(BrokerTest, PublishRefusesTopicsThatNameNoSinglePlayer) {
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);
    // Two wildcards, which are allowed in subscriptions but not in a topic to publish to, an empty
    // topic, and a byte that cannot occur in UTF-8, which MQTT requires for topics.
    const std::vector<std::string> bad = {"dk_42/+", "dk_42/#", "", "dk_\xff/chal"};
    for (const auto& topic : bad) {
        EXPECT_FALSE(publisher->Publish(topic, "x")) << topic;
    }
    // The connection is still good for the next one.
    EXPECT_TRUE(publisher->Publish("dk_42/chal", "x"));
}

TEST_F(BrokerTest, PublishFailsWhileTheBrokerIsDownAndRecoversAfter) {
    auto publisher = ServicePublisher();
    ASSERT_NE(publisher, nullptr);
    ASSERT_TRUE(publisher->Publish("dk_42/chal", "before"));

    ASSERT_TRUE(RunServices("stop"));
    // The loss is noticed on the publisher's own thread; give it a bounded number of tries.
    const std::string payload = "while-down-payload";
    bool refused = false;
    // A publish may still be accepted just after the stop, so the loop goes on until the first
    // refusal, pausing 100 ms between up to 100 tries.
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !publisher->Publish("dk_42/chal", payload);
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Started again before anything is asserted, as a failing ASSERT would leave the test with the
    // broker down for those that follow.
    const bool restarted = RunServices("start");
    ASSERT_TRUE(refused);
    ASSERT_TRUE(restarted);
    bool logged = false;
    // The log must name the topic of a message that was not delivered, but not its content.
    for (const auto& line : Log()) {
        EXPECT_EQ(line.find(payload), std::string::npos) << line;
        logged = logged || line.find("dk_42/chal") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    // Connected only now because the test client does not reconnect; one made before the stop
    // would be dead.
    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    ASSERT_TRUE(player.Subscribe("dk_42/+"));
    bool accepted = false;
    // Waits up to about 30 seconds in pauses, since the publisher finds its way back by itself and
    // nothing signals when it has.
    for (int i = 0; i < 300 && !accepted; ++i) {
        accepted = publisher->Publish("dk_42/chal", "after");
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(accepted);
    const auto m = player.Next();
    ASSERT_TRUE(m.has_value());
    // A payload from the outage arriving first would fail here, so this also checks that none
    // reaches the new subscriber ahead of "after".
    EXPECT_EQ(m->payload, "after");
}

TEST_F(BrokerTest, PublisherMadeWhileTheBrokerIsDownConnectsWhenItComesUp) {
    ASSERT_TRUE(RunServices("stop"));
    std::string error;
    // Called while nothing listens: being unreachable is no reason to return null, unlike a
    // refused login. The broker is started again before the result is asserted, so a failure does
    // not leave it down.
    auto publisher = server::ConnectPublisher(Services::Get().service, error);
    const bool restarted = RunServices("start");
    ASSERT_NE(publisher, nullptr) << error;
    ASSERT_TRUE(restarted);
    EXPECT_FALSE(Log().empty());  // says that it could not reach the broker yet

    MqttTestClient player(Player("dk_42"));
    ASSERT_EQ(player.Connect(), 0);
    ASSERT_TRUE(player.Subscribe("dk_42/+"));
    bool accepted = false;
    // Publish returns false until the first connection stands, so the same bounded retry is used
    // as after an outage.
    for (int i = 0; i < 300 && !accepted; ++i) {
        accepted = publisher->Publish("dk_42/chal", "late");
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(accepted);
    const auto m = player.Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->payload, "late");
}

}  // namespace

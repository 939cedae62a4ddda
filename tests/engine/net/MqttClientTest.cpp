// The MQTT client against the real broker that tools/services.sh starts (run through
// run_with_broker.sh): TLS and the broker's login, the one subscription, and the hand-over of
// each publication to the main-thread queue, in order and only while its owner lives.

#include <gtest/gtest.h>
#include <mqtt/async_client.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "BrokerEnvironment.h"
#include "BrokerPlayers.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/net/MqttClient.h"

namespace {

using engine::MqttClient;
using engine::MqttOptions;
using Clock = std::chrono::steady_clock;

// Every wait for the broker ends after this long; on loopback it answers in far less.
constexpr std::chrono::seconds kWait{10};

using testing_support::Env;
using testing_support::ReadJson;

// The broker's address and the service's login, as services.sh wrote them.
struct Broker {
    MqttOptions player;  // client id left to each test
    std::string service_user, service_password;
    std::string other_ca;

    static const Broker& Get() {
        // Read on first use and kept for the whole run, so the fixture, the players and the
        // publisher all see the same settings.
        static const Broker b = Load();
        return b;
    }

  private:
    static Broker Load() {
        Broker b;
        const std::string dir = Env("DORMAKEL_TEST_SERVICES");
        const nlohmann::json client = ReadJson(dir + "/client.json");
        const nlohmann::json server = ReadJson(dir + "/server.json");
        // Without both JSON objects the result stays at its defaults, and SetUp stops the test on
        // the empty host.
        if (!client.is_object() || !server.is_object()) return b;
        b.player.host = client.at("broker_host").get<std::string>();
        b.player.port = client.at("broker_port").get<int>();
        b.player.ca_file = client.at("ca_file").get<std::string>();
        // Half of kWait, which leaves MqttRefusalTest room to prove that the client gives up by
        // itself before the test's own limit.
        b.player.timeout = std::chrono::milliseconds(5000);
        b.service_user = server.at("broker").at("user").get<std::string>();
        b.service_password = server.at("broker").at("password").get<std::string>();
        b.other_ca = Env("DORMAKEL_TEST_TMP") + "/other-ca.crt";
        return b;
    }
};

// The player's own login, as the service hands it out: user name = user id, client id
// "dk_" + user id.
MqttOptions Player(const std::string& client_id) {
    MqttOptions o = Broker::Get().player;
    o.client_id = client_id;
    // Cuts off "dk_": "dk_501" logs in as "501". An id shorter than three characters would throw
    // here.
    o.user_name = client_id.substr(3);
    o.password = testing_support::BrokerPlayers::Get().PasswordOf(o.user_name);
    return o;
}

// The service's side: publishes to players' topics at QoS 1.
class ServicePublisher {
  public:
    // The cast gives the null pointer a type, so that the constructor overload taking a
    // persistence object is the one chosen.
    ServicePublisher()
        : client_("ssl://" + Broker::Get().player.host + ":" +
                      std::to_string(Broker::Get().player.port),
                  "test-service", static_cast<mqtt::iclient_persistence*>(nullptr)) {
        mqtt::ssl_options tls;
        tls.set_trust_store(Broker::Get().player.ca_file);
        mqtt::connect_options options;
        options.set_mqtt_version(MQTTVERSION_3_1_1);
        options.set_user_name(Broker::Get().service_user);
        options.set_password(Broker::Get().service_password);
        options.set_ssl(tls);
        // A wait that runs out does not throw, so callers ask connected() to learn whether the
        // login went through.
        client_.connect(options)->wait_for(kWait);
    }
    ~ServicePublisher() {
        if (client_.is_connected()) client_.disconnect()->wait_for(kWait);
    }
    bool connected() const { return client_.is_connected(); }
    void Publish(const std::string& topic, const std::string& payload) {
        // Waits for the broker's acknowledgement before returning, so successive calls publish one
        // after the other, which the order test depends on. The last argument keeps the message
        // from being retained for later subscribers.
        client_.publish(topic, payload, 1, false)->wait_for(kWait);
    }

  private:
    mqtt::async_client client_;
};

struct Delivery {
    std::string topic, payload;
    std::thread::id thread;
};

// Collects what reaches the main thread (this test's thread) through the queue.
class Collector {
  public:
    // The queue outlives each collector, and its actions hold a pointer to this object. Clearing
    // it here drops leftovers of an earlier test, and clearing it in the destructor keeps an
    // action from running on a collector that is gone.
    Collector() { engine::MainThreadQueue::Clear(); }
    ~Collector() { engine::MainThreadQueue::Clear(); }

    // Works in two stages. The outer function is called on the client's thread and notes that
    // thread under the lock; the action it returns runs later, inside Drain(), and appends to
    // delivered_ without a lock because only the draining thread touches it. Topic and payload are
    // copied into the action, since the references need not outlive the call.
    MqttClient::Receiver Receiver() {
        return [this](const std::string& topic, const std::string& payload) {
            {
                std::lock_guard lock(mutex_);
                client_threads_.push_back(std::this_thread::get_id());
            }
            return engine::MainThreadQueue::Action([this, topic, payload] {
                delivered_.push_back({topic, payload, std::this_thread::get_id()});
            });
        };
    }

    // Drains the queue until `count` deliveries arrived or the wait ran out.
    const std::vector<Delivery>& Await(size_t count) {
        // Returns a reference to the live list, not a copy: a later Await() or Settle() can
        // lengthen what the caller already holds.
        const auto limit = Clock::now() + kWait;
        while (delivered_.size() < count && Clock::now() < limit) {
            engine::MainThreadQueue::Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return delivered_;
    }
    // Drains for a moment, for what must not arrive.
    const std::vector<Delivery>& Settle() {
        // Always takes the full half second, because the absence of a message can only be shown by
        // waiting for it.
        const auto limit = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < limit) {
            engine::MainThreadQueue::Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return delivered_;
    }
    // Returns a copy made under the lock, as the client's thread may add to the list while the
    // caller reads.
    std::vector<std::thread::id> clientThreads() {
        std::lock_guard lock(mutex_);
        return client_threads_;
    }

  private:
    std::vector<Delivery> delivered_;  // main thread only
    std::mutex mutex_;
    std::vector<std::thread::id> client_threads_;
};

// Catches the log lines of each test and fails it if the password of player 504, the one the
// refusal cases log in with, shows up in any of them.
class MqttClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Broker::Get().player.host.empty()) << "run through run_with_broker.sh";
        // The lock is there because log lines can come from the client's thread as well as from
        // the test's.
        previous_ = engine::Log::SetSink([this](engine::LogLevel, std::string_view text) {
            std::lock_guard lock(log_mutex_);
            log_.emplace_back(text);
        });
    }
    void TearDown() override {
        // The old sink goes back first, so that log calls made from here on no longer reach the
        // members of this fixture.
        engine::Log::SetSink(previous_);
        for (const std::string& line : log_) {
            EXPECT_EQ(line.find(Player("dk_504").password), std::string::npos) << line;
        }
    }

  private:
    engine::Log::Sink previous_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// Spreads the messages over two topics that one wildcard subscription covers, so the order is
// checked across topics and not just within one.
TEST_F(MqttClientTest, PublicationsReachTheMainThreadInArrivalOrder) {
    Collector collector;
    engine::AliveToken owner = engine::MakeAliveToken();
    auto client = MqttClient::Create(Player("dk_501"));
    // Set before Connect(), so that a message arriving straight after the subscription already
    // finds its receiver.
    client->SetReceiver(owner, collector.Receiver());
    std::string error;
    ASSERT_TRUE(client->Connect("dk_501/+", 1, error)) << error;
    EXPECT_TRUE(client->IsConnected());

    ServicePublisher service;
    ASSERT_TRUE(service.connected());
    constexpr int kCount = 30;
    for (int i = 0; i < kCount; ++i) {
        // Even numbers go to emoji and odd ones to chal: "m0" to dk_501/emoji, "m1" to
        // dk_501/chal. The checks below rebuild the same pairing.
        service.Publish(i % 2 ? "dk_501/chal" : "dk_501/emoji", "m" + std::to_string(i));
    }
    // Another player's topic is not this client's.
    service.Publish("dk_502/chal", "not mine");

    const auto& got = collector.Await(kCount);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(got[i].payload, "m" + std::to_string(i));
        EXPECT_EQ(got[i].topic, i % 2 ? "dk_501/chal" : "dk_501/emoji");
        EXPECT_EQ(got[i].thread, std::this_thread::get_id());
    }
    // The message for dk_502 was published last, so this extra wait gives it time to turn up; a
    // count still at 30 shows that it did not.
    EXPECT_EQ(collector.Settle().size(), static_cast<size_t>(kCount));
    for (const std::thread::id id : collector.clientThreads()) {
        EXPECT_NE(id, std::this_thread::get_id()) << "the receiver runs on the client's thread";
    }
    EXPECT_TRUE(client->Disconnect(error)) << error;
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(client->Disconnect(error)) << "a second disconnect is harmless";
}

TEST_F(MqttClientTest, NothingRunsForAnOwnerThatIsGoneOrAMessageTheReceiverDrops) {
    Collector collector;
    engine::AliveToken owner = engine::MakeAliveToken();
    auto client = MqttClient::Create(Player("dk_503"));
    auto receive = collector.Receiver();
    // An empty action is how a receiver drops a message. "drop" is published first, yet the only
    // delivery must be "kept".
    client->SetReceiver(owner, [receive](const std::string& topic, const std::string& payload) {
        return payload == "drop" ? engine::MainThreadQueue::Action() : receive(topic, payload);
    });
    std::string error;
    ASSERT_TRUE(client->Connect("dk_503/+", 1, error)) << error;
    ServicePublisher service;
    service.Publish("dk_503/chal", "drop");
    service.Publish("dk_503/chal", "kept");
    ASSERT_EQ(collector.Await(1).size(), 1u);
    EXPECT_EQ(collector.Settle().back().payload, "kept");

    // The screen goes while a message is on its way: its action never runs.
    const size_t before = engine::MainThreadQueue::Pending();
    service.Publish("dk_503/chal", "late");
    const auto limit = Clock::now() + kWait;
    // Watches the queue without draining it. The action has to be waiting there when the owner
    // goes, or the test would not reach the case it is about.
    while (engine::MainThreadQueue::Pending() == before && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(engine::MainThreadQueue::Pending(), before);
    owner.reset();
    // Still the single "kept": Settle() drains the queue, but the action for "late" belongs to an
    // owner that no longer exists.
    EXPECT_EQ(collector.Settle().size(), 1u);
    client->Disconnect(error);
}

// Runs services.sh on the broker's folder; true when it worked.
bool RunServices(const std::string& action) {
    // The paths are quoted for the shell and the action is not, so it must be a single plain word
    // such as "stop".
    const std::string command = "DORMAKEL_NO_SERVER=1 bash '" + Env("DORMAKEL_SERVICES_SH") + "' " +
                                action + " '" + Env("DORMAKEL_TEST_SERVICES") + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST_F(MqttClientTest, ALostBrokerIsReportedOnceOnTheMainThreadAndAClosedOneNot) {
    engine::MainThreadQueue::Clear();
    engine::AliveToken owner = engine::MakeAliveToken();
    // A plain int is enough, since the callbacks are expected to run inside Drain() on this
    // thread.
    int lost = 0;
    auto closing = MqttClient::Create(Player("dk_505"));
    closing->SetReceiver(owner, {});
    closing->SetConnectionLost(owner, [&lost] { ++lost; });
    auto dropped = MqttClient::Create(Player("dk_506"));
    dropped->SetReceiver(owner, {});
    dropped->SetConnectionLost(owner, [&lost] { ++lost; });
    std::string error;
    ASSERT_TRUE(closing->Connect("dk_505/+", 1, error)) << error;
    ASSERT_TRUE(dropped->Connect("dk_506/+", 1, error)) << error;
    // Closed on purpose while the broker still runs. Both clients raise the same counter, so the
    // expected 1 stands for the dropped client alone.
    ASSERT_TRUE(closing->Disconnect(error)) << error;

    ASSERT_TRUE(RunServices("stop"));
    const auto limit = Clock::now() + kWait;
    while (lost == 0 && Clock::now() < limit) {
        engine::MainThreadQueue::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(dropped->IsConnected());
    ASSERT_TRUE(RunServices("start")) << "the broker is back for the tests after this one";
    // Actions still queued could refer to the local counter, which ends with this test.
    engine::MainThreadQueue::Clear();
}

// One way to spoil a working login. The change is a plain function pointer, so the lambdas in the
// table must not capture anything.
struct RefusalCase {
    const char* what;
    void (*change)(MqttOptions&);
};

// Each entry starts from the valid login of dk_504, so the refusal comes from the change it names.
// "dk_1504" ends in the digits of user 504, so a check that merely looked for the user name at the
// end of the client id would let it pass.
const RefusalCase kRefusals[] = {
    {"WrongPassword", [](MqttOptions& o) { o.password += "x"; }},
    {"UnknownUser", [](MqttOptions& o) { o.user_name = "nobody"; }},
    {"AnotherPlayersClientId", [](MqttOptions& o) { o.client_id = "dk_1504"; }},
    {"NoLogin", [](MqttOptions& o) { o.user_name.clear(), o.password.clear(); }},
    {"UntrustedCertificate", [](MqttOptions& o) { o.ca_file = Broker::Get().other_ca; }},
    // "127.1" reaches 127.0.0.1, which the certificate names, but is not that name itself.
    {"CertificateForAnotherName", [](MqttOptions& o) { o.host = "127.1"; }},
    {"NothingListening", [](MqttOptions& o) { o.port = 1; }},
};

// GoogleTest finds this by its name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

// Deriving from MqttClientTest also runs the log check of its TearDown for every refusal.
class MqttRefusalTest : public MqttClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MqttRefusalTest, FailsWithAReasonAndStaysClosed) {
    // The password is looked up before the change is applied, so "UnknownUser" still sends the
    // password of 504.
    MqttOptions options = Player("dk_504");
    GetParam().change(options);
    auto client = MqttClient::Create(options);
    client->SetReceiver(engine::AliveRef(), {});
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(client->Connect("dk_504/+", 1, error));
    EXPECT_LT(Clock::now() - start, kWait) << "bounded by the client's own time-out";
    EXPECT_FALSE(error.empty());
    // Also covers "WrongPassword": the real password with an "x" behind it still contains the real
    // one.
    EXPECT_EQ(error.find(Player("dk_504").password), std::string::npos) << error;
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(client->Disconnect(error));
}

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Refusals, MqttRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.what); });

}  // namespace

/*
 * Runs one MQTT connection on a background thread and turns libmosquitto's callbacks into calls
 * that block until an answer comes. The callbacks run on that thread, store what arrived under one
 * mutex and wake the waiting test through one condition variable. Connect has to come first, once
 * per object, since it starts the thread; subscribing, publishing and Next build on it. When the
 * connection ends for whatever reason, the waits are released at once instead of running out their
 * time.
 */
#pragma once

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brokertest {

// Every wait for the broker ends after this long; the broker answers on loopback in far less.
inline constexpr std::chrono::seconds kAnswerWait{10};

struct Received {
    std::string topic;
    std::string payload;
    int qos = 0;
};

// A player-side MQTT client for the tests: one connection, no reconnect, every wait bounded.
class MqttTestClient {
  public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;
        std::string ca_file;  // empty: a plain TCP connection
        std::string user, password, client_id;
    };

    explicit MqttTestClient(const Options& options) : options_(options) {
        mosquitto_lib_init();
        // The clean session makes the broker forget subscriptions and queued messages of an
        // earlier client with this id. The callbacks get this pointer back, so the object must
        // stay where it is.
        mosq_ = mosquitto_new(options_.client_id.c_str(), true, this);
        // Fixes the version so that answers carry the 3.1.1 codes the tests compare with, such as
        // 5 and 0x80.
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_threaded_set(mosq_, true);
        mosquitto_connect_callback_set(mosq_, OnConnect);
        mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
        mosquitto_publish_callback_set(mosq_, OnPublish);
        mosquitto_message_callback_set(mosq_, OnMessage);
        if (!options_.user.empty()) {
            mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.c_str());
        }
        if (!options_.ca_file.empty()) {
            mosquitto_tls_set(mosq_, options_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
            // The 1 demands that the broker's certificate is verified against the CA file.
            mosquitto_tls_opts_set(mosq_, 1, "tlsv1.2", nullptr);
        }
    }

    ~MqttTestClient() {
        if (thread_.joinable()) {
            // The thread uses mosq_ and the callbacks use the members, so it is joined before
            // either goes away. It notices stop_ after at most one loop timeout of 100 ms or so.
            mosquitto_disconnect(mosq_);
            stop_ = true;
            thread_.join();
        }
        mosquitto_destroy(mosq_);
    }

    MqttTestClient(const MqttTestClient&) = delete;
    MqttTestClient& operator=(const MqttTestClient&) = delete;

    // The broker's CONNACK code (0: accepted), or -1 when the connection ended without one.
    int Connect() {
        if (mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port, 60) !=
            MOSQ_ERR_SUCCESS) {
            return -1;
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                if (mosquitto_loop(mosq_, 100, 1) != MOSQ_ERR_SUCCESS) break;
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kAnswerWait, [&] { return connack_.has_value() || ended_; });
        // A refusal closes the connection too, so the code is returned even if ended_ is already
        // set.
        return connack_.value_or(-1);
    }

    // True once the broker acknowledged the subscription (QoS 1).
    bool Subscribe(const std::string& filter) {
        int mid = 0;
        if (mosquitto_subscribe(mosq_, &mid, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
        // The answer may arrive before this wait begins; it stays in acked_ until then. A refused
        // filter is acknowledged as well, so true does not mean granted.
        return WaitAck(mid);
    }

    // The QoS the broker granted (0x80: refused), or -1 without an answer.
    int SubscribeGranted(const std::string& filter) {
        int mid = 0;
        if (mosquitto_subscribe(mosq_, &mid, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) return -1;
        if (!WaitAck(mid)) return -1;
        std::lock_guard lock(mutex_);
        return granted_[mid];
    }

    // True once the broker acknowledged the publication (QoS 1); that says nothing of whether
    // anyone was allowed to receive it.
    bool PublishAcknowledged(const std::string& topic, const std::string& payload) {
        int mid = 0;
        if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false) != MOSQ_ERR_SUCCESS) {
            return false;
        }
        return WaitAck(mid);
    }

    // The next message received, or none within kAnswerWait.
    std::optional<Received> Next() {
        std::unique_lock lock(mutex_);
        // Messages already received are still handed out after the connection has ended.
        changed_.wait_for(lock, kAnswerWait, [&] { return !inbox_.empty() || ended_; });
        if (inbox_.empty()) return std::nullopt;
        Received r = std::move(inbox_.front());
        inbox_.pop_front();
        return r;
    }

  private:
    bool WaitAck(int mid) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kAnswerWait, [&] {
            // Erasing uses up the acknowledgement, so the map does not grow. An ended connection
            // counts as failure.
            return acked_.erase(mid) > 0 || ended_;
        }) && !ended_;
    }

    static MqttTestClient& Self(void* p) { return *static_cast<MqttTestClient*>(p); }

    static void OnConnect(mosquitto*, void* p, int rc) {
        auto& self = Self(p);
        std::lock_guard lock(self.mutex_);
        self.connack_ = rc;
        self.changed_.notify_all();
    }
    static void OnSubscribe(mosquitto*, void* p, int mid, int count, const int* granted) {
        {
            auto& self = Self(p);
            std::lock_guard lock(self.mutex_);
            self.granted_[mid] = count > 0 && granted != nullptr ? granted[0] : -1;
        }
        Ack(p, mid);
    }
    static void OnPublish(mosquitto*, void* p, int mid) { Ack(p, mid); }
    static void Ack(void* p, int mid) {
        auto& self = Self(p);
        std::lock_guard lock(self.mutex_);
        self.acked_[mid] = true;
        self.changed_.notify_all();
    }
    static void OnMessage(mosquitto*, void* p, const mosquitto_message* m) {
        auto& self = Self(p);
        std::lock_guard lock(self.mutex_);
        // Copied, because the library frees the message once the callback returns.
        self.inbox_.push_back({m->topic,
                               std::string(static_cast<const char*>(m->payload),
                                           static_cast<std::size_t>(m->payloadlen)),
                               m->qos});
        self.changed_.notify_all();
    }

    Options options_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    // Atomic because the loop reads it without taking the mutex.
    std::atomic<bool> stop_{false};

    // Guards the members declared below it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> connack_;
    std::map<int, bool> acked_;
    std::map<int, int> granted_;
    std::deque<Received> inbox_;
    bool ended_ = false;
};

}  // namespace brokertest

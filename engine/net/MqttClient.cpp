/*
 * Carries one MQTT connection over the Paho asynchronous client, turning its tokens into blocking
 * calls with a time limit. Connect() builds the client, hooks up the handlers, then connects,
 * subscribes and sends the birth message in that order; a failed step closes the client again.
 * Messages take another path: the handlers run on Paho's thread with their own copies of the
 * receivers and pass the resulting actions to the main-thread queue, without touching the mutex.
 * That mutex guards the client pointer and the receivers, and is held for as long as a connect or
 * disconnect takes.
 */
#include "engine/net/MqttClient.h"

#include <mqtt/async_client.h>

#include <mutex>

namespace engine {

namespace {

constexpr int kOwnQos = 1;

std::string ServerUri(const MqttOptions& options) {
    // An IPv6 literal needs brackets to keep its colons apart from the port's.
    const bool v6 = options.host.find(':') != std::string::npos;
    return "ssl://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
           std::to_string(options.port);
}

class PahoMqttClient final : public MqttClient {
  public:
    explicit PahoMqttClient(MqttOptions options) : options_(std::move(options)) {}

    // May block while the farewell message and the disconnection are waited for, each up to the
    // timeout. After an earlier Disconnect() there is no client left and it returns at once.
    ~PahoMqttClient() override {
        std::string ignored;
        Disconnect(ignored);
    }

    // Connect() copies the receiver into its handler, so a receiver set later takes effect with
    // the next connection, not the current one.
    void SetReceiver(AliveRef alive, Receiver receiver) override {
        std::lock_guard lock(mutex_);
        alive_ = std::move(alive);
        receiver_ = std::move(receiver);
    }

    void SetConnectionLost(AliveRef alive, MainThreadQueue::Action lost) override {
        std::lock_guard lock(mutex_);
        lost_alive_ = std::move(alive);
        lost_ = std::move(lost);
    }

    bool Connect(const std::string& topic_filter, int qos, std::string& error) override {
        std::lock_guard lock(mutex_);
        if (client_) {
            error = "already connected";
            return false;
        }
        // Waiting on a token returns false when time runs out but throws when the operation itself
        // failed, so both paths have to end in Fail().
        try {
            client_ = std::make_unique<mqtt::async_client>(
                ServerUri(options_), options_.client_id,
                static_cast<mqtt::iclient_persistence*>(nullptr));
            // Set before connecting: what the broker sends right after the subscription must
            // find it in place.
            client_->set_message_callback(
                [alive = alive_, receiver = receiver_](mqtt::const_message_ptr message) {
                    if (!receiver || !message) return;
                    MainThreadQueue::Action action =
                        receiver(message->get_topic(), message->get_payload_str());
                    // An empty action means there is nothing for the main thread to do.
                    if (action) MainThreadQueue::Post(alive, std::move(action));
                });
            client_->set_connection_lost_handler(
                [alive = lost_alive_, lost = lost_](const std::string&) {
                    if (lost) MainThreadQueue::Post(alive, lost);
                });

            mqtt::ssl_options tls;
            if (!options_.ca_file.empty()) tls.set_trust_store(options_.ca_file);
            tls.set_enable_server_cert_auth(true);
            tls.set_verify(true);  // the certificate must name the host
            tls.set_ssl_version(MQTT_SSL_VERSION_TLS_1_2);

            // A clean session leaves no subscription behind at the broker, so an automatic
            // reconnect would come back without one; it is switched off below.
            mqtt::connect_options connect;
            connect.set_mqtt_version(MQTTVERSION_3_1_1);
            connect.set_clean_session(true);
            connect.set_keep_alive_interval(options_.keep_alive_seconds);
            // Paho takes whole seconds here. The floor of 1000 ms keeps a timeout such as 500 ms
            // from being cut to 0.
            connect.set_connect_timeout(std::chrono::duration_cast<std::chrono::seconds>(
                std::max(options_.timeout, std::chrono::milliseconds(1000))));
            connect.set_automatic_reconnect(false);
            connect.set_user_name(options_.user_name);
            connect.set_password(options_.password);
            connect.set_ssl(std::move(tls));
            if (!options_.will.topic.empty()) {
                connect.set_will(
                    mqtt::will_options(options_.will.topic, options_.will.payload, kOwnQos, false));
            }

            if (!client_->connect(connect)->wait_for(options_.timeout)) {
                return Fail("the broker did not answer the connection in time", error);
            }
            mqtt::token_ptr subscribed = client_->subscribe(topic_filter, qos);
            if (!subscribed->wait_for(options_.timeout)) {
                return Fail("the broker did not answer the subscription in time", error);
            }
            // An answered subscription may still be a refusal: MQTT 3.1.1 grants with the QoS, 0
            // to 2, and refuses with 0x80.
            const mqtt::subscribe_response granted = subscribed->get_subscribe_response();
            for (const mqtt::ReasonCode code : granted.get_reason_codes()) {
                if (static_cast<int>(code) >= 0x80) return Fail("subscription refused", error);
            }
            if (!options_.birth.topic.empty() &&
                !client_->publish(options_.birth.topic, options_.birth.payload, kOwnQos, false)
                     ->wait_for(options_.timeout)) {
                return Fail("the broker did not take the first publication in time", error);
            }
            return true;
        } catch (const mqtt::exception& e) {
            return Fail(e.what(), error);
        } catch (const std::exception& e) {
            return Fail(e.what(), error);
        }
    }

    bool IsConnected() const override {
        // Trying the lock keeps the main thread from stalling behind a slow Connect() or
        // Disconnect(). False can therefore also mean that another call is busy.
        std::unique_lock lock(mutex_, std::try_to_lock);
        // Connect() holds the lock while it works, and is not connected before it returns.
        if (!lock.owns_lock()) return false;
        return client_ && client_->is_connected();
    }

    bool Disconnect(std::string& error) override {
        std::lock_guard lock(mutex_);
        if (!client_) return true;
        bool ok = true;
        try {
            if (client_->is_connected()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(options_.timeout);
                // A clean end sends no will: what it would have said goes out first.
                if (!options_.will.topic.empty() &&
                    !client_->publish(options_.will.topic, options_.will.payload, kOwnQos, false)
                         ->wait_for(wait)) {
                    error = "the broker did not take the last publication in time";
                    ok = false;
                }
                // The first wait gives work in flight time to finish, in milliseconds; the second
                // bounds the answer to the disconnection.
                if (!client_->disconnect(static_cast<int>(wait.count()))->wait_for(wait)) {
                    error = "the broker did not answer the disconnection in time";
                    ok = false;
                }
            }
        } catch (const std::exception& e) {
            error = e.what();
            ok = false;
        }
        // Reached after errors and timeouts too, so Connect() can be called again whatever the
        // result was.
        Close();
        return ok;
    }

  private:
    // Runs with mutex_ already held by Connect(). The mutex is not recursive, so neither this nor
    // Close() may lock it.
    bool Fail(const std::string& why, std::string& error) {
        error = why;
        Close();
        return false;
    }

    void Close() {
        if (!client_) return;
        try {
            client_->set_message_callback(nullptr);
            client_->set_connection_lost_handler(nullptr);
        } catch (const std::exception&) {
            // The client goes anyway.
        }
        client_.reset();
    }

    const MqttOptions options_;
    mutable std::mutex mutex_;
    AliveRef alive_;
    Receiver receiver_;
    AliveRef lost_alive_;
    MainThreadQueue::Action lost_;
    // Set from the start of Connect() until Close(), so it is also what marks a second Connect()
    // as a mistake.
    std::unique_ptr<mqtt::async_client> client_;
};

}  // namespace

std::shared_ptr<MqttClient> MqttClient::Create(MqttOptions options) {
    return std::make_shared<PahoMqttClient>(std::move(options));
}

}  // namespace engine

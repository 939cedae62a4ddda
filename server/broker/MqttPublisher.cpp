#include "server/broker/MqttPublisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "engine/core/Log.h"

namespace server {
namespace {

using namespace std::chrono_literals;

constexpr int kKeepAliveSeconds = 60;
// Longest single wait on the network; bounds how late the network thread notices a stop.
constexpr int kLoopTimeoutMs = 200;
constexpr auto kFirstAnswerWait = 10s;
constexpr std::chrono::milliseconds kMinReconnectDelay = 250ms;
constexpr std::chrono::milliseconds kMaxReconnectDelay = 8s;
constexpr auto kFlushWait = 2s;
// QoS 1 messages on the wire at once; on loopback acknowledgements come back within
// microseconds, so this only matters for bursts.
constexpr unsigned kMaxInFlight = 100;
constexpr auto kReadPause = 1ms;
constexpr int kVerifyPeer = 1;  // SSL_VERIFY_PEER

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Several service instances may share one broker; a shared client id would make the broker
// drop the older connection each time the newer one connects.
std::string UniqueClientId() {
    std::random_device device;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(device() & 0xffffffu));
    return std::string("dormakel-service-") + suffix;
}

class MqttPublisher final : public Publisher {
  public:
    explicit MqttPublisher(BrokerSettings settings)
        : settings_(std::move(settings)),
          where_(settings_.host + ":" + std::to_string(settings_.port)) {}
    ~MqttPublisher() override;

    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    bool Start(std::string& error);
    bool Publish(const std::string& topic, const std::string& payload) override;

  private:
    enum class Outcome { Pending, Connected, Refused, TlsFailed, Unreachable };

    void Run();
    int NetworkStep(int timeout_ms);
    void Wake();
    void Lost(int rc, int saved_errno);
    bool WaitBeforeRetry(std::chrono::milliseconds delay);
    void SetOutcome(Outcome outcome, const std::string& reason);
    void Acknowledged();

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    void Connected();
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    const BrokerSettings settings_;
    const std::string where_;
    mosquitto* mosq_ = nullptr;
    int wake_fd_ = -1;  // tells the network thread that the socket wants writing
    // Set by the first Wake after the network thread last took its wake-up: later ones are
    // served by the same wake-up and need not write wake_fd_ again.
    std::atomic<bool> wake_pending_{false};
    // Held around every use of the connection. A request thread writes its message to the
    // socket itself (a thread hand-over per move cost more than the write); the network
    // thread reads acknowledgements, keeps the connection alive and writes what a full socket
    // left over. The TLS session takes one caller at a time.
    std::mutex net_;
    std::thread thread_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::atomic<long> unacked_{0};

    std::mutex mutex_;  // guards the fields below and pairs with changed_
    std::condition_variable changed_;
    Outcome first_ = Outcome::Pending;
    std::string first_reason_;
    std::string library_error_;  // last error line of the library: says why TLS failed

    // Network thread only.
    std::chrono::milliseconds delay_ = kMinReconnectDelay;
    std::string refusal_;      // the broker's answer to the last refused CONNECT
    std::string last_logged_;  // so that an outage logs one line, not one per retry
};

MqttPublisher::~MqttPublisher() {
    if (thread_.joinable()) {
        {
            std::unique_lock lock(mutex_);
            // Messages already handed over get a moment to be acknowledged.
            changed_.wait_for(lock, kFlushWait,
                              [&] { return unacked_.load() <= 0 || !connected_.load(); });
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
    if (wake_fd_ >= 0) close(wake_fd_);
}

bool MqttPublisher::Start(std::string& error) {
    InitLibrary();
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        error = "cannot create an event descriptor: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string id = settings_.client_id.empty() ? UniqueClientId() : settings_.client_id;
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (mosq_ == nullptr) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Messages are small and latency matters more than packet count.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_max_inflight_messages_set(mosq_, kMaxInFlight);
    // Not the library's threaded mode: in it a publish only queues its packet for the network
    // thread. Without it a publish writes at once, under net_. (Either way the library writes
    // a byte per queued packet to a socket pair that only mosquitto_loop reads; it is
    // non-blocking, so once full those writes just fail.)
    mosquitto_threaded_set(mosq_, false);
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_publish_callback_set(mosq_, OnPublish);
    mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
    mosquitto_message_callback_set(mosq_, OnMessage);
    mosquitto_log_callback_set(mosq_, OnLog);

    int rc = mosquitto_username_pw_set(mosq_, settings_.user.c_str(), settings_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "broker user name or password not accepted by the MQTT client: " +
                std::string(mosquitto_strerror(rc));
        return false;
    }
    rc = mosquitto_tls_set(mosq_, settings_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot use CA file '" + settings_.ca_file + "': " + mosquitto_strerror(rc);
        return false;
    }
    rc = mosquitto_tls_opts_set(mosq_, kVerifyPeer, "tlsv1.2", nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot require TLS 1.2: " + std::string(mosquitto_strerror(rc));
        return false;
    }

    thread_ = std::thread(&MqttPublisher::Run, this);

    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kFirstAnswerWait, [&] { return first_ != Outcome::Pending; });
    switch (first_) {
        case Outcome::Connected:
            return true;
        case Outcome::Refused:
            error = "broker " + where_ + " refused the login: " + first_reason_;
            return false;
        case Outcome::TlsFailed:
            error = "TLS with broker " + where_ + " failed: " + first_reason_;
            return false;
        case Outcome::Unreachable:
            engine::Log::Warning("broker: cannot reach " + where_ + " yet (" + first_reason_ +
                                 "); retrying in the background");
            return true;
        case Outcome::Pending:
            engine::Log::Warning("broker: no answer from " + where_ +
                                 " yet; retrying in the background");
            return true;
    }
    return true;
}

bool MqttPublisher::Publish(const std::string& topic, const std::string& payload) {
    const auto dropped = [&] {
        engine::Log::Warning("broker: not connected to " + where_ + "; message for " + topic +
                             " dropped");
        return false;
    };
    if (!connected_.load()) return dropped();
    if (payload.size() > static_cast<std::size_t>(INT_MAX) ||
        topic.find('\0') != std::string::npos) {
        engine::Log::Warning("broker: message for " + topic + " refused: bad topic or size");
        return false;
    }
    // From the network thread's own callbacks the lock is held already, and the library only
    // queues the packet for that thread to write.
    std::unique_lock lock(net_, std::defer_lock);
    if (std::this_thread::get_id() != thread_.get_id()) {
        lock.lock();
        // Lost meanwhile: the network thread reconnects without the lock.
        if (!connected_.load()) return dropped();
    }
    unacked_.fetch_add(1);
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_CONN_LOST &&
        rc != MOSQ_ERR_ERRNO) {
        Acknowledged();
        engine::Log::Warning("broker: message for " + topic +
                             " not sent: " + mosquitto_strerror(rc));
        return false;
    }
    // The message is queued; a write that failed or found the socket full leaves the rest to
    // the network thread, which also notices a lost connection.
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_want_write(mosq_)) Wake();
    // A connection that drops from here on keeps the message: the library sends it again
    // after reconnecting.
    return true;
}

void MqttPublisher::Run() {
    // The TCP connect blocks (the TLS handshake after it does not): under TLS, libmosquitto's
    // non-blocking connect never notices a refused connection and would wait forever.
    // It runs without net_: no request thread touches the connection while connected_ is
    // false, and a connect may block for long.
    int rc = mosquitto_connect(mosq_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
    while (!stopping_.load()) {
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = NetworkStep(kLoopTimeoutMs);
            if (rc == MOSQ_ERR_SUCCESS) continue;
        }
        {
            // Taken so that no request thread is still writing when the connection is remade.
            std::lock_guard lock(net_);
            Lost(rc, errno);
        }
        if (!WaitBeforeRetry(delay_)) break;
        delay_ = std::min(delay_ * 2, kMaxReconnectDelay);
        rc = mosquitto_reconnect(mosq_);
    }
    std::unique_lock lock(net_);
    if (connected_.exchange(false)) {
        mosquitto_disconnect(mosq_);
        lock.unlock();
        // Let DISCONNECT go out; the loop stops succeeding once the socket is closed.
        for (int i = 0; i < 10 && NetworkStep(50) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
}

// One wait on the socket and the wake-up descriptor, then reads, writes and keep-alive. This is
// mosquitto_loop with poll instead of select: a busy service has more than FD_SETSIZE (1024)
// descriptors open, and mosquitto_loop refuses a socket numbered above that.
int MqttPublisher::NetworkStep(int timeout_ms) {
    std::unique_lock lock(net_);
    const int sock = mosquitto_socket(mosq_);
    if (sock < 0) return MOSQ_ERR_NO_CONN;
    pollfd fds[2] = {
        {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
        {wake_fd_, POLLIN, 0}};
    // Request threads write while this one waits; one that leaves something unwritten wakes it.
    lock.unlock();
    const int polled = poll(fds, 2, timeout_ms);
    lock.lock();
    if (polled < 0) return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    bool woken = false;
    if ((fds[1].revents & POLLIN) != 0) {
        eventfd_t count = 0;
        eventfd_read(wake_fd_, &count);
        // Cleared after the read and before the write below: a message queued before this is
        // written now, one queued after it writes wake_fd_ again.
        wake_pending_.store(false);
        woken = true;
    }
    int rc = MOSQ_ERR_SUCCESS;
    bool read = false;
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        rc = mosquitto_loop_read(mosq_, 1);
        if (rc != MOSQ_ERR_SUCCESS) return rc;
        read = true;
    }
    if (((fds[0].revents & POLLOUT) != 0 || woken) && mosquitto_socket(mosq_) >= 0) {
        rc = mosquitto_loop_write(mosq_, 1);
        if (rc != MOSQ_ERR_SUCCESS) return rc;
    }
    rc = mosquitto_loop_misc(mosq_);
    if (rc == MOSQ_ERR_SUCCESS && read) {
        // Under load an acknowledgement comes back for every message; a short pause lets
        // them gather, so that one wake-up reads many. Nothing waits on them but the count
        // of messages in flight, and request threads go on writing meanwhile.
        lock.unlock();
        std::this_thread::sleep_for(kReadPause);
    }
    return rc;
}

void MqttPublisher::Wake() {
    if (!wake_pending_.exchange(true)) eventfd_write(wake_fd_, 1);
}

void MqttPublisher::Lost(int rc, int saved_errno) {
    std::string reason;
    if (rc == MOSQ_ERR_CONN_REFUSED && !refusal_.empty()) {
        reason = refusal_;
    } else if (rc == MOSQ_ERR_ERRNO) {
        reason = std::strerror(saved_errno);
    } else {
        reason = mosquitto_strerror(rc);
    }
    const bool was_connected = connected_.exchange(false);
    {
        std::lock_guard lock(mutex_);
        if (rc == MOSQ_ERR_TLS && !library_error_.empty()) reason += ": " + library_error_;
        if (first_ == Outcome::Pending) {
            // The caller of ConnectPublisher reports this one.
            first_ = rc == MOSQ_ERR_CONN_REFUSED ? Outcome::Refused
                     : rc == MOSQ_ERR_TLS        ? Outcome::TlsFailed
                                                 : Outcome::Unreachable;
            first_reason_ = reason;
            last_logged_ = reason;
        }
    }
    changed_.notify_all();
    if (was_connected) {
        engine::Log::Warning("broker: connection to " + where_ + " lost (" + reason +
                             "); reconnecting");
    } else if (reason != last_logged_) {
        engine::Log::Warning("broker: cannot connect to " + where_ + " (" + reason + "); retrying");
    }
    last_logged_ = reason;
}

bool MqttPublisher::WaitBeforeRetry(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
}

void MqttPublisher::SetOutcome(Outcome outcome, const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (first_ != Outcome::Pending) return;
        first_ = outcome;
        first_reason_ = reason;
    }
    changed_.notify_all();
}

void MqttPublisher::Acknowledged() {
    if (unacked_.fetch_sub(1) == 1) {
        // Taking the lock orders this wake-up after a waiter's check of the count.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
}

void MqttPublisher::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        p->refusal_ = mosquitto_connack_string(rc);
        p->SetOutcome(Outcome::Refused, p->refusal_);
        return;
    }
    p->refusal_.clear();
    p->delay_ = kMinReconnectDelay;
    p->last_logged_.clear();
    if (p->settings_.subscribe.empty()) return p->Connected();
    const int sub = mosquitto_subscribe(mosq, nullptr, p->settings_.subscribe.c_str(), 1);
    if (sub != MOSQ_ERR_SUCCESS) {
        p->SetOutcome(Outcome::Refused,
                      std::string("cannot subscribe: ") + mosquitto_strerror(sub));
    }
}

void MqttPublisher::OnSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
    auto* p = static_cast<MqttPublisher*>(self);
    // 0x80 is the broker's refusal of the filter.
    if (count < 1 || granted == nullptr || granted[0] > 2) {
        p->SetOutcome(Outcome::Refused, "the broker refused the subscription");
        return;
    }
    p->Connected();
}

void MqttPublisher::Connected() {
    connected_ = true;
    engine::Log::Info("broker: connected to " + where_);
    SetOutcome(Outcome::Connected, "");
}

void MqttPublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (!p->settings_.on_message || message == nullptr || message->topic == nullptr) return;
    const char* bytes = static_cast<const char*>(message->payload);
    p->settings_.on_message(message->topic,
                            std::string(bytes, bytes == nullptr ? 0 : message->payloadlen));
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int) {
    static_cast<MqttPublisher*>(self)->Acknowledged();
}

void MqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    p->library_error_ = text;
}

}  // namespace

std::unique_ptr<Publisher> ConnectPublisher(const BrokerSettings& settings, std::string& error) {
    error.clear();
    if (settings.host.empty()) {
        error = "broker host is empty";
        return nullptr;
    }
    if (settings.port < 1 || settings.port > 65535) {
        error = "broker port " + std::to_string(settings.port) + " is out of range";
        return nullptr;
    }
    if (settings.ca_file.empty()) {
        error = "broker CA file is empty; the broker's certificate must be checked";
        return nullptr;
    }
    auto publisher = std::make_unique<MqttPublisher>(settings);
    if (!publisher->Start(error)) return nullptr;
    return publisher;
}

}  // namespace server

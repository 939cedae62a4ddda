#include "bench/MqttReceivers.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

namespace bench {
namespace {

constexpr int kKeepAliveSeconds = 60;
constexpr int kWaitMs = 50;
constexpr int kEventsPerWait = 256;
// Bounds the reads of one wake-up on a connection whose TLS layer still holds data.
constexpr int kMaxReadsPerEvent = 64;
// Handshakes in flight per loop while it connects; the broker answers them between batches.
constexpr size_t kConnectBatch = 64;

int64_t ClockNs(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int64_t ThreadCpuNs(unsigned long pthread_handle) {
    clockid_t clock{};
    if (pthread_getcpuclockid(static_cast<pthread_t>(pthread_handle), &clock) != 0) return 0;
    return ClockNs(clock);
}

int64_t SelfThreadCpuNs() {
    return ClockNs(CLOCK_THREAD_CPUTIME_ID);
}

int64_t ProcessCpuNs(int pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    // The command name may hold spaces; fields are counted after its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    size_t at = close + 2;
    long long utime = -1, stime = -1;
    for (int field = 3; field <= 15 && at < text.size(); ++field) {
        const size_t end = text.find(' ', at);
        if (field == 14) utime = std::atoll(text.c_str() + at);
        if (field == 15) stime = std::atoll(text.c_str() + at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (utime < 0 || stime < 0) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return (utime + stime) * (1000000000LL / (ticks > 0 ? ticks : 100));
}

struct MqttReceivers::Impl {
    struct Client {
        Impl* impl = nullptr;
        int index = 0;
        std::string id, user, password, topic;
        mosquitto* mosq = nullptr;
        int fd = -1;
        uint32_t events = 0;
        bool dead = false;
    };
    struct Loop {
        std::vector<std::unique_ptr<Client>> clients;
        std::thread thread;
        int epoll = -1;
    };

    BrokerAddress broker;
    OnMessage on_message;
    std::vector<Loop> loops;
    std::atomic<bool> stopping{false};
    std::atomic<int> subscribed{0}, failed{0}, lost{0};
    std::mutex reason_mutex;
    std::string first_failure;
    int added = 0;

    static void OnConnect(mosquitto* m, void* self, int rc) {
        auto* c = static_cast<Client*>(self);
        if (rc != 0) {
            c->impl->Failed(std::string("broker refused: ") + mosquitto_connack_string(rc));
        } else if (mosquitto_subscribe(m, nullptr, c->topic.c_str(), 1) != MOSQ_ERR_SUCCESS) {
            c->impl->Failed("subscribe not sent");
        }
    }
    // The first reason is kept for the report; the loops' threads all come here.
    void Failed(const std::string& reason) {
        if (failed++ == 0) {
            std::lock_guard lock(reason_mutex);
            first_failure = reason;
        }
    }
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
        ++static_cast<Client*>(self)->impl->subscribed;
    }
    static void OnMessageCb(mosquitto*, void* self, const mosquitto_message* message) {
        auto* c = static_cast<Client*>(self);
        std::string_view topic(message->topic);
        const size_t slash = topic.rfind('/');
        const std::string_view type =
            slash == std::string_view::npos ? "" : topic.substr(slash + 1);
        c->impl->on_message(
            c->index, type,
            std::string_view(
                static_cast<const char*>(message->payload),
                static_cast<size_t>(message->payloadlen > 0 ? message->payloadlen : 0)));
    }

    bool Open(Loop& loop, Client& c) {
        c.impl = this;
        c.mosq = mosquitto_new(c.id.c_str(), true, &c);
        if (c.mosq == nullptr) return false;
        mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(c.mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(c.mosq, OnConnect);
        mosquitto_subscribe_callback_set(c.mosq, OnSubscribe);
        mosquitto_message_callback_set(c.mosq, OnMessageCb);
        if (mosquitto_username_pw_set(c.mosq, c.user.c_str(), c.password.c_str()) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_tls_set(c.mosq, broker.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_tls_opts_set(c.mosq, 1, "tlsv1.2", nullptr) != MOSQ_ERR_SUCCESS ||
            mosquitto_connect(c.mosq, broker.host.c_str(), broker.port, kKeepAliveSeconds) !=
                MOSQ_ERR_SUCCESS) {
            Failed(std::string("cannot connect: ") + std::strerror(errno));
            return false;
        }
        c.fd = mosquitto_socket(c.mosq);
        c.events = EPOLLIN | EPOLLOUT;
        epoll_event ev{};
        ev.events = c.events;
        ev.data.ptr = &c;
        if (c.fd < 0 || epoll_ctl(loop.epoll, EPOLL_CTL_ADD, c.fd, &ev) != 0) {
            Failed("no socket to wait on");
            return false;
        }
        return true;
    }

    void Drop(Loop& loop, Client& c) {
        if (c.dead) return;
        c.dead = true;
        if (c.fd >= 0) epoll_ctl(loop.epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ++lost;
    }

    void Serve(Loop& loop, Client& c, uint32_t ready) {
        if (c.dead) return;
        int rc = MOSQ_ERR_SUCCESS;
        if ((ready & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) {
            rc = mosquitto_loop_read(c.mosq, 1);
            // A TLS record may carry several packets; what the TLS layer holds wakes no epoll.
            auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(c.mosq));
            for (int i = 0; rc == MOSQ_ERR_SUCCESS && ssl != nullptr && SSL_pending(ssl) > 0 &&
                            i < kMaxReadsPerEvent;
                 ++i) {
                rc = mosquitto_loop_read(c.mosq, 1);
            }
        }
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(c.mosq)) {
            rc = mosquitto_loop_write(c.mosq, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            Drop(loop, c);
            return;
        }
        const uint32_t want = EPOLLIN | (mosquitto_want_write(c.mosq) ? EPOLLOUT : 0u);
        if (want != c.events) {
            epoll_event ev{};
            ev.events = want;
            ev.data.ptr = &c;
            epoll_ctl(loop.epoll, EPOLL_CTL_MOD, c.fd, &ev);
            c.events = want;
        }
    }

    void Wait(Loop& loop, int timeout_ms) {
        epoll_event events[kEventsPerWait];
        const int n = epoll_wait(loop.epoll, events, kEventsPerWait, timeout_ms);
        for (int i = 0; i < n; ++i) {
            Serve(loop, *static_cast<Client*>(events[i].data.ptr), events[i].events);
        }
    }

    void Run(Loop& loop) {
        for (size_t i = 0; i < loop.clients.size() && !stopping; ++i) {
            if (!Open(loop, *loop.clients[i])) loop.clients[i]->dead = true;
            if (i % kConnectBatch == kConnectBatch - 1) Wait(loop, 0);
        }
        auto next_misc = std::chrono::steady_clock::now();
        while (!stopping) {
            Wait(loop, kWaitMs);
            const auto now = std::chrono::steady_clock::now();
            if (now < next_misc) continue;
            // Keep-alive pings: the loop never sleeps longer than kWaitMs, so once a second is
            // well inside the keep-alive period.
            next_misc = now + std::chrono::seconds(1);
            for (auto& c : loop.clients) {
                if (!c->dead && mosquitto_loop_misc(c->mosq) != MOSQ_ERR_SUCCESS) Drop(loop, *c);
            }
        }
        for (auto& c : loop.clients) {
            if (c->mosq == nullptr) continue;
            if (!c->dead) {
                mosquitto_disconnect(c->mosq);
                mosquitto_loop_write(c->mosq, 1);
            }
            mosquitto_destroy(c->mosq);
            c->mosq = nullptr;
        }
    }
};

MqttReceivers::MqttReceivers(BrokerAddress broker, int loops, OnMessage on_message)
    : impl_(std::make_unique<Impl>()) {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    impl_->broker = std::move(broker);
    impl_->on_message = std::move(on_message);
    impl_->loops.resize(static_cast<size_t>(loops < 1 ? 1 : loops));
}

MqttReceivers::~MqttReceivers() {
    impl_->stopping = true;
    for (auto& loop : impl_->loops) {
        if (loop.thread.joinable()) loop.thread.join();
        if (loop.epoll >= 0) close(loop.epoll);
    }
}

void MqttReceivers::Add(std::string client_id, std::string user, std::string password,
                        std::string topic) {
    auto& loop = impl_->loops[static_cast<size_t>(impl_->added) % impl_->loops.size()];
    auto c = std::make_unique<Impl::Client>();
    c->index = impl_->added++;
    c->id = std::move(client_id);
    c->user = std::move(user);
    c->password = std::move(password);
    c->topic = std::move(topic);
    loop.clients.push_back(std::move(c));
}

bool MqttReceivers::Start(std::chrono::duration<double> wait, std::string& error) {
    for (auto& loop : impl_->loops) {
        loop.epoll = epoll_create1(EPOLL_CLOEXEC);
        if (loop.epoll < 0) {
            error = "cannot create an epoll set";
            return false;
        }
    }
    for (auto& loop : impl_->loops) {
        loop.thread = std::thread([this, &loop] { impl_->Run(loop); });
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (impl_->subscribed + impl_->failed < impl_->added &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (impl_->subscribed != impl_->added) {
        error = std::to_string(impl_->subscribed.load()) + " of " + std::to_string(impl_->added) +
                " subscribers subscribed (" + std::to_string(impl_->failed.load()) + " failed";
        std::lock_guard lock(impl_->reason_mutex);
        if (!impl_->first_failure.empty()) error += ", the first: " + impl_->first_failure;
        error += ")";
        return false;
    }
    return true;
}

int MqttReceivers::Loops() const {
    return static_cast<int>(impl_->loops.size());
}

std::vector<int64_t> MqttReceivers::LoopCpuNs() const {
    std::vector<int64_t> cpu;
    for (auto& loop : impl_->loops) {
        cpu.push_back(loop.thread.joinable() ? ThreadCpuNs(loop.thread.native_handle()) : 0);
    }
    return cpu;
}

int MqttReceivers::Lost() const {
    return impl_->lost.load();
}

}  // namespace bench

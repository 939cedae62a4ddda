/*
 * Opens many MQTT subscriptions over TLS through libmosquitto and drives them from a few epoll
 * loops, counting subscribed, failed and lost connections. In a single process the loops call the
 * message callback themselves. With more, Start forks children whose loops write messages and
 * regular status reports as frames into pipes, and a reading thread per loop in the parent turns
 * these back into callbacks and the same counters, so waiting and reporting work alike in both
 * modes. Subscribers are added before Start. The destructor ends the children first, then joins
 * the threads, then closes the descriptors.
 */
#include "bench/MqttReceivers.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
// Ready connections beyond this number stay ready in the epoll set, which is level-triggered, and
// come with the next wait.
constexpr int kEventsPerWait = 256;
// Bounds the reads of one wake-up on a connection whose TLS layer still holds data.
constexpr int kMaxReadsPerEvent = 64;
// Handshakes in flight per loop while it connects; the broker answers them between batches.
constexpr size_t kConnectBatch = 64;
// Connects of one subscriber whose connection closed before its subscription was answered (a
// TLS handshake refused under load, now and then).
constexpr int kConnectTries = 3;
// How often a child's loop reports its counts and CPU.
constexpr auto kStatusEvery = std::chrono::milliseconds(100);
// How long the end of a run waits for a child to finish its disconnects.
constexpr auto kChildStopWait = std::chrono::seconds(10);

// The stop flag of a child process, for its SIGTERM handler.
std::atomic<bool>* child_stopping = nullptr;

// Frames from a child's loop to this process, each written whole by the loop's thread.
constexpr char kMessageFrame = 'M';
// The first byte of a frame tells Read which fields follow. A new kind needs a branch there,
// because an unknown one ends the reading.
constexpr char kStatusFrame = 'S';

// Appends the value's bytes as they lie in memory. Both ends of the pipe are the same program
// after a fork, so sizes and byte order agree.
template <class T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes a value off the front of `in`. With too few bytes it returns false and changes neither
// argument, which lets Read give up on a frame that is still arriving.
template <class T>
bool Get(std::string_view& in, T& value) {
    if (in.size() < sizeof value) return false;
    // Fields lie at odd offsets behind the one-byte kind, so they are copied out instead of being
    // read through a cast pointer.
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

// Repeats after short writes and interrupted calls until all bytes are out. The pipe is a blocking
// one, so a slow reader holds the calling loop here. False means that the other end can no longer
// be written to.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives 0 when the clock cannot be read, so a caller cannot tell a failure from a thread that has
// used no time yet.
int64_t ClockNs(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Reads another thread's CPU clock through its handle. The handle must belong to a thread that has
// not been joined, which LoopCpuNs ensures with joinable().
int64_t ThreadCpuNs(unsigned long pthread_handle) {
    clockid_t clock{};
    if (pthread_getcpuclockid(static_cast<pthread_t>(pthread_handle), &clock) != 0) return 0;
    return ClockNs(clock);
}

// Measures the calling thread, so a loop's own time is right only when the loop's thread makes the
// call, as SendStatus does.
int64_t SelfThreadCpuNs() {
    return ClockNs(CLOCK_THREAD_CPUTIME_ID);
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ProcessCpuNs(int pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    // The command name may hold spaces; fields are counted after its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the parenthesis and the space after it, which puts `at` on the third field, where the
    // count below begins.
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
    // Ticks become nanoseconds: at 100 ticks a second one tick is 10,000,000 ns, so 250 ticks give
    // 2.5 s.
    return (utime + stime) * (1000000000LL / (ticks > 0 ? ticks : 100));
}

// Holds the state of both modes. After a fork the parent and each child have their own copy, and
// what a child changes reaches the parent only through the frames.
struct MqttReceivers::Impl {
    struct Loop;
    // One subscriber and its connection. libmosquitto and the epoll set both keep a plain pointer
    // to it, so it lives behind a unique_ptr and keeps its address when the vector grows.
    struct Client {
        Impl* impl = nullptr;
        Loop* loop = nullptr;
        int index = 0;
        std::string id, user, password, topic;
        mosquitto* mosq = nullptr;
        int fd = -1;
        // The event mask now registered with epoll; Serve compares against it and saves a system
        // call when nothing has changed.
        uint32_t events = 0;
        // Connects made so far, counted together by Open and Drop.
        int tries = 0;
        bool subscribed = false;
        // Set when the connection is given up. The loop then leaves the client alone until Run
        // destroys its handle at the end.
        bool dead = false;
    };
    // The counters are atomic because the loop's thread, or the pipe's reader, changes them while
    // Start and the reporting methods read them from elsewhere.
    struct Loop {
        std::vector<std::unique_ptr<Client>> clients;
        std::thread thread;  // the loop, or with a child process the reader of its pipe
        int epoll = -1;
        int pipe_write = -1;  // in its child: the loop's frames go out here
        int pipe_read = -1;   // here: and come in here
        int process = 0;
        std::atomic<int> subscribed{0}, failed{0}, lost{0};
        std::atomic<int64_t> child_cpu_ns{0};
        std::mutex reason_mutex;
        std::string first_failure;
        std::string frame;  // in a child: the frame being written

        // The first reason is kept for the report.
        void Failed(const std::string& reason) {
            // The old value of the counter picks the first failure; later ones raise the count but
            // leave the stored reason alone.
            if (failed++ == 0) {
                std::lock_guard lock(reason_mutex);
                first_failure = reason;
            }
        }
    };

    BrokerAddress broker;
    OnMessage on_message;
    // Sized once in the constructor. Threads and clients hold references to the elements, so the
    // vector must not change size afterwards.
    std::vector<Loop> loops;
    std::vector<pid_t> children;
    int processes = 1;
    // Ends every loop of the process it is set in: by the destructor here, and in a child by
    // SIGTERM or a failed write to a pipe.
    std::atomic<bool> stopping{false};
    // Doubles as the next subscriber's index and as the number Start waits for.
    int added = 0;

    // libmosquitto calls this for each answer to a connect, so a connection that Drop makes again
    // also subscribes again here.
    static void OnConnect(mosquitto* m, void* self, int rc) {
        auto* c = static_cast<Client*>(self);
        if (rc != 0) {
            c->loop->Failed(std::string("broker refused: ") + mosquitto_connack_string(rc));
            c->tries = kConnectTries;  // a refused login stays refused
        } else if (mosquitto_subscribe(m, nullptr, c->topic.c_str(), 1) != MOSQ_ERR_SUCCESS) {
            c->loop->Failed("subscribe not sent");
        }
    }
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
        auto* c = static_cast<Client*>(self);
        // A client is counted once, however often an answer arrives, since Start compares the sum
        // with the number added.
        if (c->subscribed) return;
        c->subscribed = true;
        ++c->loop->subscribed;
    }
    static void OnMessageCb(mosquitto*, void* self, const mosquitto_message* message) {
        auto* c = static_cast<Client*>(self);
        // The stamp is taken before the message is looked at, so neither parsing nor a wait for
        // the pipe adds to the arrival time.
        const int64_t arrived = SteadyNs();
        std::string_view topic(message->topic);
        // The last level of the topic is the type: "a/b/move" gives "move", and a topic without a
        // slash gives an empty type.
        const size_t slash = topic.rfind('/');
        const std::string_view type =
            slash == std::string_view::npos ? "" : topic.substr(slash + 1);
        const std::string_view payload(
            static_cast<const char*>(message->payload),
            static_cast<size_t>(message->payloadlen > 0 ? message->payloadlen : 0));
        Loop& loop = *c->loop;
        // Without a pipe the loop runs in the caller's process and hands the message over
        // directly. The views point into libmosquitto's message, so the callback must copy what it
        // wants to keep.
        if (loop.pipe_write < 0) {
            c->impl->on_message(c->index, type, payload, arrived);
            return;
        }
        // The buffer is reused for each message and keeps its capacity. Only the loop's own thread
        // touches it, so it needs no lock.
        std::string& f = loop.frame;
        f.clear();
        // The fields must follow in the order Read takes them: kind, index, arrival and two sizes,
        // 21 bytes in all, then the texts. A 4-byte type with a 100-byte payload makes a frame of
        // 125 bytes.
        Put(f, kMessageFrame);
        Put(f, static_cast<int32_t>(c->index));
        Put(f, arrived);
        Put(f, static_cast<uint32_t>(type.size()));
        Put(f, static_cast<uint32_t>(payload.size()));
        f.append(type);
        f.append(payload);
        // A pipe that takes no more data means the parent has stopped reading, so all loops of
        // this child are told to end.
        if (!WriteAll(loop.pipe_write, f)) c->impl->stopping = true;
    }

    // A child's loop: its counts and CPU, and the first failure once there is one.
    void SendStatus(Loop& loop) {
        // The reason is copied under the lock and sent after it is released, so a full pipe cannot
        // hold the mutex.
        std::string reason;
        {
            std::lock_guard lock(loop.reason_mutex);
            reason = loop.first_failure;
        }
        std::string f;
        Put(f, kStatusFrame);
        // The counts are totals, not changes since the last report, so the parent simply stores
        // them.
        Put(f, static_cast<int32_t>(loop.subscribed.load()));
        Put(f, static_cast<int32_t>(loop.failed.load()));
        Put(f, static_cast<int32_t>(loop.lost.load()));
        Put(f, SelfThreadCpuNs());
        Put(f, static_cast<uint32_t>(reason.size()));
        f.append(reason);
        if (!WriteAll(loop.pipe_write, f)) stopping = true;
    }

    // Here: takes a child loop's frames until the child closes its end.
    void Read(Loop& loop) {
        // Bytes read but not yet used. A read may end in the middle of a frame, and the rest then
        // joins it here.
        std::string pending;
        char chunk[65536];
        while (true) {
            const ssize_t n = read(loop.pipe_read, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero means that every write end is closed, which is how the end of the child ends
            // this thread.
            if (n <= 0) return;
            pending.append(chunk, static_cast<size_t>(n));
            std::string_view in(pending);
            while (!in.empty()) {
                // The fields are taken from a copy of the view. `in` moves on only after a whole
                // frame, so a break on a partial one leaves it complete for the next read.
                std::string_view frame = in;
                char kind = 0;
                if (!Get(frame, kind)) break;
                if (kind == kMessageFrame) {
                    int32_t index = 0;
                    int64_t arrived = 0;
                    uint32_t type_size = 0, payload_size = 0;
                    if (!Get(frame, index) || !Get(frame, arrived) || !Get(frame, type_size) ||
                        !Get(frame, payload_size) || frame.size() < type_size + payload_size) {
                        break;
                    }
                    // Both views point into `pending` and hold only during the call; the bytes are
                    // erased after the inner loop.
                    on_message(index, frame.substr(0, type_size),
                               frame.substr(type_size, payload_size), arrived);
                    frame.remove_prefix(type_size + payload_size);
                } else if (kind == kStatusFrame) {
                    int32_t subscribed = 0, failed = 0, lost = 0;
                    int64_t cpu = 0;
                    uint32_t reason_size = 0;
                    if (!Get(frame, subscribed) || !Get(frame, failed) || !Get(frame, lost) ||
                        !Get(frame, cpu) || !Get(frame, reason_size) ||
                        frame.size() < reason_size) {
                        break;
                    }
                    loop.subscribed = subscribed;
                    loop.lost = lost;
                    loop.child_cpu_ns = cpu;
                    // The exchange returns the earlier count, so the reason is stored with the
                    // first status that reports a failure. Later ones only renew the number.
                    if (failed > 0 && loop.failed.exchange(failed) == 0) {
                        std::lock_guard lock(loop.reason_mutex);
                        loop.first_failure = std::string(frame.substr(0, reason_size));
                    }
                    frame.remove_prefix(reason_size);
                } else {
                    return;  // not a frame of ours: the pipe is out of step
                }
                in = frame;
            }
            // Drops the used part and keeps the tail: with 300 bytes pending and 40 left in `in`,
            // the first 260 go.
            pending.erase(0, pending.size() - in.size());
        }
    }

    bool Open(Loop& loop, Client& c) {
        c.impl = this;
        c.loop = &loop;
        // `true` asks for a clean session, so the broker keeps nothing from an earlier run with
        // the same id. The last argument is the pointer that the callbacks receive as `self`.
        c.mosq = mosquitto_new(c.id.c_str(), true, &c);
        if (c.mosq == nullptr) return false;
        mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Without this option small packets, such as acknowledgements, could be held back by the
        // TCP stack and distort the timing.
        mosquitto_int_option(c.mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_callback_set(c.mosq, OnConnect);
        mosquitto_subscribe_callback_set(c.mosq, OnSubscribe);
        mosquitto_message_callback_set(c.mosq, OnMessageCb);
        // Login and TLS settings have to be in place before the connect, because the handshake and
        // the first packet use them.
        if (mosquitto_username_pw_set(c.mosq, c.user.c_str(), c.password.c_str()) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_tls_set(c.mosq, broker.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_tls_opts_set(c.mosq, 1, "tlsv1.2", nullptr) != MOSQ_ERR_SUCCESS) {
            loop.Failed("cannot set up the client");
            return false;
        }
        int rc = MOSQ_ERR_UNKNOWN;
        // These tries come out of the same budget as the reconnects in Drop: a client that needed
        // two here has one left there.
        while (rc != MOSQ_ERR_SUCCESS && c.tries < kConnectTries) {
            ++c.tries;
            rc = mosquitto_connect(c.mosq, broker.host.c_str(), broker.port, kKeepAliveSeconds);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            // For this one code the cause is in errno; the library's own text would say no more
            // than that a system call failed.
            loop.Failed(std::string("cannot connect: ") +
                        (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)));
            return false;
        }
        return Watch(loop, c);
    }

    // Runs after each successful connect, the repeated ones included, because a new connection
    // brings a new socket that the epoll set does not know.
    bool Watch(Loop& loop, Client& c) {
        c.fd = mosquitto_socket(c.mosq);
        // Writing is watched from the start, since the connect leaves data to send. Serve takes
        // EPOLLOUT away once nothing is waiting.
        c.events = EPOLLIN | EPOLLOUT;
        epoll_event ev{};
        ev.events = c.events;
        ev.data.ptr = &c;
        if (c.fd < 0 || epoll_ctl(loop.epoll, EPOLL_CTL_ADD, c.fd, &ev) != 0) {
            loop.Failed("no socket to wait on");
            return false;
        }
        return true;
    }

    // A connection closed before its subscription is made again while tries are left; one
    // closed after it is lost.
    void Drop(Loop& loop, Client& c) {
        if (c.dead) return;
        // libmosquitto may have closed the socket already. Epoll forgets closed descriptors by
        // itself, so the result is not looked at.
        if (c.fd >= 0) epoll_ctl(loop.epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        c.fd = -1;
        if (!c.subscribed && c.tries < kConnectTries && !stopping) {
            ++c.tries;
            if (mosquitto_reconnect(c.mosq) == MOSQ_ERR_SUCCESS && Watch(loop, c)) return;
        }
        c.dead = true;
        // A subscribed client was already counted by Start, so its end is reported as lost and not
        // as a failed start.
        if (c.subscribed) {
            ++loop.lost;
        } else {
            loop.Failed("connection closed before the subscription, " + std::to_string(c.tries) +
                        " tries");
        }
    }

    void Serve(Loop& loop, Client& c, uint32_t ready) {
        if (c.dead) return;
        int rc = MOSQ_ERR_SUCCESS;
        // Errors and hang-ups go through the read as well: its return code reports the broken
        // connection, which then leads to Drop.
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
        // Writing comes after reading, so an acknowledgement queued by the read leaves in the same
        // turn.
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(c.mosq)) {
            rc = mosquitto_loop_write(c.mosq, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            Drop(loop, c);
            return;
        }
        // A socket is writable nearly all the time. Watching EPOLLOUT with nothing to send would
        // wake the loop without pause.
        const uint32_t want = EPOLLIN | (mosquitto_want_write(c.mosq) ? EPOLLOUT : 0u);
        if (want != c.events) {
            epoll_event ev{};
            ev.events = want;
            ev.data.ptr = &c;
            epoll_ctl(loop.epoll, EPOLL_CTL_MOD, c.fd, &ev);
            c.events = want;
        }
    }

    // Serves whatever is ready after at most `timeout_ms`; 0 only polls. An interrupted wait gives
    // -1, the for loop does not run, and the caller comes round again.
    void Wait(Loop& loop, int timeout_ms) {
        epoll_event events[kEventsPerWait];
        const int n = epoll_wait(loop.epoll, events, kEventsPerWait, timeout_ms);
        for (int i = 0; i < n; ++i) {
            Serve(loop, *static_cast<Client*>(events[i].data.ptr), events[i].events);
        }
    }

    // The whole life of a loop on its own thread: connect all clients, serve them until
    // `stopping`, then disconnect and destroy them. Each handle is used by this one thread from
    // creation to destruction.
    void Run(Loop& loop) {
        for (size_t i = 0; i < loop.clients.size() && !stopping; ++i) {
            if (!Open(loop, *loop.clients[i])) loop.clients[i]->dead = true;
            // True at i = 63, 127 and so on: after each batch a wait of 0 ms handles the answers
            // so far, so early connections need not wait for the last connect.
            if (i % kConnectBatch == kConnectBatch - 1) Wait(loop, 0);
        }
        // Both times start at now, so the first pass already sends a status and looks after the
        // keep-alive.
        auto next_misc = std::chrono::steady_clock::now();
        auto next_status = next_misc;
        while (!stopping) {
            Wait(loop, kWaitMs);
            const auto now = std::chrono::steady_clock::now();
            if (loop.pipe_write >= 0 && now >= next_status) {
                next_status = now + kStatusEvery;
                SendStatus(loop);
            }
            if (now < next_misc) continue;
            // Keep-alive pings: the loop never sleeps longer than kWaitMs, so once a second is
            // well inside the keep-alive period.
            next_misc = now + std::chrono::seconds(1);
            for (auto& c : loop.clients) {
                if (!c->dead && mosquitto_loop_misc(c->mosq) != MOSQ_ERR_SUCCESS) Drop(loop, *c);
            }
        }
        for (auto& c : loop.clients) {
            // A stop during the connecting leaves the remaining clients without a handle.
            if (c->mosq == nullptr) continue;
            if (!c->dead) {
                mosquitto_disconnect(c->mosq);
                // The disconnect packet may still be queued, and destroying the handle would
                // discard it, so it is written out first.
                mosquitto_loop_write(c->mosq, 1);
            }
            mosquitto_destroy(c->mosq);
            c->mosq = nullptr;
        }
    }

    // In a child this runs after the fork, so each process has epoll sets of its own and none is
    // shared with the parent.
    bool OpenEpoll(Loop& loop, std::string& error) {
        loop.epoll = epoll_create1(EPOLL_CLOEXEC);
        if (loop.epoll >= 0) return true;
        error = "cannot create an epoll set";
        return false;
    }

    // In a child: runs the process's own loops until SIGTERM or a pipe this process no longer
    // reads, then ends without running anything of the parent's (no destructors, no atexit).
    [[noreturn]] void RunChild(int process) {
        // Set before the handler is installed, because the handler follows this pointer.
        child_stopping = &stopping;
        // The handler does nothing but store to an atomic flag; the loops notice it within one
        // wait.
        signal(SIGTERM, [](int) { child_stopping->store(true); });
        // With the signal ignored, a write to a pipe without a reader returns an error, which
        // WriteAll reports, instead of ending the process at once.
        signal(SIGPIPE, SIG_IGN);
        // The kernel kills this child when the thread that forked it ends, so the thread that
        // calls Start has to outlive the run.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (auto& loop : loops) {
            if (loop.pipe_read >= 0) close(loop.pipe_read);
            // A write end kept open by the wrong process would stop the parent's reader from
            // seeing the end of that pipe.
            if (loop.process != process && loop.pipe_write >= 0) close(loop.pipe_write);
        }
        std::vector<std::thread> threads;
        for (auto& loop : loops) {
            if (loop.process != process) continue;
            std::string error;
            if (!OpenEpoll(loop, error)) _exit(1);
            threads.emplace_back([this, &loop] { Run(loop); });
        }
        for (auto& t : threads)
            t.join();
        _exit(0);
    }

    // Here: one child process for each share of the loops, each loop with a pipe to a reading
    // thread of this process.
    bool StartChildren(std::string& error) {
        // For each process the pipes come first, as the child has to inherit them, then the fork,
        // then the readers in the parent.
        for (int p = 0; p < processes; ++p) {
            for (auto& loop : loops) {
                if (loop.process != p) continue;
                int ends[2];
                if (pipe(ends) != 0) {
                    error = std::string("cannot make a pipe: ") + std::strerror(errno);
                    return false;
                }
                loop.pipe_read = ends[0];
                loop.pipe_write = ends[1];
            }
            const pid_t pid = fork();
            if (pid < 0) {
                // Children started before this point keep running; the destructor stops them,
                // since `processes` is still above 1.
                error = std::string("cannot start a receiving process: ") + std::strerror(errno);
                return false;
            }
            if (pid == 0) RunChild(p);
            children.push_back(pid);
            for (auto& loop : loops) {
                if (loop.process != p) continue;
                // The parent must give up its copy of the write end. Otherwise read() would not
                // report the end after the child is gone, and the join in the destructor would
                // wait for ever.
                close(loop.pipe_write);
                loop.pipe_write = -1;
                loop.thread = std::thread([this, &loop] { Read(loop); });
            }
        }
        return true;
    }

    // Each child disconnects its players and ends; its pipes close with it, which ends their
    // readers here.
    void StopChildren() {
        // All children get the signal before the first wait, so they disconnect side by side.
        for (pid_t pid : children)
            kill(pid, SIGTERM);
        // One deadline covers all children, so stopping takes about ten seconds at most and not
        // ten for each.
        const auto deadline = std::chrono::steady_clock::now() + kChildStopWait;
        for (pid_t pid : children) {
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    kill(pid, SIGKILL);
                    // After the kill this wait blocks until the child is reaped, so no zombie is
                    // left.
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        children.clear();
    }
};

MqttReceivers::MqttReceivers(BrokerAddress broker, int loops, OnMessage on_message, int processes)
    : impl_(std::make_unique<Impl>()) {
    static std::once_flag once;
    // The library is set up once in the process, however many receivers are made.
    std::call_once(once, [] { mosquitto_lib_init(); });
    impl_->broker = std::move(broker);
    impl_->on_message = std::move(on_message);
    // A count below 1 becomes one loop, which keeps the remainder in Add from dividing by zero.
    impl_->loops = std::vector<Impl::Loop>(static_cast<size_t>(loops < 1 ? 1 : loops));
    impl_->processes = std::clamp(processes, 1, static_cast<int>(impl_->loops.size()));
    for (size_t i = 0; i < impl_->loops.size(); ++i) {
        // Loops are dealt out in turn: 8 loops over 3 processes give processes 0 and 1 three loops
        // each and process 2 two.
        impl_->loops[i].process = static_cast<int>(i) % impl_->processes;
    }
}

MqttReceivers::~MqttReceivers() {
    impl_->stopping = true;
    // The children end before the joins, because each reading thread waits for its child to close
    // the pipe.
    if (impl_->processes > 1) {
        impl_->StopChildren();
    }
    for (auto& loop : impl_->loops) {
        if (loop.thread.joinable()) loop.thread.join();
        // Closed after the join, since the loop's thread uses the set until it returns.
        if (loop.epoll >= 0) close(loop.epoll);
        if (loop.pipe_read >= 0) close(loop.pipe_read);
    }
}

// Deals subscribers to the loops in turn: with 4 loops, index 5 goes to loop 1. The loops' threads
// walk these lists without a lock, so they must be complete before Start.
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
    if (impl_->processes > 1) {
        if (!impl_->StartChildren(error)) return false;
    } else {
        // All sets are made before the first thread starts, so a failure here returns with no loop
        // running.
        for (auto& loop : impl_->loops) {
            if (!impl_->OpenEpoll(loop, error)) return false;
        }
        for (auto& loop : impl_->loops) {
            loop.thread = std::thread([this, &loop] { impl_->Run(loop); });
        }
    }
    // Takes a pointer to one of the counters and adds it up over the loops. With child processes
    // the reading threads keep these values current.
    const auto count = [&](auto field) {
        int sum = 0;
        for (auto& loop : impl_->loops)
            sum += (loop.*field).load();
        return sum;
    };
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Failures count towards the total, so a run with refused clients need not use up the whole
    // wait.
    while (count(&Impl::Loop::subscribed) + count(&Impl::Loop::failed) < impl_->added &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int subscribed = count(&Impl::Loop::subscribed);
    if (subscribed != impl_->added) {
        error = std::to_string(subscribed) + " of " + std::to_string(impl_->added) +
                " subscribers subscribed (" + std::to_string(count(&Impl::Loop::failed)) +
                " failed";
        // Names the first loop that has a reason, so the text may read "98 of 100 subscribers
        // subscribed (2 failed, the first: cannot connect: ...)".
        for (auto& loop : impl_->loops) {
            std::lock_guard lock(loop.reason_mutex);
            if (loop.first_failure.empty()) continue;
            error += ", the first: " + loop.first_failure;
            break;
        }
        error += ")";
        return false;
    }
    return true;
}

int MqttReceivers::Loops() const {
    return static_cast<int>(impl_->loops.size());
}

int MqttReceivers::Processes() const {
    return impl_->processes;
}

// With child processes each loop gives two entries: its reading thread here, then the loop in the
// child. The second value is as old as the last status frame.
std::vector<int64_t> MqttReceivers::LoopCpuNs() const {
    std::vector<int64_t> cpu;
    for (auto& loop : impl_->loops) {
        // Before Start no thread exists, and the entry is 0 rather than left out.
        cpu.push_back(loop.thread.joinable() ? ThreadCpuNs(loop.thread.native_handle()) : 0);
        if (impl_->processes > 1) cpu.push_back(loop.child_cpu_ns.load());
    }
    return cpu;
}

std::vector<int> MqttReceivers::ChildPids() const {
    return {impl_->children.begin(), impl_->children.end()};
}

int MqttReceivers::Lost() const {
    int lost = 0;
    for (auto& loop : impl_->loops)
        lost += loop.lost.load();
    return lost;
}

}  // namespace bench

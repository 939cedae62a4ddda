/*
 * Relays loopback TCP connections to an upstream port on one thread built around poll, and injects
 * cuts, refusals, delays and drops on the way. Bytes read from one socket become timed chunks in a
 * Flow, and Flush sends them to the other socket once they are due. The public controls change the
 * shared Loop state under its mutex, wake the thread through a pipe and wait until it has acted.
 * Sockets are used and closed by that thread alone while it runs; the mutex is released only
 * around poll. A close by either end travels behind the bytes still held, so data and end of
 * stream keep their order.
 */
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 128;
constexpr size_t kReadSize = 64 * 1024;
// Past this much held for one direction its source is not read until the far side takes some.
constexpr size_t kMaxQueued = 4 * 1024 * 1024;

// Reads errno for the message, so it belongs directly after the failing call.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("fault proxy: " + what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// Closes with a reset, as a connection that breaks, so that neither side lingers in TIME_WAIT.
void Reset(int fd) {
    // Kill leaves -1 in its descriptors, so a second Kill on the same connection does nothing
    // here.
    if (fd < 0) return;
    // Linger on with zero seconds makes close discard unsent data and send a reset instead of an
    // orderly end.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

// A socket bound to 127.0.0.1:port for good: with SO_REUSEADDR it may stop listening and
// listen again without losing the port. A free port is found through a second socket, which
// holds it while the listening one binds to it by number.
int BindListener(int port) {
    const int one = 1;
    const auto bound = [&](int wanted) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) Fail("socket");
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in address = LoopbackAddress(wanted);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            Fail("bind to 127.0.0.1:" + std::to_string(wanted));
        }
        return fd;
    };
    // Linux gives up a port it picked itself when the socket stops listening, but keeps one bound
    // by number. So for port 0 the finder learns a number, say 40123, and the real listener then
    // binds to exactly that.
    int finder = -1;
    if (port == 0) {
        finder = bound(0);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        getsockname(finder, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    const int fd = bound(port);
    // Two sockets with SO_REUSEADDR may share a port only while neither listens, so the finder has
    // to go before listen.
    if (finder >= 0) close(finder);
    if (listen(fd, kBacklog) != 0) {
        close(fd);
        Fail("listen");
    }
    SetNonBlocking(fd);
    return fd;
}

// Bytes read from one side, to be written to the other once due.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    // Bytes of this chunk already sent; a partial send resumes from here.
    size_t written = 0;
};

// One direction of a connection.
struct Flow {
    int from = -1, to = -1;
    std::deque<Chunk> held;
    // Unsent bytes over all held chunks: Read adds to it, Flush subtracts, and Run stops polling
    // the source for input at kMaxQueued.
    size_t queued = 0;
    bool ended = false;  // the source has closed its side
    bool shut = false;   // and that close has been passed on
    // Both counters point into the Loop's stats, which outlive the connections held by the same
    // Loop.
    int64_t* passed = nullptr;
    int64_t* dropped = nullptr;
};

// Two sockets shared by two opposite flows. The flows keep their own copies of the descriptors,
// which Kill does not reset, so dead must be checked before a flow is used.
struct Connection {
    int client = -1, upstream = -1;
    Flow up, down;
    bool dead = false;

    // Only marks the entry dead; removal from the list is left to the caller's later erase_if, so
    // it can be called while the list is being walked.
    void Kill() {
        Reset(client);
        Reset(upstream);
        client = upstream = -1;
        dead = true;
    }
};

}  // namespace

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

struct FaultProxy::Loop {
    int upstreamPort = 0;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;

    std::mutex mutex;
    std::condition_variable acted;
    // Tickets: Apply raises requested, and the thread copies it to done after acting on everything
    // asked so far.
    uint64_t requested = 0, done = 0;
    bool stop = false;
    bool cutRequested = false;
    int64_t lastCut = 0;
    Clock::time_point refuseUntil{};
    bool listening = true;
    std::chrono::milliseconds delay{0};
    // Index 0 is client to upstream, 1 is upstream to client.
    bool drop[2] = {false, false};
    std::vector<std::unique_ptr<Connection>> connections;
    Stats stats;

    // A failed write to a full pipe can be ignored, since the bytes already in it will wake the
    // thread anyway.
    void Wake() const {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
    }

    void Run();
    void ActOnRequests(Clock::time_point now);
    void Accept();
    void Read(Connection& c, Flow& flow, bool dropping, Clock::time_point now);
    void Flush(Connection& c, Flow& flow, Clock::time_point now);
    // The earliest moment something held becomes due or the refusal ends; -1: nothing waits.
    int PollTimeoutMs(Clock::time_point now) const;
};

// Runs with the mutex held at the top of each pass. The order matters: take pending connections,
// cut, then close the port, so that an outage also cuts clients the kernel had already accepted.
void FaultProxy::Loop::ActOnRequests(Clock::time_point now) {
    const bool startRefusing = now < refuseUntil && listening;
    // What the kernel has already taken counts as open (the client sees it connected): it is
    // carried, or cut with the rest, not reset by the closing port.
    if (startRefusing) Accept();
    if (cutRequested) {
        lastCut = 0;
        for (auto& c : connections) {
            if (c->dead) continue;
            c->Kill();
            ++lastCut;
        }
        stats.cut += lastCut;
        cutRequested = false;
        std::erase_if(connections, [](const auto& c) { return c->dead; });
        stats.open = static_cast<int64_t>(connections.size());
    }
    if (startRefusing) {
        // A listening socket shut down leaves the listening state and keeps its port; the
        // kernel then answers connection attempts with a reset.
        shutdown(listener, SHUT_RDWR);
        listening = false;
    } else if (now >= refuseUntil && !listening) {
        // If listen fails, listening stays false and the next pass tries again.
        listening = listen(listener, kBacklog) == 0;
    }
    stats.refusing = !listening;
}

// Takes connections until accept4 has none left, which relies on the listener being non-blocking.
// When the upstream cannot be reached the client is reset and not counted as accepted.
void FaultProxy::Loop::Accept() {
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = LoopbackAddress(upstreamPort);
        // Loopback answers at once, so a blocking connect costs nothing worth a state.
        if (upstream < 0 ||
            connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (upstream >= 0) close(upstream);
            Reset(client);
            continue;
        }
        SetNonBlocking(upstream);
        const int one = 1;
        // Without Nagle's algorithm small writes go out at once, so the delay seen is the one set
        // by the test.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->upstream = upstream;
        c->up.from = c->down.to = client;
        c->up.to = c->down.from = upstream;
        c->up.passed = &stats.bytes_up;
        c->up.dropped = &stats.dropped_up;
        c->down.passed = &stats.bytes_down;
        c->down.dropped = &stats.dropped_down;
        connections.push_back(std::move(c));
        ++stats.accepted;
    }
}

// One recv for each call; poll reports the socket again if more is waiting. Dropped bytes never
// enter the queue, but an end of stream is still noted while dropping.
void FaultProxy::Loop::Read(Connection& c, Flow& flow, bool dropping, Clock::time_point now) {
    char buffer[kReadSize];
    const ssize_t n = recv(flow.from, buffer, sizeof buffer, 0);
    if (n > 0) {
        if (dropping) {
            *flow.dropped += n;
            return;
        }
        // The due time is fixed on arrival, so a later SetDelay does not move chunks already held.
        flow.held.push_back({now + delay, std::string(buffer, static_cast<size_t>(n)), 0});
        flow.queued += static_cast<size_t>(n);
    } else if (n == 0) {
        flow.ended = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.Kill();
    }
}

void FaultProxy::Loop::Flush(Connection& c, Flow& flow, Clock::time_point now) {
    // Only the front chunk is considered, which keeps the byte order when the delay shrinks. With
    // a chunk due at 200 ms and a later one due at 50 ms, the second still waits for the first.
    while (!c.dead && !flow.held.empty() && flow.held.front().due <= now) {
        Chunk& chunk = flow.held.front();
        const ssize_t n = send(flow.to, chunk.bytes.data() + chunk.written,
                               chunk.bytes.size() - chunk.written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            c.Kill();
            return;
        }
        // If send takes 6000 of 10000 bytes, written becomes 6000, the chunk stays in front and
        // the next Flush offers the other 4000.
        chunk.written += static_cast<size_t>(n);
        *flow.passed += n;
        flow.queued -= static_cast<size_t>(n);
        if (chunk.written == chunk.bytes.size()) flow.held.pop_front();
    }
    // The half-close is passed on only after the last held byte, otherwise delayed data would be
    // cut off.
    if (!c.dead && flow.ended && flow.held.empty() && !flow.shut) {
        shutdown(flow.to, SHUT_WR);
        flow.shut = true;
    }
}

int FaultProxy::Loop::PollTimeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    if (!listening) consider(refuseUntil);
    for (const auto& c : connections) {
        for (const Flow* flow : {&c->up, &c->down}) {
            if (!flow->held.empty()) consider(flow->held.front().due);
        }
    }
    if (!next) return -1;
    // Rounded up, so 12.3 ms waits 13; rounding down would wake the loop before the chunk is due.
    // A moment already past gives 0, and a long wait is capped at a minute and then worked out
    // again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<int64_t>(wait, 0, 60'000));
}

void FaultProxy::Loop::Run() {
    std::unique_lock lock(mutex);
    std::vector<pollfd> fds;
    for (;;) {
        Clock::time_point now = Clock::now();
        // done is raised here too, because the destructor's Apply is waiting for its ticket before
        // it joins.
        if (stop) {
            for (auto& c : connections)
                c->Kill();
            connections.clear();
            done = requested;
            acted.notify_all();
            return;
        }
        ActOnRequests(now);
        done = requested;
        acted.notify_all();

        // [0] wakes the loop, [1] the listener, then two for each connection.
        fds.assign(2, pollfd{});
        fds[0] = {wakeRead, POLLIN, 0};
        // poll skips negative descriptors, so the listener's slot stays at index 1 while the port
        // refuses.
        fds[1] = {listening ? listener : -1, POLLIN, 0};
        for (const auto& c : connections) {
            const auto events = [&](const Flow& in, const Flow& out) {
                short e = 0;
                // A source that has ended stays readable for ever, so asking for POLLIN again
                // would make poll return at once each time.
                if (!in.ended && in.queued < kMaxQueued) e |= POLLIN;
                // POLLOUT is asked for only when something is due, as an idle socket is nearly
                // always writable.
                if (!out.held.empty() && out.held.front().due <= now) e |= POLLOUT;
                return e;
            };
            fds.push_back({c->client, events(c->up, c->down), 0});
            fds.push_back({c->upstream, events(c->down, c->up), 0});
        }
        const int timeout = PollTimeoutMs(now);
        // Released so that controls can change the state during the wait; their wake byte ends the
        // poll.
        lock.unlock();
        poll(fds.data(), fds.size(), timeout);
        lock.lock();
        now = Clock::now();

        if (fds[0].revents & POLLIN) {
            char sink[256];
            while (read(wakeRead, sink, sizeof sink) > 0) {
            }
        }
        // Requests are acted on only at the top of the loop, so the list still matches the
        // descriptors polled; one that died on the way is skipped.
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short clientEvents = fds[2 + 2 * i].revents;
            const short upstreamEvents = fds[3 + 2 * i].revents;
            if (c.dead) continue;
            if ((clientEvents | upstreamEvents) & (POLLERR | POLLNVAL)) {
                c.Kill();
                continue;
            }
            // A hang-up also leads to a read, so remaining bytes and the end of stream are picked
            // up.
            if (!c.up.ended && (clientEvents & (POLLIN | POLLHUP))) Read(c, c.up, drop[0], now);
            if (!c.dead && !c.down.ended && (upstreamEvents & (POLLIN | POLLHUP))) {
                Read(c, c.down, drop[1], now);
            }
            Flush(c, c.up, now);
            Flush(c, c.down, now);
            // Both directions have finished, so this is an ordinary close without a reset, and it
            // is not counted as cut.
            if (c.up.shut && c.down.shut) {
                close(c.client);
                close(c.upstream);
                c.client = c.upstream = -1;
                c.dead = true;
            }
        }
        // Removed only after the walk, because erasing inside it would shift the indexes away from
        // fds. Accept follows for the same reason: new connections have no entry there yet.
        std::erase_if(connections, [](const auto& c) { return c->dead; });
        if (listening && (fds[1].revents & POLLIN)) Accept();
        stats.open = static_cast<int64_t>(connections.size());
    }
}

FaultProxy::FaultProxy(int upstream_port, int listen_port) : loop_(std::make_unique<Loop>()) {
    loop_->upstreamPort = upstream_port;
    loop_->listener = BindListener(listen_port);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(loop_->listener, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the listener is closed by
        // hand.
        close(loop_->listener);
        Fail("pipe");
    }
    loop_->wakeRead = wake[0];
    loop_->wakeWrite = wake[1];
    // Started last, since the thread uses the descriptors set above without further checks.
    thread_ = std::thread([loop = loop_.get()] { loop->Run(); });
}

// The thread must be joined before its descriptors are closed, as it may still be using them.
FaultProxy::~FaultProxy() {
    Apply([](Loop& loop) { loop.stop = true; });
    thread_.join();
    close(loop_->listener);
    close(loop_->wakeRead);
    close(loop_->wakeWrite);
}

// The wait releases the mutex so the thread can act. One pass may serve several callers: with
// tickets 5 and 6 pending, done goes straight to 6 and both return, hence the >= test.
template <class Change>
void FaultProxy::Apply(Change change) {
    std::unique_lock lock(loop_->mutex);
    change(*loop_);
    const uint64_t ticket = ++loop_->requested;
    loop_->Wake();
    loop_->acted.wait(lock, [&] { return loop_->done >= ticket; });
}

int64_t FaultProxy::CutAll() {
    Apply([](Loop& loop) { loop.cutRequested = true; });
    std::lock_guard lock(loop_->mutex);
    return loop_->lastCut;
}

void FaultProxy::RefuseFor(std::chrono::milliseconds span) {
    Apply([span](Loop& loop) { loop.refuseUntil = Clock::now() + span; });
}

int64_t FaultProxy::Outage(std::chrono::milliseconds span) {
    // Both faults are set in one change and handled in one pass, so a cut client cannot reconnect
    // before the port closes.
    Apply([span](Loop& loop) {
        loop.refuseUntil = Clock::now() + span;
        loop.cutRequested = true;
    });
    std::lock_guard lock(loop_->mutex);
    return loop_->lastCut;
}

void FaultProxy::SetDelay(std::chrono::milliseconds delay) {
    Apply([delay](Loop& loop) { loop.delay = delay; });
}

void FaultProxy::SetDrop(Direction direction, bool drop) {
    Apply([direction, drop](Loop& loop) { loop.drop[direction == Direction::Up ? 0 : 1] = drop; });
}

// The zero time point lies in the past, so the same pass listens again. Chunks already held keep
// their due time, and dropped bytes stay lost.
void FaultProxy::Heal() {
    Apply([](Loop& loop) {
        loop.refuseUntil = {};
        loop.delay = std::chrono::milliseconds{0};
        loop.drop[0] = loop.drop[1] = false;
    });
}

// Returns a copy taken under the lock, so the counters belong to the same moment.
FaultProxy::Stats FaultProxy::GetStats() const {
    std::lock_guard lock(loop_->mutex);
    return loop_->stats;
}

}  // namespace testing_support

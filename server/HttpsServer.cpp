/*
 * Runs HTTP/1.x over TLS on non-blocking sockets, with epoll event threads on one side and a pool
 * of request threads on the other. An event thread owns the connections it accepted and takes each
 * through handshake, reading, busy, writing and perhaps lingering. A complete request goes to the
 * pool, which runs the router and posts the serialized answer back under a mutex, waking the owner
 * through an eventfd. Listener, TLS context, router and pool sit in one shared block that must
 * outlive the event threads, so stopping follows a fixed order: flag, pool, event threads, shared
 * block.
 */
#include "server/HttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/core/Log.h"
#include "server/Api.h"
#include "server/HttpFraming.h"
#include "server/Router.h"
#include "server/Service.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// A kept-alive connection is closed after this many requests, so no connection lives forever.
constexpr int kKeepAliveRequests = 1000;
// Bytes taken from a connection per read; a request is bounded by head and body limits.
constexpr size_t kReadChunk = 16 * 1024;
// Room for the largest head and body plus one more read. The size is checked before a read, so a
// buffer can end up to one chunk above this.
constexpr size_t kMaxBuffered = http::kMaxHeadBytes + kMaxBodyBytes + kReadChunk;
// After the last answer of a closing connection, what the client still sends is read and
// dropped for this long, so closing with unread bytes does not reset the answer away.
constexpr std::chrono::milliseconds kLinger{2'000};
// How often deadlines are looked at.
constexpr std::chrono::milliseconds kTick{100};
// Files kept free for the store, the log and the broker when connections are counted.
constexpr rlim_t kReservedFiles = 256;
// These two epoll tags share the number space of connection ids, which is why ids start at 2.
constexpr uint64_t kListenerTag = 0;
constexpr uint64_t kWakeTag = 1;

// Raises the process's open-file limit to its hard limit (the usual soft one, 1024, is fewer
// connections than one busy instance holds) and counts what connections may use of it.
size_t MaxConnections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1'000;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // With no hard limit there is no number to raise to, so a fixed one is asked for. If
        // raising fails, the count below uses the old soft limit.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 65'536 : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return 10'000;
    // Small limits are split in half instead, so the subtraction cannot underflow: 1024 files give
    // 768 connections, 400 give 200, and at 512 both formulas give 256.
    return limit.rlim_cur > 2 * kReservedFiles
               ? static_cast<size_t>(limit.rlim_cur - kReservedFiles)
               : static_cast<size_t>(limit.rlim_cur / 2);
}

// Builds the whole answer as one string, so the event thread has nothing left to do but send
// bytes. For HEAD the length is still that of the body, which is left out.
std::string Serialize(const httplib::Response& res, bool head_only, bool keep_alive) {
    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " + http::ReasonPhrase(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) {
        // Framing is this function's alone.
        if (::strcasecmp(name.c_str(), "Content-Length") == 0 ||
            ::strcasecmp(name.c_str(), "Connection") == 0) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head_only) out += res.body;
    return out;
}

// Tries the resolved addresses in order and keeps the first that binds and listens. Returns a
// non-blocking socket the caller must close, or -1 with `error` set.
int OpenListener(const std::string& host, int port, int& bound, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        error = "cannot listen on " + host + ":" + service + ": unknown address";
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            // Back to -1, so the loop goes on to the next address and a failure on the last one is
            // noticed below.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = "cannot listen on " + host + ":" + service;
        return -1;
    }
    // With port 0 the system picks the port, so the real one is read back from the socket.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = address.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

// Leaves both outputs as they were when the peer is already gone; the connection then carries an
// empty address and port 0.
void PeerAddress(int fd, std::string& addr, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    } else {
        const auto* a = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    }
    addr = text;
}

}  // namespace

// What every event thread shares, set before they start.
struct HttpsServer::Shared {
    SSL_CTX* tls = nullptr;
    int listener = -1;
    Router router;
    HttpTimeouts timeouts;
    std::unique_ptr<httplib::ThreadPool> workers;
    size_t max_connections = 0;
    std::atomic<size_t> connections{0};
    std::atomic<bool> stopping{false};

    // Also runs when HttpsServer::Start gives up halfway, so each handle is checked before it is
    // freed.
    ~Shared() {
        if (listener >= 0) ::close(listener);
        if (tls) SSL_CTX_free(tls);
    }
};

// One event thread and the connections it accepted. Request threads reach it only through
// Post, by connection id: an answer for a connection that is gone is dropped.
class HttpsServer::Loop {
  public:
    explicit Loop(Shared& shared) : shared_(shared) {}
    ~Loop() {
        // The thread uses everything below, so it has to end before connections and descriptors
        // go.
        if (thread_.joinable()) thread_.join();
        for (auto& [id, c] : conns_)
            Release(c);
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // On failure the descriptors opened so far stay in their fields, and the destructor closes
    // them.
    bool Start() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0) return false;
        epoll_event listen{};
        // The same listener sits in the epoll set of each event thread. Exclusive mode keeps one
        // new connection from waking all of them.
        listen.events = EPOLLIN | EPOLLEXCLUSIVE;
        listen.data.u64 = kListenerTag;
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeTag;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.listener, &listen) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake) != 0) {
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // From a request thread: the answer of connection `id`.
    void Post(uint64_t id, std::string bytes, bool close) {
        {
            // Held just for the push. The connection itself is not touched here, since conns_
            // belongs to the event thread.
            std::lock_guard lock(mutex_);
            posted_.push_back({id, std::move(bytes), close});
        }
        Wake();
    }
    void Wake() {
        const uint64_t one = 1;
        // A failed write can be ignored: the counter is then so full that the eventfd is readable
        // already, and the loop also looks at its queue on every tick.
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    // Once the request threads are done: close what is left and end the thread.
    void Finish() {
        // Set before the wake, so the woken thread sees it. Calling this before the pool is shut
        // down could cut off answers still being made.
        finishing_ = true;
        Wake();
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    // The usual round is kReading, kBusy, kWriting and back to kReading. kBusy means a request
    // thread has the request: the socket is then out of the epoll set and no deadline applies.
    // kLingering leads only to Close.
    enum class State { kHandshake, kReading, kBusy, kWriting, kLingering };
    struct Conn {
        int fd = -1;
        SSL* ssl = nullptr;
        State state = State::kHandshake;
        // Decrypted bytes not yet dispatched. May hold the start of the next request when a client
        // sends several without waiting.
        std::string in;
        std::string out;
        // How much of `out` has been handed to TLS; a write that has to wait resumes from here.
        size_t sent = 0;
        // Its meaning follows the state: time for the request, for idling, for the answer or for
        // lingering.
        Clock::time_point deadline;
        bool started = false;  // bytes of the current request have arrived
        bool close_after = false;
        bool continue_sent = false;
        int served = 0;
        // What epoll was last told about this socket. Kept in step by Want, which uses it to
        // choose between add, modify and nothing.
        uint32_t events = 0;
        bool registered = false;
        std::string addr;
        int port = 0;
    };
    using Iter = std::unordered_map<uint64_t, Conn>::iterator;
    struct Answer {
        uint64_t id;
        std::string bytes;
        bool close;
    };

    // The event thread's body. Each pass handles ready sockets, then posted answers, then a stop,
    // then deadlines; all changes to conns_ while the thread runs happen here, so the map needs no
    // lock.
    void Run() {
        epoll_event events[256];
        Clock::time_point nextTick = Clock::now() + kTick;
        bool listening = true;
        Clock::time_point finishBy{};
        for (;;) {
            // The timeout makes deadlines get checked even when no socket stirs. An interrupted
            // wait returns -1, which skips the event loop and runs the rest of the pass.
            const int n = ::epoll_wait(epoll_, events, 256, static_cast<int>(kTick.count()));
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == kListenerTag) {
                    if (listening) Accept();
                } else if (tag == kWakeTag) {
                    uint64_t count = 0;
                    // Resets the eventfd to zero; left unread, it would stay readable and the loop
                    // would spin.
                    [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
                } else {
                    // Looked up by id and not by pointer: ids are not reused, so an event for a
                    // closed connection finds nothing.
                    const auto it = conns_.find(tag);
                    if (it != conns_.end()) Advance(it);
                }
            }
            // Done on every pass and before the finish check. A connection whose answer was posted
            // just after this is still in conns_, so the loop does not take itself for empty and
            // fetches the answer on the next pass.
            TakeAnswers();
            if (shared_.stopping && listening) {
                // Makes this block run once and takes the listener out of this thread's set;
                // connections with a request or an answer under way carry on.
                listening = false;
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listener, nullptr);
                CloseWaiting();
            }
            const Clock::time_point now = Clock::now();
            if (finishing_) {
                // The clock starts on the first pass that sees the finish, and clients slower than
                // this limit are cut off.
                if (finishBy == Clock::time_point{}) finishBy = now + kLinger;
                if (conns_.empty() || now >= finishBy) break;
            }
            // Under load the loop passes far more often than once per tick, and scanning every
            // connection each time would be wasted work.
            if (now >= nextTick) {
                nextTick = now + kTick;
                CheckDeadlines(now);
            }
        }
        for (auto& [id, c] : conns_)
            Release(c);
        // Emptied so the destructor does not release the same connections again and count them
        // down twice.
        conns_.clear();
    }

    void Accept() {
        // A bounded batch, so the other event threads get their share of a burst.
        for (int i = 0; i < 64; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(shared_.listener, reinterpret_cast<sockaddr*>(&address),
                                     &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Other errors, such as an empty queue because another thread was quicker, are
                // ordinary. Running out of files is logged once per event thread, not on every
                // retry.
                if (errno == EMFILE || errno == ENFILE) {
                    if (!warnedFull_)
                        engine::Log::Warning("no file descriptors left for connections");
                    warnedFull_ = true;
                }
                return;
            }
            // Counted over all event threads. A connection above the limit is accepted and closed
            // at once; left in the queue, it would keep the listener readable and wake the loop
            // again and again.
            if (shared_.connections.load() >= shared_.max_connections) {
                ::close(fd);
                continue;
            }
            // Sends small answers at once instead of holding them back until earlier data is
            // acknowledged.
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            SSL* ssl = SSL_new(shared_.tls);
            if (!ssl || SSL_set_fd(ssl, fd) != 1) {
                // Freeing the SSL object does not close a descriptor set with SSL_set_fd, so the
                // two are released separately, here and in Release.
                if (ssl) SSL_free(ssl);
                ::close(fd);
                continue;
            }
            SSL_set_accept_state(ssl);
            const uint64_t id = nextId_++;
            Conn& c = conns_[id];
            c.fd = fd;
            c.ssl = ssl;
            c.deadline = Clock::now() + shared_.timeouts.request;
            PeerAddress(fd, c.addr, c.port);
            ++shared_.connections;
            const auto it = conns_.find(id);
            // Comes last, because a failed registration closes the connection and makes `it`
            // invalid.
            Want(it, EPOLLIN);
        }
    }

    // Carries on whatever the connection was doing when it had to wait. Any of these calls may end
    // in Close, which erases the entry, so nothing may use `it` or `c` after them.
    void Advance(Iter it) {
        Conn& c = it->second;
        switch (c.state) {
            case State::kHandshake: {
                // SSL_get_error also looks at the thread's error queue, so an error left by
                // another connection would be taken for this one's. The same clearing precedes the
                // other SSL reads and writes whose result is examined.
                ERR_clear_error();
                const int r = SSL_do_handshake(c.ssl);
                if (r == 1) {
                    c.state = State::kReading;
                    // Reads at once: the first request may have arrived with the end of the
                    // handshake and already sit inside the SSL object, where epoll cannot see it.
                    return Read(it);
                }
                return Retry(it, r);
            }
            case State::kReading:
                return Read(it);
            case State::kWriting:
                return Write(it);
            case State::kLingering:
                return Drain(it);
            case State::kBusy:
                return;
        }
    }

    // After an SSL call that did not complete: wait for what it wants, or close.
    void Retry(Iter it, int result) {
        // TLS may need to read in order to write and the reverse, so the direction comes from the
        // library and not from the state. The state stays, and Advance repeats the same call once
        // the socket is ready.
        switch (SSL_get_error(it->second.ssl, result)) {
            case SSL_ERROR_WANT_READ:
                return Want(it, EPOLLIN);
            case SSL_ERROR_WANT_WRITE:
                return Want(it, EPOLLOUT);
            default:
                return Close(it);
        }
    }

    // Takes in all that has arrived, then tries to parse one request from the start of the buffer.
    // Either waits for more, refuses, or dispatches; called again after each arrival.
    void Read(Iter it) {
        Conn& c = it->second;
        char buffer[kReadChunk];
        // Goes on until TLS has nothing more, since bytes already decrypted inside the SSL object
        // raise no further epoll event.
        while (c.in.size() < kMaxBuffered) {
            ERR_clear_error();
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n <= 0) {
                const int error = SSL_get_error(c.ssl, n);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
                return Close(it);
            }
            if (!c.started) {
                // The first request's time runs from the accept, handshake included.
                c.started = true;
                // A kept-alive connection was on its idle time until now; its first new byte swaps
                // that for the time of a request.
                if (c.served > 0) c.deadline = Clock::now() + shared_.timeouts.request;
            }
            c.in.append(buffer, static_cast<size_t>(n));
        }
        if (c.in.empty()) return Want(it, EPOLLIN);

        http::Head head;
        http::Refusal refusal;
        switch (http::ParseHead(c.in, kMaxBodyBytes, head, refusal)) {
            case http::Parse::kNeedMore:
                return Want(it, EPOLLIN);
            case http::Parse::kRefused:
                return Refuse(it, refusal.status, refusal.reason);
            case http::Parse::kComplete:
                break;
        }
        // Both parts must be there: with a head of 200 bytes and a content length of 500, anything
        // under 700 bytes waits.
        if (c.in.size() < head.head_bytes + head.content_length) {
            // The head is parsed anew on each arrival, so the flag keeps the interim answer to one
            // per request. Dispatch clears it for the next.
            if (head.expect_continue && !c.continue_sent) {
                // Best effort: a client that gets no interim answer sends its body anyway.
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                SSL_write(c.ssl, kContinue, sizeof kContinue - 1);
                c.continue_sent = true;
            }
            return Want(it, EPOLLIN);
        }
        Dispatch(it, std::move(head));
    }

    // Hands one complete request to the pool and leaves the connection busy until its answer comes
    // back through TakeAnswers.
    void Dispatch(Iter it, http::Head head) {
        Conn& c = it->second;
        if (shared_.stopping) return Close(it);  // the request threads may be gone
        // Shared because the pool stores its jobs as std::function, which must be copyable.
        auto req = std::make_shared<httplib::Request>();
        req->method = std::move(head.method);
        req->target = std::move(head.target);
        req->path = std::move(head.path);
        req->version = head.minor_version == 1 ? "HTTP/1.1" : "HTTP/1.0";
        req->headers = std::move(head.headers);
        req->body = c.in.substr(head.head_bytes, head.content_length);
        req->remote_addr = c.addr;
        req->remote_port = c.port;
        if (!head.query.empty()) httplib::detail::parse_query_text(head.query, req->params);
        // Removes just this request, after its body was copied out. Bytes beyond it belong to the
        // next one and are parsed once this answer is written.
        c.in.erase(0, head.head_bytes + head.content_length);
        c.continue_sent = false;
        c.state = State::kBusy;
        // Off epoll while busy: a client that sends more or hangs up would otherwise keep the
        // socket ready and spin the loop. Passing 0 cannot close the connection, so `it` stays
        // good below.
        Want(it, 0);
        // The answer to the 1000th request says close: the count then reaches 1000 and is no
        // longer below the limit.
        const bool keepAlive =
            head.keep_alive && ++c.served < kKeepAliveRequests && !shared_.stopping;
        const uint64_t id = it->first;
        // Captures the id and not the connection, which only the event thread may touch. It also
        // captures the loop, so the pool must be shut down before any loop is destroyed, as Stop
        // does.
        shared_.workers->enqueue([this, id, req, keepAlive] {
            httplib::Response res;
            shared_.router.Dispatch(*req, res);
            Post(id, Serialize(res, req->method == "HEAD", keepAlive), !keepAlive);
        });
    }

    void TakeAnswers() {
        std::vector<Answer> answers;
        {
            std::lock_guard lock(mutex_);
            // Swapped out under the lock and sent without it, so request threads posting answers
            // do not wait for TLS writes.
            answers.swap(posted_);
        }
        for (Answer& a : answers) {
            const auto it = conns_.find(a.id);
            if (it == conns_.end()) continue;
            it->second.close_after = it->second.close_after || a.close;
            Send(it, std::move(a.bytes));
        }
    }

    // Answers on the event thread, without the router or the pool. The connection closes
    // afterwards, as what follows a refused or unfinished request cannot be told apart from a new
    // one.
    void Refuse(Iter it, int status, const char* reason) {
        httplib::Response res;
        RefuseRequest(res, status, reason);
        it->second.close_after = true;
        Send(it, Serialize(res, false, false));
    }

    void Send(Iter it, std::string bytes) {
        Conn& c = it->second;
        // Overwriting is fine because a connection has one answer at a time: no further request is
        // read until this one is written.
        c.out = std::move(bytes);
        c.sent = 0;
        c.state = State::kWriting;
        // Covers the whole answer and is not extended as parts of it leave.
        c.deadline = Clock::now() + shared_.timeouts.write;
        Write(it);
    }

    void Write(Iter it) {
        Conn& c = it->second;
        while (c.sent < c.out.size()) {
            ERR_clear_error();
            // SSL_write takes an int length, so large answers go in pieces of at most 1 MiB. It
            // may accept less than it was given; `sent` moves on by what it took.
            const int n =
                SSL_write(c.ssl, c.out.data() + c.sent,
                          static_cast<int>(std::min<size_t>(c.out.size() - c.sent, 1 << 20)));
            if (n <= 0) return Retry(it, n);
            c.sent += static_cast<size_t>(n);
        }
        c.out.clear();
        c.sent = 0;
        if (c.close_after || shared_.stopping) return Linger(it);
        c.state = State::kReading;
        // Bytes left over from the previous read mean the next request has begun, so it gets the
        // request time and not the idle time.
        c.started = !c.in.empty();
        c.deadline = Clock::now() + (c.started ? shared_.timeouts.request : shared_.timeouts.idle);
        // Called directly, since a request already in the buffer would bring no epoll event to
        // start it.
        Read(it);
    }

    // Ends the TLS session and the sending side, then drops what the client still sends.
    void Linger(Iter it) {
        Conn& c = it->second;
        ERR_clear_error();
        // Sends the closing alert without waiting for the client's own.
        SSL_shutdown(c.ssl);
        ::shutdown(c.fd, SHUT_WR);
        c.state = State::kLingering;
        c.deadline = Clock::now() + kLinger;
        c.in.clear();
        Drain(it);
    }

    void Drain(Iter it) {
        char buffer[kReadChunk];
        // At most 16 reads of 16 KiB, 256 KiB a turn, so one client that keeps sending cannot hold
        // the thread. Plain recv is enough, as the bytes are thrown away undecrypted.
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = ::recv(it->second.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return Close(it);
            }
            if (n < 0) break;
        }
        Want(it, EPOLLIN);
    }

    void CheckDeadlines(Clock::time_point now) {
        // Ids are gathered first because Refuse and Close can erase from the map, which would
        // break the iteration.
        std::vector<uint64_t> due;
        for (const auto& [id, c] : conns_) {
            // Busy connections are passed over: how long a handler runs is not limited here.
            if (c.state != State::kBusy && now >= c.deadline) due.push_back(id);
        }
        for (const uint64_t id : due) {
            const auto it = conns_.find(id);
            if (it == conns_.end()) continue;
            // A request begun and not finished is answered; a silent connection just closed.
            if (it->second.state == State::kReading && it->second.started) {
                // Moves the connection on to writing with a deadline of its own, so a client that
                // does not read the 408 is closed at that one.
                Refuse(it, 408, "request not complete in time");
            } else {
                Close(it);
            }
        }
    }

    // On stop: connections that wait for a request or a handshake end now.
    void CloseWaiting() {
        std::vector<uint64_t> waiting;
        for (const auto& [id, c] : conns_) {
            if (c.state == State::kHandshake || c.state == State::kReading) waiting.push_back(id);
        }
        for (const uint64_t id : waiting)
            Close(conns_.find(id));
    }

    // Sets which events wake this connection, 0 for none. A failed registration closes it, so
    // callers return right after asking for events.
    void Want(Iter it, uint32_t events) {
        Conn& c = it->second;
        if (events == 0) {
            // Removed altogether, because epoll reports hang-ups and errors even for an empty
            // event mask.
            if (c.registered) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
            c.registered = false;
            c.events = 0;
            return;
        }
        if (c.registered && c.events == events) return;
        epoll_event e{};
        e.events = events;
        e.data.u64 = it->first;
        if (::epoll_ctl(epoll_, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &e) != 0) {
            return Close(it);
        }
        c.registered = true;
        c.events = events;
    }

    // Erases the entry; `it` and references into the connection are invalid afterwards.
    void Close(Iter it) {
        Release(it->second);
        conns_.erase(it);
    }

    // Must run once per accepted connection, since each run lowers the shared count that Accept
    // checks.
    void Release(Conn& c) {
        if (c.ssl) SSL_free(c.ssl);
        if (c.fd >= 0) ::close(c.fd);  // also leaves the epoll set
        c.ssl = nullptr;
        c.fd = -1;
        --shared_.connections;
    }

    Shared& shared_;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;
    // Used by the event thread alone while it runs; the destructor touches it after the join.
    std::unordered_map<uint64_t, Conn> conns_;
    uint64_t nextId_ = 2;
    // Guards posted_, which request threads fill and the event thread empties.
    std::mutex mutex_;
    std::vector<Answer> posted_;
    std::atomic<bool> finishing_{false};
    bool warnedFull_ = false;
};

bool WritePortFile(const std::string& path, int port, std::string& error) {
    // The process id keeps two processes writing the same path from sharing a temporary file. It
    // sits beside the target, as a rename works within one file system.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    std::FILE* file = std::fopen(temp.c_str(), "w");
    if (!file) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    // Synced before the rename, so the final name does not come to point at content that has not
    // reached the disk.
    const bool written = std::fprintf(file, "%d\n", port) > 0 && std::fflush(file) == 0 &&
                         ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Keeps references, so config and service must outlive the server.
HttpsServer::HttpsServer(const Config& config, Service& service)
    : config_(config), service_(service) {}

HttpsServer::~HttpsServer() {
    Stop();
}

// Builds everything in a local block and moves it to shared_ once the pool exists, so earlier
// returns free it by themselves. The event threads start last, when the router and limits no
// longer change.
bool HttpsServer::Start(std::string& error) {
    // A client gone mid-answer must fail the write, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    auto shared = std::make_unique<Shared>();
    shared->tls = SSL_CTX_new(TLS_server_method());
    if (!shared->tls ||
        SSL_CTX_use_certificate_chain_file(shared->tls, config_.tls_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(shared->tls, config_.tls_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(shared->tls) != 1) {
        ERR_clear_error();
        error = "cannot load the TLS certificate or key";
        return false;
    }
    SSL_CTX_set_min_proto_version(shared->tls, TLS1_2_VERSION);
    SSL_CTX_set_options(shared->tls, SSL_OP_NO_RENEGOTIATION);
    // Idle connections keep no TLS buffers; answers may leave in parts.
    SSL_CTX_set_mode(shared->tls, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                      SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Idle and write times keep their defaults; the config sets the request time alone.
    shared->timeouts.request = std::chrono::seconds(config_.request_seconds);
    shared->max_connections = MaxConnections();
    service_.Install(shared->router);

    int bound = 0;
    shared->listener = OpenListener(config_.listen, config_.port, bound, error);
    if (shared->listener < 0) return false;
    port_ = bound;
    // Comes after binding because with port 0 the port is not known before.
    if (config_.public_url.empty()) {
        service_.SetPublicUrl("https://" + config_.listen + ":" + std::to_string(port_));
    }
    // Written once the socket listens, so whoever reads the file can connect at once and waits in
    // the queue until the event threads run.
    if (!config_.port_file.empty() && !WritePortFile(config_.port_file, port_, error)) {
        port_ = 0;
        return false;
    }
    const size_t threads =
        static_cast<size_t>(config_.threads > 0 ? config_.threads : kDefaultThreads);
    shared->workers = std::make_unique<httplib::ThreadPool>(threads);
    shared_ = std::move(shared);
    // TLS handshakes are the event threads' heaviest work: a few share them.
    const unsigned loops = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
    for (unsigned i = 0; i < loops; ++i) {
        auto loop = std::make_unique<Loop>(*shared_);
        if (!loop->Start()) {
            // The message is made before Stop, whose own system calls may change errno. Stop then
            // ends the loops already started.
            error = std::string("cannot start the connection threads: ") + std::strerror(errno);
            Stop();
            port_ = 0;
            return false;
        }
        loops_.push_back(std::move(loop));
    }
    engine::Log::Info("listening on " + config_.listen + ":" + std::to_string(port_));
    return true;
}

// Without shared_ there is nothing running, which covers a repeated call and a server that did not
// start.
void HttpsServer::Stop() {
    if (!shared_) return;
    // Set before the wake-ups, so each loop drops the listener and its waiting connections, and
    // answers written from now on end their connection.
    shared_->stopping = true;
    for (auto& loop : loops_)
        loop->Wake();
    // Running and queued requests finish; their answers go out before the loops end.
    shared_->workers->shutdown();
    // All loops are told before any is joined, so their time limits for slow clients run side by
    // side and do not add up.
    for (auto& loop : loops_)
        loop->Finish();
    for (auto& loop : loops_)
        loop->Join();
    // Loops hold a reference to the shared block, so they go first.
    loops_.clear();
    shared_.reset();
}

}  // namespace server

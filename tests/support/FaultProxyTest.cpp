// The fault proxy against a small echo server on loopback: what it passes on, and each fault.
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::FaultProxy;
using testing_support::LoopbackAddress;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds a read that ought to succeed, so that lost bytes fail a test instead of hanging it.
constexpr auto kReadTimeout = 5s;

// Sends back what it reads, on every connection, until the client closes its side; counts the
// bytes it was given.
class EchoServer {
  public:
    // Port 0 has the kernel pick a free port, and getsockname reads back which one. The accepting
    // thread starts last because it reads listener_.
    EchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = LoopbackAddress(0);
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
        port_ = ntohs(bound.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    // The order matters. Once the acceptor is joined, open_ and workers_ can no longer grow;
    // shutdown then wakes workers blocked in recv; the descriptors are closed after the workers
    // have ended, so no worker can touch a number that has been reused.
    ~EchoServer() {
        stop_ = true;
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (const int fd : open_)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : workers_)
            t.join();
        for (const int fd : open_)
            close(fd);
        close(listener_);
    }

    int port() const { return port_; }
    int64_t received() const { return received_; }

  private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // Waits at most 50 ms, so the loop soon sees stop_; a blocking accept would hold up
            // the join in the destructor.
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { Echo(fd); });
        }
    }

    // Leaves fd open on return: it stays in open_ and the destructor closes it.
    void Echo(int fd) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            // Counted before it is echoed, so a client that has its bytes back finds them in
            // received() already.
            received_ += n;
            if (send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        shutdown(fd, SHUT_WR);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> received_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
};

// A client connection; -1 when it was refused.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = LoopbackAddress(port);
    // Success shows that the listening port took the connection, not that the proxy reached its
    // upstream.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error here rather than a SIGPIPE that would end the test program.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "send failed: errno " << errno;
        sent += static_cast<size_t>(n);
    }
}

// Reads until `want` bytes, the end of the stream, an error or the time-out.
struct ReadResult {
    std::string bytes;
    bool ended = false;  // a clean end or a reset
    bool reset = false;
};
// One deadline covers the whole call, not each recv. The result can hold more than `want`, since a
// recv takes what is waiting: with want 1 and 5 bytes there, it returns 5. On a time-out `ended`
// stays false, which tells silence from a close.
ReadResult ReadUpTo(int fd, size_t want, std::chrono::milliseconds timeout = kReadTimeout) {
    ReadResult result;
    const auto deadline = Clock::now() + timeout;
    char buffer[16384];
    while (result.bytes.size() < want) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            result.ended = true;
            // errno counts just after a failed recv; at a clean end n is 0 and errno may be left
            // from an earlier call.
            result.reset = n < 0 && errno == ECONNRESET;
            break;
        }
        result.bytes.append(buffer, static_cast<size_t>(n));
    }
    return result;
}

// i * 131 alone repeats every 256 bytes; adding i / 7 stretches that to 7 * 256 = 1792, so a block
// shifted by 256 shows up. Byte 7 is 917 + 1 = 918, kept as 150.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// Both ways byte for byte, large enough that the proxy holds back while the far side reads;
// a close of one side is passed on after what came before it.
TEST(FaultProxyTest, PassesEveryByteBothWaysAndTheClose) {
    EchoServer echo;
    FaultProxy proxy(echo.port());
    for (const size_t size : {size_t{1}, size_t{4096}, size_t{3} << 20}) {
        const int fd = Connect(proxy.port());
        ASSERT_GE(fd, 0);
        const std::string bytes = Pattern(size);
        // Sends from its own thread: with 3 MiB, a single thread that sent everything before
        // reading could block for good once the buffers both ways were full.
        std::thread writer([&] {
            SendAll(fd, bytes);
            shutdown(fd, SHUT_WR);
        });
        // Asks for one byte more than was sent, so the read goes on past the last byte to the
        // close, or catches a surplus byte.
        const ReadResult echoed = ReadUpTo(fd, bytes.size() + 1);
        writer.join();
        EXPECT_EQ(echoed.bytes.size(), bytes.size());
        EXPECT_TRUE(echoed.bytes == bytes) << "the bytes differ for a size of " << size;
        EXPECT_TRUE(echoed.ended && !echoed.reset) << "the echo's close did not come through";
        close(fd);
    }
    const FaultProxy::Stats stats = proxy.GetStats();
    EXPECT_EQ(stats.accepted, 3);
    EXPECT_EQ(stats.bytes_up, stats.bytes_down);
    EXPECT_EQ(stats.bytes_up, static_cast<int64_t>(1 + 4096 + (size_t{3} << 20)));
}

TEST(FaultProxyTest, CutResetsEveryOpenConnectionAndNewOnesStillWork) {
    EchoServer echo;
    FaultProxy proxy(echo.port());
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        fds.push_back(Connect(proxy.port()));
        ASSERT_GE(fds.back(), 0);
        // The round trip proves that the proxy has this connection joined to the upstream before
        // the cut; connect alone would not.
        SendAll(fds.back(), "hello");
        ASSERT_EQ(ReadUpTo(fds.back(), 5).bytes, "hello");
    }
    EXPECT_EQ(proxy.GetStats().open, 3);
    EXPECT_EQ(proxy.CutAll(), 3);
    for (const int fd : fds) {
        const ReadResult after = ReadUpTo(fd, 1);
        EXPECT_TRUE(after.reset) << "a cut connection was not reset";
        close(fd);
    }
    EXPECT_EQ(proxy.GetStats().open, 0);
    const int fresh = Connect(proxy.port());
    ASSERT_GE(fresh, 0);
    SendAll(fresh, "again");
    EXPECT_EQ(ReadUpTo(fresh, 5).bytes, "again");
    close(fresh);
    // Still 3: a connection the client closes itself does not count as cut.
    EXPECT_EQ(proxy.GetStats().cut, 3);
}

// Refused for the span, on the same port afterwards; an outage also cuts what is open, a
// refusal alone does not.
TEST(FaultProxyTest, RefusesNewConnectionsForTheSpanOnly) {
    EchoServer echo;
    FaultProxy proxy(echo.port());
    const int kept = Connect(proxy.port());
    ASSERT_GE(kept, 0);

    proxy.RefuseFor(400ms);
    EXPECT_TRUE(proxy.GetStats().refusing);
    EXPECT_EQ(Connect(proxy.port()), -1);
    SendAll(kept, "still");
    EXPECT_EQ(ReadUpTo(kept, 5).bytes, "still");
    // Polls for the port's return instead of sleeping exactly 400 ms, so a slow machine does not
    // fail the test.
    const auto deadline = Clock::now() + 5s;
    int back = -1;
    while (back < 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        back = Connect(proxy.port());
    }
    ASSERT_GE(back, 0) << "the port never listened again";
    SendAll(back, "back");
    EXPECT_EQ(ReadUpTo(back, 4).bytes, "back");

    // Two are open, kept and back; the refused attempt does not count. The 10 s are long enough
    // that the connection made after Heal is not explained by the outage running out.
    EXPECT_EQ(proxy.Outage(10s), 2);
    for (const int fd : {kept, back}) {
        EXPECT_TRUE(ReadUpTo(fd, 1).reset);
        close(fd);
    }
    EXPECT_EQ(Connect(proxy.port()), -1);
    proxy.Heal();
    const int healed = Connect(proxy.port());
    EXPECT_GE(healed, 0) << "heal did not end the refusal";
    if (healed >= 0) close(healed);
}

TEST(FaultProxyTest, DelayHoldsEachWay) {
    EchoServer echo;
    FaultProxy proxy(echo.port());
    proxy.SetDelay(150ms);
    const int fd = Connect(proxy.port());
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    SendAll(fd, "slow");
    EXPECT_EQ(ReadUpTo(fd, 4).bytes, "slow");
    // Held once on the way up and once on the way down.
    EXPECT_GE(Clock::now() - start, 300ms);
    // From here just the bytes are checked, not the time: the open connection must still carry
    // after Heal.
    proxy.Heal();
    SendAll(fd, "fast");
    EXPECT_EQ(ReadUpTo(fd, 4).bytes, "fast");
    close(fd);
}

// What is dropped never arrives and is counted; the connection stays open and carries again
// once healed.
TEST(FaultProxyTest, DropsOneDirection) {
    EchoServer echo;
    FaultProxy proxy(echo.port());
    const int fd = Connect(proxy.port());
    ASSERT_GE(fd, 0);

    proxy.SetDrop(FaultProxy::Direction::Up, true);
    SendAll(fd, "lost");
    // Silence is the expected result, so this waits 300 ms rather than the full kReadTimeout.
    EXPECT_TRUE(ReadUpTo(fd, 1, 300ms).bytes.empty());
    EXPECT_EQ(echo.received(), 0);
    EXPECT_EQ(proxy.GetStats().dropped_up, 4);

    proxy.SetDrop(FaultProxy::Direction::Up, false);
    proxy.SetDrop(FaultProxy::Direction::Down, true);
    SendAll(fd, "gone");
    const auto deadline = Clock::now() + 5s;
    // The echo of "gone" is dropped on its way back, so the client cannot tell that it arrived;
    // the server's own count can. It is 4, as "lost" never got there.
    while (echo.received() < 4 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(echo.received(), 4) << "the upstream did not get what went up";
    // The wait also gives that echo time to reach the proxy and be dropped before Heal; otherwise
    // it could turn up in front of "ok".
    EXPECT_TRUE(ReadUpTo(fd, 1, 300ms).bytes.empty());

    proxy.Heal();
    SendAll(fd, "ok");
    EXPECT_EQ(ReadUpTo(fd, 2).bytes, "ok");
    EXPECT_EQ(proxy.GetStats().dropped_down, 4);
    close(fd);
}

TEST(FaultProxyTest, AConnectionToAnUpstreamThatIsDownIsReset) {
    int downPort = 0;
    {
        // The server is destroyed at the end of this block, which leaves a port number that
        // nothing listens on.
        EchoServer gone;
        downPort = gone.port();
    }
    FaultProxy proxy(downPort);
    const int fd = Connect(proxy.port());
    // The client's connect succeeds even so, because the proxy itself takes it; the failure shows
    // at the read.
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ReadUpTo(fd, 1).ended);
    close(fd);
    EXPECT_EQ(proxy.GetStats().open, 0);
}

}  // namespace

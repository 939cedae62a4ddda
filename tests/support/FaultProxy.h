#pragma once

// A TCP relay on loopback that puts network faults between a client and a server: every
// connection made to its port is passed on, byte for byte (TLS goes through untouched), to the
// upstream port, until a test cuts it, refuses new ones for a while, delays it or drops what
// goes one way. One thread of its own carries every connection; the controls may be called
// from any thread and take effect before they return.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace testing_support {

// 127.0.0.1:port as a socket address.
sockaddr_in LoopbackAddress(int port);

class FaultProxy {
  public:
    // Up: from the client to the upstream; Down: from the upstream to the client.
    enum class Direction { Up, Down };

    struct Stats {
        int64_t open = 0;                          // connections being carried now
        int64_t accepted = 0;                      // connections taken since the start
        int64_t cut = 0;                           // connections closed by CutAll or Outage
        int64_t bytes_up = 0, bytes_down = 0;      // passed on
        int64_t dropped_up = 0, dropped_down = 0;  // thrown away by SetDrop
        bool refusing = false;
    };

    // Listens on 127.0.0.1:listen_port (0: a free port) and passes every connection on to
    // 127.0.0.1:upstream_port. Throws std::runtime_error when it cannot listen.
    explicit FaultProxy(int upstream_port, int listen_port = 0);
    // Closes every connection and the port.
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }

    // Resets every open connection, both sides, at once; returns how many there were.
    int64_t CutAll();
    // The port stops listening for `span` (a connection attempt is refused as by a closed
    // port); open connections go on. A second call moves the end.
    void RefuseFor(std::chrono::milliseconds span);
    // The upstream gone for `span`: every connection cut and new ones refused.
    int64_t Outage(std::chrono::milliseconds span);
    // Every byte is held this long before it is passed on, both ways.
    void SetDelay(std::chrono::milliseconds delay);
    // What arrives going `direction` is read and thrown away; the connections stay open.
    void SetDrop(Direction direction, bool drop);
    // Every fault ends: listening again, no delay, nothing dropped.
    void Heal();

    Stats GetStats() const;

  private:
    struct Loop;
    // Runs `change` on the relay's state under its lock and waits until the relay's thread has
    // acted on it.
    template <class Change>
    void Apply(Change change);

    int port_ = 0;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace testing_support

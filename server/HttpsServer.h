#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/Config.h"

namespace server {

class Router;
class Service;

// Request threads when the config names no number. They only run handlers: a connection holds
// none while it connects, sends its request or waits for its next one.
inline constexpr int kDefaultThreads = 128;

// How long a connection may take, each counted on its own.
struct HttpTimeouts {
    // From the accepted connection (TLS handshake included) or the first byte of a kept-alive
    // connection's next request to the last byte of that request.
    std::chrono::milliseconds request{10'000};
    // A kept-alive connection waiting for its next request.
    std::chrono::milliseconds idle{5'000};
    // The client taking an answer in.
    std::chrono::milliseconds write{10'000};
};

// Serves a Service over TLS. A few event threads accept connections, do the TLS handshakes and
// read requests; only a complete request reaches a request thread, and its answer goes back
// through the event thread, so slow clients hold buffers but never a request thread.
class HttpsServer {
  public:
    HttpsServer(const Config& config, Service& service);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Loads the certificate, binds (port 0: any free port), tells the service its public
    // address, writes the port file and starts serving. False with `error` set otherwise.
    bool Start(std::string& error);
    // Stops accepting, lets running requests finish and answer, and joins every thread. Safe
    // to repeat.
    void Stop();
    int port() const { return port_; }

  private:
    struct Shared;
    class Loop;

    const Config& config_;
    Service& service_;
    std::unique_ptr<Shared> shared_;
    std::vector<std::unique_ptr<Loop>> loops_;
    int port_ = 0;
};

// Writes `port` in decimal to `path` through a temporary file and a rename, so a reader never
// sees a half-written file.
bool WritePortFile(const std::string& path, int port, std::string& error);

}  // namespace server

#pragma once

#include <memory>
#include <string>
#include <thread>

#include "server/Config.h"

namespace httplib {
class SSLServer;
}

namespace server {

class Service;

// Request threads when the config names no number: more than the kept-alive connections a
// busy instance is expected to hold at once.
inline constexpr int kDefaultThreads = 128;

// Serves a Service over TLS on its own thread.
class HttpsServer {
  public:
    HttpsServer(const Config& config, Service& service);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Loads the certificate, binds (port 0: any free port), tells the service its public
    // address, writes the port file and starts serving. False with `error` set otherwise.
    bool Start(std::string& error);
    // Stops accepting, lets running requests finish and joins the thread. Safe to repeat.
    void Stop();
    int port() const { return port_; }

  private:
    const Config& config_;
    Service& service_;
    std::unique_ptr<httplib::SSLServer> http_;
    std::thread thread_;
    int port_ = 0;
    int listener_ = -1;  // the listening socket, owned by http_
};

// Writes `port` in decimal to `path` through a temporary file and a rename, so a reader never
// sees a half-written file.
bool WritePortFile(const std::string& path, int port, std::string& error);

}  // namespace server

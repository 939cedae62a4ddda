#pragma once

// HTTPS servers on 127.0.0.1 for tests of the HTTP client and of the backend requests: a
// throwaway CA with a certificate for localhost and 127.0.0.1, a second CA that the first does
// not vouch for, an httplib server, and a raw TLS server that keeps each request's bytes as
// they arrived (httplib sorts the headers, so it cannot show their order).

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/config/Config.h"

namespace httplib {
class SSLServer;
}
typedef struct ssl_ctx_st SSL_CTX;

namespace net_testing {

// Certificates made with the openssl command in a temporary folder, removed with the object.
class TestCertificates {
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // False (with `error()`) when the openssl command failed.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::string ca_file() const { return (dir_ / "ca.pem").string(); }
    std::string server_cert() const { return (dir_ / "server.pem").string(); }
    std::string server_key() const { return (dir_ / "server.key").string(); }
    // A certificate for the same names, signed by a CA nobody trusts.
    std::string rogue_cert() const { return (dir_ / "rogue.pem").string(); }
    std::string rogue_key() const { return (dir_ / "rogue.key").string(); }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    bool Run(const std::vector<std::string>& args);
    bool MakeCa(const std::string& name, const std::string& subject);
    bool MakeLeaf(const std::string& name, const std::string& ca);

    std::filesystem::path dir_;
    bool ok_ = false;
    std::string error_;
};

// An httplib::SSLServer on 127.0.0.1 and a port of the system's choosing. Register handlers
// through http() before Start(). A handler may call WaitForRelease() to hold its answer back;
// the destructor releases every held handler, stops the server and joins its thread.
class HttpsServer {
  public:
    HttpsServer(const std::string& cert, const std::string& key);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    httplib::SSLServer& http() { return *server_; }
    // Listens; false if the server could not bind or did not come up.
    bool Start();
    int port() const { return port_; }
    std::string Url(const std::string& path = "") const;

    // Blocks a handler until Release() or the destructor, at most `limit`.
    void WaitForRelease(std::chrono::seconds limit = std::chrono::seconds(20));
    void Release();
    int requests() const { return requests_.load(); }

  private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

// A TLS server that answers every request with one fixed response and keeps the request's
// bytes (head and body) as they arrived.
class RawTlsServer {
  public:
    RawTlsServer(const std::string& cert, const std::string& key, std::string response);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    bool ok() const { return listen_fd_ >= 0 && ctx_ != nullptr; }
    int port() const { return port_; }
    std::string Url(const std::string& path = "") const;
    std::vector<std::string> requests() const;

  private:
    void Serve();
    void ServeOne(int fd);

    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = -1;
    std::string response_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A loopback port on which nothing listens: bound while the object lives, so no one else can
// take it, but never listening, so a connection is refused.
class ClosedPort {
  public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = -1;
};

// Header lines of a raw request, in order, as (name, value) with the value's spaces trimmed.
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& raw);

// Installs a configuration for the life of the object and restores the previous one after.
class ScopedConfig {
  public:
    explicit ScopedConfig(game::Config config) : previous_(game::Config::Get()) {
        game::Config::Set(std::move(config));
    }
    ~ScopedConfig() { game::Config::Set(previous_); }
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

  private:
    game::Config previous_;
};

// A configuration pointing at `base_url`, trusting `ca_file`, with made-up secrets that the
// tests look for in logs and error texts.
game::Config LoopbackConfig(const std::string& base_url, const std::string& ca_file);
inline constexpr const char* kTestApiKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kTestTokenPrefix = "TKPX2026";

}  // namespace net_testing

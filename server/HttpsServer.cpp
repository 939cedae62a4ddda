#include "server/HttpsServer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "server/Service.h"

namespace server {
namespace {

// The packaged library listens with a backlog of 5: a burst of new connections beyond that
// loses SYNs, and those clients retry only a second later.
constexpr int kListenBacklog = SOMAXCONN;
// Its default closes a kept-alive connection after 5 requests, so a busy client pays a new
// TLS handshake every fifth request.
constexpr size_t kKeepAliveRequests = 1000;

}  // namespace

bool WritePortFile(const std::string& path, int port, std::string& error) {
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    std::FILE* file = std::fopen(temp.c_str(), "w");
    if (!file) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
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

HttpsServer::HttpsServer(const Config& config, Service& service)
    : config_(config), service_(service) {}

HttpsServer::~HttpsServer() {
    Stop();
}

bool HttpsServer::Start(std::string& error) {
    http_ = std::make_unique<httplib::SSLServer>(config_.tls_cert.c_str(), config_.tls_key.c_str());
    if (!http_->is_valid()) {
        error = "cannot load the TLS certificate or key";
        http_.reset();
        return false;
    }
    SSL_CTX_set_min_proto_version(http_->ssl_context(), TLS1_2_VERSION);
    // The packaged library compiles its own default for this; set it explicitly.
    http_->set_tcp_nodelay(true);
    http_->set_keep_alive_max_count(kKeepAliveRequests);
    // A kept-alive connection holds a pool thread until it closes or idles out, so the pool
    // bounds how many clients are served at once; later ones wait for a free thread.
    const size_t threads =
        static_cast<size_t>(config_.threads > 0 ? config_.threads : kDefaultThreads);
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // The library's only way to the listening socket: its socket-options hook.
    listener_ = -1;
    http_->set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listener_ = sock;
    });
    service_.Install(*http_);

    if (config_.port == 0) {
        port_ = http_->bind_to_any_port(config_.listen);
    } else if (http_->bind_to_port(config_.listen, config_.port)) {
        port_ = config_.port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        error = "cannot listen on " + config_.listen + ":" + std::to_string(config_.port);
        http_.reset();
        port_ = 0;
        return false;
    }
    // Listening again on a listening socket only changes its backlog.
    if (listener_ < 0 || ::listen(listener_, kListenBacklog) != 0) {
        engine::Log::Warning("cannot widen the listen backlog; bursts of connections may wait");
    }
    if (config_.public_url.empty()) {
        service_.SetPublicUrl("https://" + config_.listen + ":" + std::to_string(port_));
    }
    if (!config_.port_file.empty() && !WritePortFile(config_.port_file, port_, error)) {
        http_.reset();
        port_ = 0;
        return false;
    }
    // The socket already listens: connections made before the loop runs wait in its queue.
    thread_ = std::thread([http = http_.get()] { http->listen_after_bind(); });
    // stop() only reaches a loop that runs; wait for it, briefly and boundedly.
    for (int i = 0; i < 5000 && !http_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine::Log::Info("listening on " + config_.listen + ":" + std::to_string(port_));
    return true;
}

void HttpsServer::Stop() {
    if (!http_) return;
    http_->stop();
    if (thread_.joinable()) thread_.join();
    http_.reset();
}

}  // namespace server

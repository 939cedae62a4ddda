/*
 * Provides what the network tests need on the loopback address: short-lived certificates made with
 * the openssl command, a routed HTTPS server, a raw TLS server that answers with fixed bytes, and
 * a port that refuses connections. The certificates come first, since both servers load their
 * certificate and key from files. Each server runs on its own thread, which its destructor stops
 * and joins before freeing what the thread uses. The raw server stores each request's bytes under
 * a mutex, and HeaderLines splits such bytes into headers.
 */
#include "LoopbackHttps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace net_testing {

namespace {

// Limit for one openssl run; Run() kills the process after it.
constexpr auto kCommandLimit = std::chrono::seconds(30);

// Binds a TCP socket to 127.0.0.1 and a free port; -1 on failure.
int BindLoopback(int& port) {
    // Close-on-exec keeps the socket from being inherited by programs the test process starts.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname below reads back which it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Header names are case-insensitive, so they are lowered before a comparison. The unsigned char
// matters: tolower is undefined for negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// ---- certificates ------------------------------------------------------------------------

TestCertificates::TestCertificates() {
    // mkdtemp replaces the X's in place, so the string has to be writable and then holds the real
    // name.
    std::string pattern = (std::filesystem::temp_directory_path() / "dormakel-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a temporary folder";
        return;
    }
    // Set only once the folder exists; the destructor removes dir_ and skips it while it is empty.
    dir_ = pattern;
    std::ofstream(dir_ / "leaf.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                                        "basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=serverAuth\n";
    // Each CA comes before its leaf, which is signed with the CA's key, and the first failure
    // stops the chain with its text in error_. The second pair shares nothing with the first, so a
    // client that trusts "ca" must refuse "rogue".
    ok_ = MakeCa("ca", "/CN=Dormakel Test CA") && MakeLeaf("server", "ca") &&
          MakeCa("rogue-ca", "/CN=Someone Else") && MakeLeaf("rogue", "rogue-ca");
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    // The error_code overload does not report failures by throwing, which a destructor could not
    // let out.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Runs one command directly, without a shell, so paths need no quoting. args[0] is the program
// name and args[1] the subcommand that error_ mentions, so at least two entries are needed.
bool TestCertificates::Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into args, which outlives the spawn; the closing null ends the list.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "openssl.log").string();
    // Standard output goes to the log first, and then standard error is made a copy of it, so the
    // order of these two actions counts. Appending keeps the output of earlier commands.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // Returns the error number itself instead of setting errno, so anything but 0 is a failure.
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error_ = "cannot run openssl";
        return false;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
    // With WNOHANG the result is 0 as long as the child runs, which allows the deadline check
    // between polls.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed child, so that no zombie process stays behind.
            waitpid(pid, &status, 0);
            error_ = "openssl did not finish";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An end by a signal has no exit status, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = "openssl " + args[1] + " failed; see " + log;
        return false;
    }
    return true;
}

// Makes a self-signed CA as NAME.pem and NAME.key. -nodes leaves the key unencrypted, so that no
// step stops to ask for a passphrase.
bool TestCertificates::MakeCa(const std::string& name, const std::string& subject) {
    const std::string base = (dir_ / name).string();
    return Run({"openssl",
                "req",
                "-x509",
                "-new",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                base + ".key",
                "-out",
                base + ".pem",
                "-days",
                "2",
                "-subj",
                subject,
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

// Takes two commands: the first makes the key and a signing request, the second signs it with the
// CA's key. The names in leaf.ext are added at signing, so leaf.ext must be written before this is
// called.
bool TestCertificates::MakeLeaf(const std::string& name, const std::string& ca) {
    const std::string base = (dir_ / name).string();
    const std::string ca_base = (dir_ / ca).string();
    return Run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", base + ".key", "-out",
                base + ".csr", "-subj", "/CN=localhost"}) &&
           Run({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", ca_base + ".pem", "-CAkey",
                ca_base + ".key", "-set_serial", "1", "-days", "2", "-out", base + ".pem",
                "-extfile", (dir_ / "leaf.ext").string()});
}

// ---- httplib server ------------------------------------------------------------------------

HttpsServer::HttpsServer(const std::string& cert, const std::string& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
    // Runs ahead of routing, so requests for unknown paths are counted too. Unhandled lets the
    // normal routing go on.
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++requests_;
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

HttpsServer::~HttpsServer() {
    // Comes before stop(), since a handler still held in WaitForRelease would keep the server's
    // thread from ending.
    Release();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

bool HttpsServer::Start() {
    // False when the certificate or key could not be loaded.
    if (!server_->is_valid()) return false;
    // Binding is separate from listening, so port_ is known before the thread starts and Url() is
    // right afterwards.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the accept loop is running would be lost; wait for it, within bounds.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives up after 500 waits of 10 ms, about 5 s; then this is false.
    return server_->is_running();
}

std::string HttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::WaitForRelease(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers a release that came before the wait as well as spurious wakeups. After
    // `limit` the handler goes on without a release.
    released_cv_.wait_for(lock, limit, [this] { return released_; });
}

void HttpsServer::Release() {
    {
        std::lock_guard lock(mutex_);
        // Stays set, so handlers that arrive later do not wait at all.
        released_ = true;
    }
    released_cv_.notify_all();
}

// ---- raw TLS server ------------------------------------------------------------------------

RawTlsServer::RawTlsServer(const std::string& cert, const std::string& key, std::string response)
    : response_(std::move(response)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ctx_) SSL_CTX_free(ctx_);
        // With ctx_ null and no thread started, the destructor has nothing to stop or free.
        ctx_ = nullptr;
        return;
    }
    listen_fd_ = BindLoopback(port_);
    if (listen_fd_ < 0 || listen(listen_fd_, 8) != 0) {
        if (listen_fd_ >= 0) close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    // Started last, because Serve() uses ctx_ and listen_fd_ from its first connection on.
    thread_ = std::thread([this] { Serve(); });
}

RawTlsServer::~RawTlsServer() {
    // The flag first, then the join, and only then the closing: Serve() may still be using the
    // socket and the context.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    if (ctx_) SSL_CTX_free(ctx_);
}

std::string RawTlsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawTlsServer::requests() const {
    // Returns a copy made under the lock, as the serving thread may be adding to the list.
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawTlsServer::Serve() {
    // Polls so that the destructor's stop flag is seen within 50 ms; at most ten minutes.
    for (int i = 0; i < 12000 && !stop_; ++i) {
        pollfd p{listen_fd_, POLLIN, 0};
        // 0 is the timeout and -1 an error; both go back to the loop's check of stop_.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are served one after another on this thread; the next one waits in the
        // listen queue.
        ServeOne(fd);
        close(fd);
    }
}

void RawTlsServer::ServeOne(int fd) {
    // Five seconds for a single read or write, so a silent client cannot hold this thread, and the
    // destructor that joins it, for good.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx_);
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string raw;
        size_t wanted = std::string::npos;  // total size, known once the head is complete
        char buffer[4096];
        // A request is small; 256 reads is far more than one needs.
        for (int reads = 0; reads < 256 && raw.size() < (1u << 20); ++reads) {
            if (wanted != std::string::npos && raw.size() >= wanted) break;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            raw.append(buffer, static_cast<size_t>(n));
            const size_t head_end = raw.find("\r\n\r\n");
            // Evaluated once, when the blank line has arrived. With the head ending at 50 and a
            // Content-Length of 7, wanted is 50 + 4 + 7 = 61 bytes; without that header the
            // request ends at the blank line.
            if (wanted == std::string::npos && head_end != std::string::npos) {
                size_t length = 0;
                for (const auto& [name, value] : HeaderLines(raw.substr(0, head_end + 2))) {
                    if (Lower(name) == "content-length") length = std::stoul(value);
                }
                wanted = head_end + 4 + length;
            }
        }
        {
            // Stored before the answer is written, so a client that has its answer will find its
            // request in requests(). What was read is kept even if the connection ended early.
            std::lock_guard lock(mutex_);
            requests_.push_back(raw);
        }
        SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
        // Sends the TLS closing notice, so the client can tell a finished answer from a cut
        // connection.
        SSL_shutdown(ssl);
    }
    // Leaves fd open, since SSL_set_fd does not pass on its ownership; Serve() closes it.
    SSL_free(ssl);
}

// ---- helpers -------------------------------------------------------------------------------

ClosedPort::ClosedPort() {
    // Bound but never put to listen, so the kernel refuses connections to this port for as long as
    // the object lives.
    fd_ = BindLoopback(port_);
}

ClosedPort::~ClosedPort() {
    if (fd_ >= 0) close(fd_);
}

// Turns "GET / HTTP/1.1", "Host: x" and "A:b" into {Host, x} and {A, b}. Names keep their case,
// repeated headers stay in order, and text without a line break gives an empty list.
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& raw) {
    std::vector<std::pair<std::string, std::string>> lines;
    const size_t head_end = raw.find("\r\n\r\n");
    // Without a blank line the whole text counts as the head; ServeOne passes just such a piece.
    const std::string head = raw.substr(0, head_end == std::string::npos ? raw.size() : head_end);
    size_t start = head.find("\r\n");  // past the request line
    // `start` stands on a line break at the top of each round, or at the end of the head, which
    // ends the loop.
    while (start != std::string::npos && start < head.size()) {
        start += 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            lines.emplace_back(line.substr(0, colon), line.substr(v));
        }
        start = end;
    }
    return lines;
}

// ca_file has to be the CA that signed the certificate of the server at base_url, or the handshake
// is refused.
game::Config LoopbackConfig(const std::string& base_url, const std::string& ca_file) {
    game::Config c;
    c.base_url = base_url;
    c.ca_file = ca_file;
    c.api_key = kTestApiKey;
    c.token_prefix = kTestTokenPrefix;
    c.forgot_password_path = "0123456789abcde";
    c.forgot_password_field = "0123456789abcdef0";
    return c;
}

}  // namespace net_testing

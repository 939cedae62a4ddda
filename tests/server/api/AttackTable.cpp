#include "AttackTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace api_test {
namespace {

using Clock = std::chrono::steady_clock;

SSL* AsSsl(void* p) {
    return static_cast<SSL*>(p);
}

// Waits up to `until` for `fd` to be readable or writable as `events` asks.
bool WaitFor(int fd, short events, Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

std::string AttackTarget::FreshEmail() {
    return "hidden" + std::to_string(++fresh_) + "." + server::crypto::RandomHex(4) +
           "@example.org";
}

RawConnection::RawConnection(int port, bool tls) : tls_(tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    if (!tls) return;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ctx_ = ctx;
    SSL_CTX_load_verify_locations(ctx, TestCerts::Get().ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd_);
    // A blocking handshake, bounded by the socket's timeouts.
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (SSL_connect(ssl) == 1) {
        ssl_ = ssl;
    } else {
        SSL_free(ssl);
    }
}

RawConnection::~RawConnection() {
    if (ssl_) SSL_free(AsSsl(ssl_));
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
    if (!connected()) return false;
    while (!bytes.empty()) {
        const int n = tls_
                          ? SSL_write(AsSsl(ssl_), bytes.data(), static_cast<int>(bytes.size()))
                          : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string RawConnection::ReadUntilClosed(std::chrono::milliseconds limit, bool& closed) {
    closed = false;
    std::string out;
    if (fd_ < 0) {
        closed = true;
        return out;
    }
    const Clock::time_point until = Clock::now() + limit;
    char buffer[16384];
    for (;;) {
        if (!(tls_ && SSL_pending(AsSsl(ssl_)) > 0) && !WaitFor(fd_, POLLIN, until)) return out;
        const int n = tls_ ? SSL_read(AsSsl(ssl_), buffer, sizeof buffer)
                           : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
        if (n <= 0) {
            closed = true;
            return out;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::vector<RawAnswer> SplitAnswers(const std::string& bytes, bool head_only) {
    std::vector<RawAnswer> answers;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n\r\n", pos);
        if (end == std::string::npos || bytes.compare(pos, 9, "HTTP/1.1 ") != 0) break;
        RawAnswer a;
        a.status = std::atoi(bytes.c_str() + pos + 9);
        a.headers = bytes.substr(pos, end - pos);
        pos = end + 4;
        if (a.status == 100) continue;
        size_t length = 0;
        const size_t at = a.headers.find("\r\nContent-Length: ");
        if (at != std::string::npos)
            length = std::strtoul(a.headers.c_str() + at + 18, nullptr, 10);
        if (!head_only) {
            a.body = bytes.substr(pos, length);
            pos += length;
        }
        answers.push_back(std::move(a));
    }
    return answers;
}

std::string HiddenRegister(const AttackTarget& t, const std::string& email) {
    const std::string body = engine::form::Join({{"username", "Hidden01"},
                                                 {"emailAddress", email},
                                                 {"password", t.password},
                                                 {"gpn", ""},
                                                 {"gak", ""}});
    return "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nAPI-KEY: " + t.api_key() +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

Attack Raw(RawAttack attack) {
    return {attack.name, [attack](AttackTarget& t) {
                const std::string email = t.FreshEmail();
                std::string bytes = attack.bytes(t, email);
                std::vector<int> statuses = attack.statuses;
                if (!attack.closes) {
                    bytes +=
                        "GET /privacy-policy HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                        "close\r\n\r\n";
                    statuses.push_back(200);
                }
                RawConnection connection(t.port, attack.tls);
                ASSERT_TRUE(connection.connected());
                connection.Send(bytes);
                bool closed = false;
                const std::string got = connection.ReadUntilClosed(
                    std::chrono::seconds(t.config.value("request_seconds", 10) + 4), closed);
                EXPECT_TRUE(closed) << "the connection was held open";
                const bool head = bytes.rfind("HEAD ", 0) == 0;
                const std::vector<RawAnswer> answers = SplitAnswers(got, head);
                std::vector<int> seen;
                for (const RawAnswer& a : answers)
                    seen.push_back(a.status);
                // A hidden request that ran would add an answer to this list.
                EXPECT_EQ(seen, statuses) << got.substr(0, 2000);
                if (attack.closes && !answers.empty()) {
                    EXPECT_NE(answers.back().headers.find("Connection: close"), std::string::npos);
                }
                if (attack.message && !answers.empty()) {
                    const auto body = nlohmann::json::parse(answers.front().body, nullptr, false);
                    EXPECT_EQ(body.is_object() ? body.value("message", "") : "", attack.message);
                }
                EXPECT_FALSE(t.store->FindUserByEmail(email)) << "a hidden request was executed";
            }};
}

}  // namespace api_test

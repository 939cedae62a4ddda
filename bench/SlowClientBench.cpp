// Slow clients: many connections from one address that send their request a line at a time,
// many that never start TLS, and a normal client's requests timed meanwhile.
//
//   slow_client_bench DIR [--slow N] [--bare N] [--seconds S] [--line-every MS] [--rate R]
//
// DIR is a folder brought up by `tools/services.sh start DIR`. The N slow connections (500 by
// default) finish their TLS handshake, then send one header line every MS milliseconds (2,000)
// and never the end of their head; when the service closes one, it connects again, so the
// pressure holds for the whole run of S seconds (30). The bare connections (300) connect and
// send nothing. Meanwhile a normal client makes R requests a second (10): get-user-info, each
// on a fresh TLS connection and each on one kept-alive connection in turn. Every loop is
// bounded by S.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Settings {
    std::string host;
    int port = 0;
    std::string api_key, token_prefix, ca_file;
};

std::optional<Settings> ReadSettings(const std::string& dir, std::string& error) {
    std::ifstream in(dir + "/client.json");
    const json j = json::parse(in, nullptr, false);
    const std::string base = j.is_object() ? j.value("base_url", "") : "";
    const size_t colon = base.rfind(':');
    if (base.rfind("https://", 0) != 0 || colon == std::string::npos || colon < 8) {
        error = "cannot read https://HOST:PORT from " + dir +
                "/client.json (run tools/services.sh start " + dir + ")";
        return std::nullopt;
    }
    Settings s;
    s.host = base.substr(8, colon - 8);
    s.port = std::atoi(base.c_str() + colon + 1);
    s.api_key = j.value("api_key", "");
    s.token_prefix = j.value("token_prefix", "");
    s.ca_file = j.value("ca_file", "");
    return s;
}

struct Options {
    int slow = 500;
    int bare = 300;
    int seconds = 30;
    int line_every_ms = 2000;
    int rate = 10;
};

int Connect(const Settings& s) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port));
    ::inet_pton(AF_INET, s.host.c_str(), &a.sin_addr);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// One connection that sends its request head a line at a time.
struct SlowConnection {
    int fd = -1;
    SSL* ssl = nullptr;
    void Close() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        ssl = nullptr;
        fd = -1;
    }
    bool Open(const Settings& s, SSL_CTX* ctx) {
        fd = Connect(s);
        if (fd < 0) return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        const std::string start = "GET /privacy-policy HTTP/1.1\r\nHost: " + s.host + "\r\n";
        if (SSL_connect(ssl) != 1 ||
            SSL_write(ssl, start.data(), static_cast<int>(start.size())) <= 0) {
            Close();
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // False once the service has answered or closed. Session tickets also make the socket
    // readable: only an answer or an end counts.
    bool StillOpen() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) return true;
        char buffer[4096];
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        return n <= 0 && SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ;
    }
};

struct Counts {
    std::atomic<long> slow_opened{0}, slow_closed_by_service{0}, bare_opened{0}, open_failed{0};
};

void DriveSlow(const Settings& s, SSL_CTX* ctx, int count, const Options& o, Clock::time_point end,
               Counts& counts) {
    std::vector<SlowConnection> conns(static_cast<size_t>(count));
    long line = 0;
    while (Clock::now() < end) {
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(o.line_every_ms);
        for (SlowConnection& c : conns) {
            if (Clock::now() >= end) break;
            if (c.fd >= 0 && !c.StillOpen()) {
                c.Close();
                ++counts.slow_closed_by_service;
            }
            if (c.fd < 0) {
                if (c.Open(s, ctx)) {
                    ++counts.slow_opened;
                } else {
                    ++counts.open_failed;
                }
                continue;
            }
            const std::string header = "X-Slow-" + std::to_string(++line) + ": 1\r\n";
            SSL_write(c.ssl, header.data(), static_cast<int>(header.size()));
        }
        std::this_thread::sleep_until(std::min(next, end));
    }
    for (SlowConnection& c : conns)
        c.Close();
}

void DriveBare(const Settings& s, int count, Clock::time_point end, Counts& counts) {
    std::vector<int> fds(static_cast<size_t>(count), -1);
    while (Clock::now() < end) {
        for (int& fd : fds) {
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) == 0) continue;
                ::close(fd);  // the service gave up on it: come back
            }
            fd = Connect(s);
            if (fd >= 0) {
                ++counts.bare_opened;
            } else {
                ++counts.open_failed;
            }
        }
        std::this_thread::sleep_until(std::min(Clock::now() + std::chrono::milliseconds(500), end));
    }
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
}

std::unique_ptr<httplib::SSLClient> Client(const Settings& s, bool keep_alive) {
    auto client = std::make_unique<httplib::SSLClient>(s.host, s.port);
    client->set_ca_cert_path(s.ca_file.c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(keep_alive);
    client->set_connection_timeout(30, 0);
    client->set_read_timeout(30, 0);
    return client;
}

struct Figures {
    std::vector<double> ms;
    int failed = 0;
};

void Report(const char* what, Figures& f) {
    std::sort(f.ms.begin(), f.ms.end());
    const auto at = [&](double q) {
        return f.ms.empty() ? 0.0
                            : f.ms[std::min(f.ms.size() - 1, static_cast<size_t>(q * f.ms.size()))];
    };
    std::printf("%-22s %5zu requests  %d failed  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", what,
                f.ms.size(), f.failed, at(0.5), at(0.99), f.ms.empty() ? 0.0 : f.ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: slow_client_bench DIR [--slow N] [--bare N] [--seconds S] "
                     "[--line-every MS] [--rate R]\n");
        return 2;
    }
    Options o;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--slow")
            o.slow = std::clamp(value, 0, 5000);
        else if (flag == "--bare")
            o.bare = std::clamp(value, 0, 5000);
        else if (flag == "--seconds")
            o.seconds = std::clamp(value, 1, 600);
        else if (flag == "--line-every")
            o.line_every_ms = std::clamp(value, 10, 60'000);
        else if (flag == "--rate")
            o.rate = std::clamp(value, 1, 1000);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::string error;
    const auto settings = ReadSettings(argv[1], error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const Settings& s = *settings;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    // The normal client's player.
    auto setup = Client(s, false);
    const auto guest = setup->Post("/api/guest-login", {{"API-KEY", s.api_key}}, "u=0",
                                   "application/x-www-form-urlencoded");
    const json g = guest ? json::parse(guest->body, nullptr, false) : json();
    if (!g.is_object() || !g.contains("user_data")) {
        std::fprintf(stderr, "the service gave no guest\n");
        return 1;
    }
    const httplib::Headers headers = {
        {"API-KEY", s.api_key},
        {"USER-ID", g["user_data"].value("user_id", "")},
        {"API-ACCESS-TOKEN", s.token_prefix + g["user_data"].value("api_access_token", "")}};

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, s.ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(o.seconds);
    Counts counts;
    std::vector<std::thread> drivers;
    constexpr int kSlowThreads = 4;
    for (int i = 0; i < kSlowThreads; ++i) {
        const int share = o.slow / kSlowThreads + (i < o.slow % kSlowThreads ? 1 : 0);
        drivers.emplace_back([&, share] { DriveSlow(s, ctx, share, o, end, counts); });
    }
    drivers.emplace_back([&] { DriveBare(s, o.bare, end, counts); });

    // Let the slow connections take their places before the first timed request.
    std::this_thread::sleep_for(std::chrono::seconds(std::min(3, o.seconds / 3)));
    Figures fresh, kept;
    auto keptClient = Client(s, true);
    const auto gap = std::chrono::microseconds(1'000'000 / o.rate);
    for (long i = 0; Clock::now() + gap < end; ++i) {
        const Clock::time_point next = Clock::now() + gap;
        const bool useFresh = i % 2 == 0;
        std::unique_ptr<httplib::SSLClient> once;
        httplib::SSLClient& client = useFresh ? *(once = Client(s, false)) : *keptClient;
        const Clock::time_point t0 = Clock::now();
        const auto res = client.Get("/api/get-user-info", headers);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Figures& f = useFresh ? fresh : kept;
        const json body = res ? json::parse(res->body, nullptr, false) : json();
        if (!res || res->status != 200 || !body.is_object() || body.value("status", 0) != 6) {
            ++f.failed;
        } else {
            f.ms.push_back(ms);
        }
        std::this_thread::sleep_until(next);
    }
    for (std::thread& t : drivers)
        t.join();
    SSL_CTX_free(ctx);

    std::printf("slow connections: %d sending a header line every %d ms; bare TCP: %d; %d s\n",
                o.slow, o.line_every_ms, o.bare, o.seconds);
    std::printf(
        "slow connections opened %ld, closed by the service %ld; bare opened %ld; "
        "connects failed %ld\n",
        counts.slow_opened.load(), counts.slow_closed_by_service.load(), counts.bare_opened.load(),
        counts.open_failed.load());
    Report("new connection each", fresh);
    Report("kept-alive connection", kept);
    Figures all = fresh;
    all.ms.insert(all.ms.end(), kept.ms.begin(), kept.ms.end());
    all.failed += kept.failed;
    Report("all", all);
    return all.failed == 0 ? 0 : 1;
}

// Relay load: many matches at once through the real service and broker on loopback.
//
//   relay_load_bench DIR [--matches N] [--workers W] [--seconds S] [--rate R]
//
// DIR is a folder brought up by `tools/services.sh start DIR`. Every player is a guest with a
// broker login and connection of its own, subscribed to its topic as the game is; workers post each
// match's moves to send-game-msg over keep-alive HTTPS connections, and each delivery is timed
// from just before its post to its arrival on the opponent's topic.
//
// Without --rate every worker posts its next move as soon as the last one is answered: the
// figure is the most the service and broker take, and the delay is mostly time spent queueing.
// With --rate the workers together post R moves a second, evenly spaced, which shows the delay
// at a load below that most.
#include <MQTTAsync.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/net/FormCodec.h"
#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"
#include "game/rules/VirtualBoard.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Bounds that keep a run finite whatever the service does.
constexpr int kMaxPlies = 400;
constexpr double kSubscribeWaitSeconds = 60.0;
constexpr double kDrainWaitSeconds = 5.0;

struct Settings {
    std::string host;
    int port = 0;
    std::string api_key, token_prefix, ca_file, broker_host;
    int broker_port = 0;
};

std::optional<Settings> ReadSettings(const std::string& dir, std::string& error) {
    std::ifstream in(dir + "/client.json");
    if (!in) {
        error = "cannot read " + dir + "/client.json (run tools/services.sh start " + dir + ")";
        return std::nullopt;
    }
    const json j = json::parse(in, nullptr, false);
    if (!j.is_object()) {
        error = "client.json is not a JSON object";
        return std::nullopt;
    }
    Settings s;
    const std::string base = j.value("base_url", "");
    const std::string prefix = "https://";
    const size_t colon = base.rfind(':');
    if (base.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) {
        error = "base_url is not https://HOST:PORT";
        return std::nullopt;
    }
    s.host = base.substr(prefix.size(), colon - prefix.size());
    s.port = std::atoi(base.c_str() + colon + 1);
    s.api_key = j.value("api_key", "");
    s.token_prefix = j.value("token_prefix", "");
    s.ca_file = j.value("ca_file", "");
    s.broker_host = j.value("broker_host", "");
    s.broker_port = j.value("broker_port", 0);
    return s;
}

std::unique_ptr<httplib::SSLClient> Connect(const Settings& s) {
    auto client = std::make_unique<httplib::SSLClient>(s.host, s.port);
    client->set_ca_cert_path(s.ca_file.c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(30, 0);
    return client;
}

struct Player {
    std::string id, token, broker_password, session;
    int side = 0;  // 1 goats, 2 tigers
    int match = -1;
    MQTTAsync mqtt = nullptr;
};

httplib::Headers UserHeaders(const Settings& s, const Player& p) {
    return {
        {"API-KEY", s.api_key}, {"USER-ID", p.id}, {"API-ACCESS-TOKEN", s.token_prefix + p.token}};
}

std::optional<json> PostJson(httplib::SSLClient& client, const std::string& path,
                             const httplib::Headers& headers, const std::string& body) {
    auto res = client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    if (!res || res->status != 200) return std::nullopt;
    json j = json::parse(res->body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

std::optional<json> GetJson(httplib::SSLClient& client, const std::string& path,
                            const httplib::Headers& headers) {
    auto res = client.Get(path.c_str(), headers);
    if (!res || res->status != 200) return std::nullopt;
    json j = json::parse(res->body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

// One match: the position, the plies posted so far and when each was posted.
struct Match {
    int goat = -1, tiger = -1;  // player indices
    game::VirtualBoard board = game::VirtualBoard::StartPosition();
    // Written by the match's worker before it stamps the ply; read by the broker thread after.
    std::unique_ptr<std::array<char, 4>[]> codes { new std::array<char, 4>[ kMaxPlies ] };
    int plies = 0;
    std::unique_ptr<std::atomic<int64_t>[]> posted_ns { new std::atomic<int64_t>[ kMaxPlies ] };
    std::atomic<int> delivered_to_goat{0}, delivered_to_tiger{0};
    std::atomic<bool> done{false};
    std::mt19937_64 rng;
};

struct Shared {
    std::vector<Player> players;
    std::vector<std::unique_ptr<Match>> matches;
    std::unordered_map<std::string, int> player_by_topic;
    std::mutex latency_mutex;
    std::vector<double> latencies_ms;
    std::vector<double> answer_ms;  // post to the service's answer: the service's own share
    std::atomic<int> subscribed{0}, connect_failures{0}, wrong_code{0}, deliveries{0};
    Clock::time_point epoch = Clock::now();
};

int64_t NowNs(const Shared& shared) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - shared.epoch)
        .count();
}

struct Subscription {
    Shared* shared;
    int player;
    std::string topic;
};

int OnMessage(void* context, char* topic_name, int, MQTTAsync_message* message) {
    auto* sub = static_cast<Subscription*>(context);
    Shared& shared = *sub->shared;
    const int64_t now = NowNs(shared);
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<size_t>(message->payloadlen));
    const std::string topic(topic_name);
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic_name);
    if (topic.size() < 5 || topic.compare(topic.size() - 5, 5, "/chal") != 0) return 1;

    const Player& player = shared.players[static_cast<size_t>(sub->player)];
    if (player.match < 0) return 1;
    Match& match = *shared.matches[static_cast<size_t>(player.match)];
    // A receiver sees only the other side's plies, in order: the goats get the tigers' odd
    // plies, the tigers the goats' even ones.
    const bool to_goat = player.side == game::Dormakel::GOAT;
    const int nth = (to_goat ? match.delivered_to_goat : match.delivered_to_tiger).fetch_add(1);
    const int ply = 2 * nth + (to_goat ? 1 : 0);
    if (ply >= kMaxPlies) return 1;
    const json j = json::parse(payload, nullptr, false);
    const int64_t posted = match.posted_ns[ply].load();
    if (!j.is_object() || posted == 0 ||
        j.value("msg", "") != std::string(match.codes[static_cast<size_t>(ply)].data())) {
        ++shared.wrong_code;
        return 1;
    }
    ++shared.deliveries;
    std::lock_guard lock(shared.latency_mutex);
    shared.latencies_ms.push_back(static_cast<double>(now - posted) / 1e6);
    return 1;
}

void OnSubscribed(void* context, MQTTAsync_successData*) {
    ++static_cast<Subscription*>(context)->shared->subscribed;
}

void OnFailure(void* context, MQTTAsync_failureData*) {
    ++static_cast<Subscription*>(context)->shared->connect_failures;
}

void OnConnected(void* context, MQTTAsync_successData*) {
    auto* sub = static_cast<Subscription*>(context);
    MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
    opts.onSuccess = OnSubscribed;
    opts.onFailure = OnFailure;
    opts.context = sub;
    const Player& p = sub->shared->players[static_cast<size_t>(sub->player)];
    if (MQTTAsync_subscribe(p.mqtt, sub->topic.c_str(), 1, &opts) != MQTTASYNC_SUCCESS) {
        ++sub->shared->connect_failures;
    }
}

bool Subscribe(const Settings& s, Shared& shared, int index, Subscription& sub) {
    Player& p = shared.players[static_cast<size_t>(index)];
    const std::string uri = "ssl://" + s.broker_host + ":" + std::to_string(s.broker_port);
    const std::string client_id = "dk_" + p.id;
    sub = Subscription{&shared, index, client_id + "/+"};
    if (MQTTAsync_create(&p.mqtt, uri.c_str(), client_id.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                         nullptr) != MQTTASYNC_SUCCESS) {
        return false;
    }
    MQTTAsync_setCallbacks(p.mqtt, &sub, nullptr, OnMessage, nullptr);
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    ssl.trustStore = s.ca_file.c_str();
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    ssl.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
    MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer;
    opts.keepAliveInterval = 60;
    opts.cleansession = 1;
    // The player's own login, as the game uses it.
    opts.username = p.id.c_str();
    opts.password = p.broker_password.c_str();
    opts.ssl = &ssl;
    opts.onSuccess = OnConnected;
    opts.onFailure = OnFailure;
    opts.context = &sub;
    return MQTTAsync_connect(p.mqtt, &opts) == MQTTASYNC_SUCCESS;
}

std::string SpotMapText(const game::VirtualBoard& board) {
    std::string text(game::Dormakel::SPOT_COUNT, 'x');
    for (int i = 0; i < game::Dormakel::SPOT_COUNT; ++i) {
        const int type = board.GetGottiTypeTypeAt(i);
        if (type == game::Dormakel::TIGER) text[static_cast<size_t>(i)] = 't';
        if (type == game::Dormakel::GOAT) text[static_cast<size_t>(i)] = 'g';
    }
    return text;
}

// Posts the next ply of the match; false once the match is over or the post failed.
bool PlayOnePly(const Settings& s, Shared& shared, Match& match, httplib::SSLClient& client,
                std::atomic<int>& refused) {
    game::VirtualBoard& board = match.board;
    if (board.isGameOver() || match.plies >= kMaxPlies) return false;
    const game::MoveList moves = board.GetPossibleMoves(match.rng());
    if (moves.size() == 0) return false;
    const game::Move move = moves[static_cast<size_t>(match.rng() % moves.size())];
    const int side = board.turn;
    const Player& mover =
        shared
            .players[static_cast<size_t>(side == game::Dormakel::GOAT ? match.goat : match.tiger)];
    const Player& opponent =
        shared
            .players[static_cast<size_t>(side == game::Dormakel::GOAT ? match.tiger : match.goat)];
    const std::string code = move.Encode();
    const std::string content = mover.id + "##" + s.api_key + "##" + s.token_prefix + mover.token +
                                "##" + code + "##" + opponent.id + "##" + mover.session + "##" +
                                std::to_string(side) + "##" + SpotMapText(board);
    const std::string body = engine::form::Join({{"msg_type", "chal"}, {"msg_content", content}});
    const auto ply = static_cast<size_t>(match.plies++);
    std::snprintf(match.codes[ply].data(), match.codes[ply].size(), "%s", code.c_str());
    match.posted_ns[ply].store(NowNs(shared));
    auto res = client.Post("/api/send-game-msg", UserHeaders(s, mover), body,
                           "application/x-www-form-urlencoded");
    const double answered_ms =
        static_cast<double>(NowNs(shared) - match.posted_ns[ply].load()) / 1e6;
    {
        std::lock_guard lock(shared.latency_mutex);
        shared.answer_ms.push_back(answered_ms);
    }
    if (!res || res->status != 200) {
        ++refused;
        return false;
    }
    const json j = json::parse(res->body, nullptr, false);
    if (j.is_object() && j.contains("status") && j["status"] != 6) {
        ++refused;
        return false;
    }
    board.PretendAMove(move);
    return true;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1)));
    return sorted[i];
}

int Usage() {
    std::fputs("usage: relay_load_bench DIR [--matches N] [--workers W] [--seconds S] [--rate R]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string dir = argv[1];
    int matches = 1000, workers = 32;
    double seconds = 30.0;
    double rate = 0.0;  // moves a second over all workers; 0: as fast as answered
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--matches")
            matches = std::atoi(argv[i + 1]);
        else if (flag == "--workers")
            workers = std::atoi(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (flag == "--rate")
            rate = std::atof(argv[i + 1]);
        else
            return Usage();
    }
    if (matches < 1 || matches > 5000 || workers < 1 || workers > 256 || seconds <= 0 ||
        seconds > 600 || rate < 0 || rate > 1e6) {
        return Usage();
    }
    std::string error;
    const std::optional<Settings> settings = ReadSettings(dir, error);
    if (!settings) {
        std::fprintf(stderr, "relay_load_bench: %s\n", error.c_str());
        return 1;
    }
    const Settings& s = *settings;
    Shared shared;
    shared.players.resize(static_cast<size_t>(2 * matches));

    // Guests, made in parallel.
    std::atomic<int> next{0}, failed{0};
    auto guest_worker = [&] {
        auto client = Connect(s);
        for (int i = next++; i < 2 * matches; i = next++) {
            auto j = PostJson(*client, "/api/guest-login", {{"API-KEY", s.api_key}}, "u=0");
            if (!j || j->value("status", 0) != 6 || !(*j)["user_data"].is_object()) {
                ++failed;
                continue;
            }
            Player& p = shared.players[static_cast<size_t>(i)];
            p.id = (*j)["user_data"].value("user_id", "");
            p.token = (*j)["user_data"].value("api_access_token", "");
            p.broker_password = (*j)["user_data"].value("broker_password", "");
        }
    };
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < std::min(workers, 16); ++w)
            threads.emplace_back(guest_worker);
        for (auto& t : threads)
            t.join();
    }
    if (failed > 0) {
        std::fprintf(stderr, "relay_load_bench: %d guest logins failed\n", failed.load());
        return 1;
    }

    // Pairs: each even player waits, the next one is matched with it.
    {
        auto client = Connect(s);
        for (int m = 0; m < matches; ++m) {
            Player& a = shared.players[static_cast<size_t>(2 * m)];
            Player& b = shared.players[static_cast<size_t>(2 * m + 1)];
            auto wa = GetJson(*client, "/api/auto-match", UserHeaders(s, a));
            auto wb = GetJson(*client, "/api/auto-match", UserHeaders(s, b));
            if (!wa || !wb || wa->value("status", 0) != 8 || wb->value("status", 0) != 7 ||
                wa->value("session", "") != wb->value("session", "")) {
                std::fprintf(stderr,
                             "relay_load_bench: pairing %d failed (a stale waiting player in "
                             "this DIR? use a fresh one)\n",
                             m);
                return 1;
            }
            const std::string msg = wb->value("msg", "");
            const int b_side = msg.empty() ? 0 : msg.back() - '0';
            if (b_side != 1 && b_side != 2) {
                std::fprintf(stderr, "relay_load_bench: no side in the match answer\n");
                return 1;
            }
            a.session = b.session = wb->value("session", "");
            b.side = b_side;
            a.side = 3 - b_side;
            a.match = b.match = m;
            auto match = std::make_unique<Match>();
            match->goat = a.side == 1 ? 2 * m : 2 * m + 1;
            match->tiger = a.side == 1 ? 2 * m + 1 : 2 * m;
            match->rng.seed(static_cast<uint64_t>(m) * 7919u + 17u);
            for (int i = 0; i < kMaxPlies; ++i)
                match->posted_ns[i].store(0);
            shared.matches.push_back(std::move(match));
        }
    }

    // Every player on the broker, as the game connects.
    std::vector<Subscription> subs(shared.players.size());
    for (size_t i = 0; i < shared.players.size(); ++i) {
        if (!Subscribe(s, shared, static_cast<int>(i), subs[i])) ++shared.connect_failures;
    }
    const auto subscribe_deadline =
        Clock::now() + std::chrono::duration<double>(kSubscribeWaitSeconds);
    while (shared.subscribed + shared.connect_failures < static_cast<int>(shared.players.size()) &&
           Clock::now() < subscribe_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (shared.subscribed != static_cast<int>(shared.players.size())) {
        std::fprintf(stderr, "relay_load_bench: %d of %zu players subscribed\n",
                     shared.subscribed.load(), shared.players.size());
        return 1;
    }

    // The load: each worker plays its share of the matches, one ply of each in turn.
    std::atomic<int> refused{0};
    std::atomic<int64_t> posted{0};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                auto client = Connect(s);
                // Each worker's share of the rate, its first post offset so that the workers'
                // posts interleave.
                const auto gap = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(rate > 0 ? workers / rate : 0.0));
                auto next_post = start + gap * w / workers;
                bool any = true;
                while (any && Clock::now() < deadline) {
                    any = false;
                    for (int m = w; m < matches && Clock::now() < deadline; m += workers) {
                        Match& match = *shared.matches[static_cast<size_t>(m)];
                        if (match.done) continue;
                        if (rate > 0) {
                            std::this_thread::sleep_until(next_post);
                            next_post += gap;
                        }
                        if (PlayOnePly(s, shared, match, *client, refused)) {
                            ++posted;
                            any = true;
                        } else {
                            match.done = true;
                        }
                    }
                }
            });
        }
        for (auto& t : threads)
            t.join();
    }
    const double load_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto drain_deadline = Clock::now() + std::chrono::duration<double>(kDrainWaitSeconds);
    while (shared.deliveries + shared.wrong_code < posted && Clock::now() < drain_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    for (Player& p : shared.players) {
        if (!p.mqtt) continue;
        MQTTAsync_disconnectOptions opts = MQTTAsync_disconnectOptions_initializer;
        opts.timeout = 1000;
        MQTTAsync_disconnect(p.mqtt, &opts);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (Player& p : shared.players) {
        if (p.mqtt) MQTTAsync_destroy(&p.mqtt);
    }

    std::vector<double> lat, answers;
    {
        std::lock_guard lock(shared.latency_mutex);
        lat = shared.latencies_ms;
        answers = shared.answer_ms;
    }
    std::sort(lat.begin(), lat.end());
    std::sort(answers.begin(), answers.end());
    std::printf("matches %d, workers %d, rate %s, load %.2f s\n", matches, workers,
                rate > 0 ? std::to_string(static_cast<long long>(rate)).c_str() : "unpaced",
                load_seconds);
    std::printf("relayed moves posted %lld (%.0f per second), refused %d\n",
                static_cast<long long>(posted.load()), static_cast<double>(posted) / load_seconds,
                refused.load());
    std::printf("delivered %d, missing %lld, wrong %d\n", shared.deliveries.load(),
                static_cast<long long>(posted - shared.deliveries - shared.wrong_code),
                shared.wrong_code.load());
    std::printf("post-to-answer ms: median %.2f, p99 %.2f, worst %.2f\n", Percentile(answers, 0.5),
                Percentile(answers, 0.99), answers.empty() ? 0.0 : answers.back());
    std::printf("post-to-delivery ms: median %.2f, p99 %.2f, worst %.2f\n", Percentile(lat, 0.5),
                Percentile(lat, 0.99), lat.empty() ? 0.0 : lat.back());
    return refused == 0 && shared.wrong_code == 0 ? 0 : 1;
}

// Relay load: many matches at once through the real service and broker on loopback.
//
//   relay_load_bench DIR [--matches N] [--workers W] [--seconds S] [--rate R] [--receivers L]
//                        [--processes P] [--floor-rate F] [--keys yes|no]
//
// DIR is a folder brought up by `tools/services.sh start DIR`. Every player is a guest with a
// broker login and connection of its own, subscribed to its topic as the game is; the connections
// are spread over L event loops (default: one per 500 players, at least 4), run in P child
// processes when one process's descriptor limit cannot hold them all (three descriptors a
// player; default: as few as fit). Three phases run on the same players, one after the other:
//
//   relay  workers post each match's moves to send-game-msg over kept-alive HTTPS connections;
//          each delivery is timed from just before its post to its arrival on the opponent's
//          topic, each answer from the post to the service's reply. Each post carries a
//          request key ("idem") of its own, as the game's do; --keys no leaves them out.
//   read   the same workers at the same rate ask get-user-info: an authenticated read, the
//          service's cheapest request that checks a player's credentials.
//   floor  the service's own publisher, driven by the same workers at the relay's rate (or at
//          F a second), publishes messages of a move's size to the same subscribers: the
//          broker's share of a delivery, with no HTTP and no database. Raising F finds the
//          rate at which the broker itself is the limit.
//
// Every phase prints the CPU the service, the broker and this program used beside its figures.
// A latency is printed only when the harness itself kept up: when a receiving loop or a poster
// was busy for more than half of the phase, the figure would be the harness's own and it says
// so instead.
//
// Without --rate every worker posts its next request as soon as the last one is answered: the
// figure is the most the service and broker take, and the delay is mostly time spent queueing.
// With --rate the workers together post R requests a second, evenly spaced, which shows the
// delay at a load below that most.
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/MqttReceivers.h"
#include "bench/ServiceBench.h"
#include "engine/net/FormCodec.h"
#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"
#include "game/rules/VirtualBoard.h"
#include "server/broker/MqttPublisher.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Bounds that keep a run finite whatever the service does.
constexpr int kMaxPlies = 400;
constexpr double kSubscribeWaitSeconds = 120.0;
constexpr double kDrainWaitSeconds = 5.0;
constexpr double kSidePhaseSeconds = 10.0;  // read and floor phases
constexpr size_t kMaxFloorMessages = 4000000;
// Above this share of one core a receiving loop or a poster starts to delay what it times.
constexpr double kSaturated = 0.5;
constexpr int kPlayersPerLoop = 500;
constexpr int kMinLoops = 4;
constexpr int kMaxLoops = 32;
constexpr int kSpareDescriptors = 1024;  // HTTPS clients, the floor's publisher, files

// The service's address and keys (client.json), and what the floor phase and the CPU figures
// need beside them.
struct Settings : bench::ServiceSettings {
    bench::BrokerAddress broker;
    server::BrokerSettings service_login;
    int service_pid = 0, broker_pid = 0;
    bool keys = true;        // each relayed post under a request key of its own
    std::string key_prefix;  // of this run, so that keys never repeat across runs
};

std::optional<json> ReadJson(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    json j = json::parse(in, nullptr, false);
    if (!j.is_object()) {
        error = path + " is not a JSON object";
        return std::nullopt;
    }
    return j;
}

int ReadPid(const std::string& path) {
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    return pid;
}

std::optional<Settings> ReadSettings(const std::string& dir, std::string& error) {
    const std::optional<bench::ServiceSettings> client = bench::ReadServiceSettings(dir, error);
    if (!client) return std::nullopt;
    // The floor phase publishes as the service does, with the service's broker login.
    const auto service = ReadJson(dir + "/server.json", error);
    if (!service) return std::nullopt;
    Settings s;
    static_cast<bench::ServiceSettings&>(s) = *client;
    s.broker = {s.broker_host, s.broker_port, s.ca_file};
    const json broker = service->value("broker", json::object());
    if (!broker.is_object()) {
        error = "server.json has no broker";
        return std::nullopt;
    }
    s.service_login.host = broker.value("host", "");
    s.service_login.port = broker.value("port", 0);
    s.service_login.ca_file = broker.value("ca_file", "");
    s.service_login.user = broker.value("user", "");
    s.service_login.password = broker.value("password", "");
    s.service_pid = ReadPid(dir + "/server.pid");
    s.broker_pid = ReadPid(dir + "/mosquitto.pid");
    return s;
}

std::unique_ptr<httplib::SSLClient> Connect(const Settings& s) {
    auto client = bench::ServiceClient(s);
    client->set_read_timeout(30, 0);
    return client;
}

struct Player {
    std::string id, token, broker_password, session;
    int side = 0;  // 1 goats, 2 tigers
    int match = -1;
};

httplib::Headers UserHeaders(const Settings& s, const Player& p) {
    return {
        {"API-KEY", s.api_key}, {"USER-ID", p.id}, {"API-ACCESS-TOKEN", s.token_prefix + p.token}};
}

// No answer, a status other than 200 and a body that is not a JSON object all come back as
// nullopt, so callers have one failure to handle.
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
    // Written by the match's worker before it stamps the ply; read by a receiving loop after.
    std::unique_ptr<std::array<char, 4>[]> codes { new std::array<char, 4>[ kMaxPlies ] };
    int plies = 0;
    std::unique_ptr<std::atomic<int64_t>[]> posted_ns { new std::atomic<int64_t>[ kMaxPlies ] };
    std::atomic<int> delivered_to_goat{0}, delivered_to_tiger{0};
    bool done = false;  // its worker's only
    std::mt19937_64 rng;
};

// What one phase measured.
struct Samples {
    std::mutex mutex;
    std::vector<double> answer_ms, delivery_ms;
    std::atomic<int64_t> sent{0}, refused{0}, delivered{0}, wrong{0};

    void Answer(double ms) {
        std::lock_guard lock(mutex);
        answer_ms.push_back(ms);
    }
    void Delivery(double ms) {
        ++delivered;
        std::lock_guard lock(mutex);
        delivery_ms.push_back(ms);
    }
};

struct Shared {
    std::vector<Player> players;
    std::vector<std::unique_ptr<Match>> matches;
    Samples relay, read, floor;
    std::unique_ptr<std::atomic<int64_t>[]> floor_posted_ns;
    size_t floor_capacity = 0;
    Clock::time_point epoch = Clock::now();
};

// Times are kept relative to the epoch, which is set well before the first post. That leaves 0
// free to mean "not posted".
int64_t NowNs(const Shared& shared) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - shared.epoch)
        .count();
}

// A time of bench::SteadyNs on the run's own scale.
int64_t SinceEpochNs(const Shared& shared, int64_t steady_ns) {
    return steady_ns -
           std::chrono::duration_cast<std::chrono::nanoseconds>(shared.epoch.time_since_epoch())
               .count();
}

void OnChal(Shared& shared, int player_index, std::string_view payload, int64_t now) {
    const Player& player = shared.players[static_cast<size_t>(player_index)];
    if (player.match < 0) return;
    Match& match = *shared.matches[static_cast<size_t>(player.match)];
    // A receiver sees only the other side's plies, in order: the goats get the tigers' odd
    // plies, the tigers the goats' even ones.
    const bool to_goat = player.side == game::Dormakel::GOAT;
    const int nth = (to_goat ? match.delivered_to_goat : match.delivered_to_tiger).fetch_add(1);
    const int ply = 2 * nth + (to_goat ? 1 : 0);
    if (ply >= kMaxPlies) return;
    const json j = json::parse(payload, nullptr, false);
    const int64_t posted = match.posted_ns[ply].load();
    if (!j.is_object() || posted == 0 ||
        j.value("msg", "") != std::string(match.codes[static_cast<size_t>(ply)].data())) {
        ++shared.relay.wrong;
        return;
    }
    shared.relay.Delivery(static_cast<double>(now - posted) / 1e6);
}

void OnFloor(Shared& shared, std::string_view payload, int64_t now) {
    const json j = json::parse(payload, nullptr, false);
    const std::string n = j.is_object() ? j.value("msg", "") : "";
    const size_t index = n.empty() ? shared.floor_capacity : std::strtoull(n.c_str(), nullptr, 10);
    const int64_t posted = index < shared.floor_capacity ? shared.floor_posted_ns[index].load() : 0;
    if (posted == 0) {
        ++shared.floor.wrong;
        return;
    }
    shared.floor.Delivery(static_cast<double>(now - posted) / 1e6);
}

// One letter a spot in index order: 'g' for a goat, 't' for a tiger, 'x' for anything else. Goat,
// empty, tiger on the first three spots gives "gxt".
std::string SpotMapText(const game::VirtualBoard& board) {
    std::string text(game::Dormakel::SPOT_COUNT, 'x');
    for (int i = 0; i < game::Dormakel::SPOT_COUNT; ++i) {
        const int type = board.GetGottiTypeTypeAt(i);
        if (type == game::Dormakel::TIGER) text[static_cast<size_t>(i)] = 't';
        if (type == game::Dormakel::GOAT) text[static_cast<size_t>(i)] = 'g';
    }
    return text;
}

enum class Ply { Over, Posted, Refused };

// Posts the next ply of the match, unless it is over.
Ply PlayOnePly(const Settings& s, Shared& shared, Match& match, httplib::SSLClient& client) {
    game::VirtualBoard& board = match.board;
    if (board.isGameOver() || match.plies >= kMaxPlies) return Ply::Over;
    const game::MoveList moves = board.GetPossibleMoves(match.rng());
    if (moves.size() == 0) return Ply::Over;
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
    const auto ply = static_cast<size_t>(match.plies++);
    engine::form::Fields fields = {{"msg_type", "chal"}, {"msg_content", content}};
    if (s.keys) fields.emplace_back("idem", s.key_prefix + "-" + std::to_string(ply));
    const std::string body = engine::form::Join(fields);
    std::snprintf(match.codes[ply].data(), match.codes[ply].size(), "%s", code.c_str());
    const int64_t posted = NowNs(shared);
    match.posted_ns[ply].store(posted);
    ++shared.relay.sent;
    auto res = client.Post("/api/send-game-msg", UserHeaders(s, mover), body,
                           "application/x-www-form-urlencoded");
    shared.relay.Answer(static_cast<double>(NowNs(shared) - posted) / 1e6);
    const json j = res ? json::parse(res->body, nullptr, false) : json();
    if (!res || res->status != 200 || !j.is_object() || j.value("status", 0) != 6) {
        ++shared.relay.refused;
        return Ply::Refused;
    }
    board.PretendAMove(move);
    return Ply::Posted;
}

// Needs the list in ascending order. The index is cut to a whole number, so the result is a
// measured sample and not a mean of two: 200 samples at 0.99 give 0.99 * 199 = 197.01, hence index
// 197. An empty list gives 0.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1)));
    return sorted[i];
}

// CPU of everything that takes part, read at the start and the end of a phase.
struct CpuMark {
    Clock::time_point at;
    int64_t service = 0, broker = 0, harness = 0;
    std::vector<int64_t> loops;

    static CpuMark Take(const Settings& s, const bench::MqttReceivers& receivers) {
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        const auto ns = [](const timeval& t) {
            return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_usec * 1000;
        };
        int64_t harness = ns(self.ru_utime) + ns(self.ru_stime);
        for (int child : receivers.ChildPids())
            harness += std::max<int64_t>(bench::ProcessCpuNs(child), 0);
        return {Clock::now(), bench::ProcessCpuNs(s.service_pid), bench::ProcessCpuNs(s.broker_pid),
                harness, receivers.LoopCpuNs()};
    }
};

struct PhaseCpu {
    double wall_s = 0, service = -1, broker = -1, harness = 0, busiest_loop = 0, busiest_poster = 0;
};

PhaseCpu Between(const CpuMark& a, const CpuMark& b, double busiest_poster) {
    PhaseCpu cpu;
    cpu.wall_s = std::chrono::duration<double>(b.at - a.at).count();
    const double wall_ns = cpu.wall_s * 1e9;
    if (wall_ns <= 0) return cpu;
    if (a.service >= 0 && b.service >= 0)
        cpu.service = static_cast<double>(b.service - a.service) / wall_ns;
    if (a.broker >= 0 && b.broker >= 0)
        cpu.broker = static_cast<double>(b.broker - a.broker) / wall_ns;
    cpu.harness = static_cast<double>(b.harness - a.harness) / wall_ns;
    for (size_t i = 0; i < a.loops.size() && i < b.loops.size(); ++i) {
        cpu.busiest_loop =
            std::max(cpu.busiest_loop, static_cast<double>(b.loops[i] - a.loops[i]) / wall_ns);
    }
    cpu.busiest_poster = busiest_poster;
    return cpu;
}

struct Load {
    int workers = 32;
    double rate = 0;  // requests a second over all workers; 0: as fast as answered
    double seconds = 30;
};

// Runs `step` on `load.workers` threads, each with its own kept-alive connection, paced so
// that together they make `load.rate` steps a second, until the time is up or every worker's
// step says it has nothing left. Returns the busiest worker's share of a core.
double RunWorkers(const Settings& s, const Load& load,
                  const std::function<bool(int worker, httplib::SSLClient&)>& step) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(load.seconds);
    std::vector<double> busy(static_cast<size_t>(load.workers), 0.0);
    std::vector<std::thread> threads;
    for (int w = 0; w < load.workers; ++w) {
        threads.emplace_back([&, w] {
            const int64_t cpu_start = bench::SelfThreadCpuNs();
            auto client = Connect(s);
            // Each worker's share of the rate, its first step offset so that the workers'
            // steps interleave.
            const auto gap = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(load.rate > 0 ? load.workers / load.rate : 0.0));
            auto next = start + gap * w / load.workers;
            while (Clock::now() < deadline) {
                if (load.rate > 0) {
                    std::this_thread::sleep_until(next);
                    next += gap;
                }
                if (!step(w, *client)) break;
            }
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            busy[static_cast<size_t>(w)] =
                wall > 0 ? static_cast<double>(bench::SelfThreadCpuNs() - cpu_start) / 1e9 / wall
                         : 0.0;
        });
    }
    for (auto& t : threads)
        t.join();
    return *std::max_element(busy.begin(), busy.end());
}

// Waits until every sent message has arrived, or the drain time is up.
void Drain(const Samples& samples) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(kDrainWaitSeconds);
    while (samples.delivered + samples.wrong < samples.sent - samples.refused &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Percent(double share) {
    if (share < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

struct Tail {
    double median = 0, p99 = 0, worst = 0;
    bool shown = false;
};

Tail Report(const char* name, std::vector<double> ms, bool trusted, const char* limit) {
    std::sort(ms.begin(), ms.end());
    Tail tail{Percentile(ms, 0.5), Percentile(ms, 0.99), ms.empty() ? 0.0 : ms.back(), trusted};
    if (!trusted) {
        std::printf("  %s ms: not reported, the harness's %s was saturated\n", name, limit);
    } else {
        std::printf("  %s ms: median %.2f, p99 %.2f, worst %.2f (%zu)\n", name, tail.median,
                    tail.p99, tail.worst, ms.size());
    }
    return tail;
}

struct PhaseResult {
    double rate = 0;
    double service_ms_per_request = -1;
    Tail answer, delivery;
};

PhaseResult PrintPhase(const char* name, Samples& samples, const PhaseCpu& cpu, bool deliveries,
                       bool answers, double load_seconds) {
    PhaseResult r;
    const int64_t sent = samples.sent;
    r.rate = load_seconds > 0 ? static_cast<double>(sent) / load_seconds : 0;
    std::printf("%s: %lld sent in %.2f s (%.0f a second), refused %lld\n", name,
                static_cast<long long>(sent), load_seconds, r.rate,
                static_cast<long long>(samples.refused.load()));
    std::vector<double> answer_ms, delivery_ms;
    {
        std::lock_guard lock(samples.mutex);
        answer_ms = samples.answer_ms;
        delivery_ms = samples.delivery_ms;
    }
    if (answers) {
        r.answer = Report("answer", std::move(answer_ms), cpu.busiest_poster <= kSaturated,
                          "busiest poster");
    }
    if (deliveries) {
        const int64_t expected = sent - samples.refused;
        std::printf("  delivered %lld, missing %lld, wrong %lld\n",
                    static_cast<long long>(samples.delivered.load()),
                    static_cast<long long>(expected - samples.delivered - samples.wrong),
                    static_cast<long long>(samples.wrong.load()));
        r.delivery = Report("delivery", std::move(delivery_ms), cpu.busiest_loop <= kSaturated,
                            "busiest receiving loop");
    }
    if (cpu.service >= 0 && sent > 0) {
        r.service_ms_per_request = cpu.service * cpu.wall_s * 1e3 / static_cast<double>(sent);
    }
    std::printf(
        "  cpu (share of one core): service %s (%.3f ms a request), broker %s, harness %s "
        "(busiest receiving loop %s, busiest poster %s)\n",
        Percent(cpu.service).c_str(), r.service_ms_per_request, Percent(cpu.broker).c_str(),
        Percent(cpu.harness).c_str(), Percent(cpu.busiest_loop).c_str(),
        Percent(cpu.busiest_poster).c_str());
    return r;
}

int Usage() {
    std::fputs(
        "usage: relay_load_bench DIR [--matches N] [--workers W] [--seconds S] [--rate R] "
        "[--receivers L] [--processes P] [--floor-rate F] [--keys yes|no]\n",
        stderr);
    return 2;
}

bool MakePlayers(const Settings& s, Shared& shared, int matches, int workers) {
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
        return false;
    }

    // Pairs: each even player waits, the next one is matched with it.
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
            return false;
        }
        const std::string msg = wb->value("msg", "");
        const int b_side = msg.empty() ? 0 : msg.back() - '0';
        if (b_side != 1 && b_side != 2) {
            std::fprintf(stderr, "relay_load_bench: no side in the match answer\n");
            return false;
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
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // Each phase's lines as they come, also into a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir = argv[1];
    int matches = 1000, workers = 32, loops = 0, processes = 0;
    double seconds = 30.0;
    double rate = 0.0;       // moves a second over all workers; 0: as fast as answered
    double floor_rate = -1;  // the relay's own when not given
    bool keys = true;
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
        else if (flag == "--receivers")
            loops = std::atoi(argv[i + 1]);
        else if (flag == "--processes")
            processes = std::atoi(argv[i + 1]);
        else if (flag == "--floor-rate")
            floor_rate = std::atof(argv[i + 1]);
        else if (flag == "--keys" &&
                 (std::string(argv[i + 1]) == "yes" || std::string(argv[i + 1]) == "no"))
            keys = std::string(argv[i + 1]) == "yes";
        else
            return Usage();
    }
    if (matches < 1 || matches > 10000 || workers < 1 || workers > 256 || seconds <= 0 ||
        seconds > 600 || rate < 0 || rate > 1e6 || floor_rate > 1e6 || loops < 0 ||
        loops > kMaxLoops || processes < 0 || processes > kMaxLoops) {
        return Usage();
    }
    // Every player holds a broker connection, and libmosquitto keeps a socket pair beside each
    // one: three descriptors a player. The limit is raised to its hard limit (past it where
    // allowed, as root); players beyond what one process then holds go to child processes.
    const auto needed = [](int players) {
        return static_cast<rlim_t>(3 * players + kSpareDescriptors);
    };
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) files.rlim_max = files.rlim_cur = 1024;
    rlimit raised{std::max(needed(2 * matches), files.rlim_max),
                  std::max(needed(2 * matches), files.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        files = raised;
    } else {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const auto most_per_process =
        static_cast<int>(files.rlim_cur > needed(0) ? (files.rlim_cur - needed(0)) / 3 : 0);
    if (most_per_process < 1) {
        std::fprintf(stderr, "relay_load_bench: the descriptor limit %llu holds no player\n",
                     static_cast<unsigned long long>(files.rlim_cur));
        return 1;
    }
    if (processes == 0) processes = (2 * matches + most_per_process - 1) / most_per_process;
    if (loops == 0) loops = std::clamp(2 * matches / kPlayersPerLoop, kMinLoops, kMaxLoops);
    loops = std::max(loops, processes);
    // Players go round the loops, loops round the processes: the fullest process's share.
    const int per_loop = (2 * matches + loops - 1) / loops;
    const int per_process = per_loop * ((loops + processes - 1) / processes);
    if (per_process > most_per_process) {
        std::fprintf(stderr,
                     "relay_load_bench: %d matches in %d processes need %llu file descriptors "
                     "in one of them, the limit is %llu (use more --processes)\n",
                     matches, processes, static_cast<unsigned long long>(needed(per_process)),
                     static_cast<unsigned long long>(files.rlim_cur));
        return 1;
    }
    std::string error;
    std::optional<Settings> settings = ReadSettings(dir, error);
    if (!settings) {
        std::fprintf(stderr, "relay_load_bench: %s\n", error.c_str());
        return 1;
    }
    settings->keys = keys;
    std::random_device device;
    settings->key_prefix = "b" + std::to_string(device());
    const Settings& s = *settings;
    Shared shared;
    if (!MakePlayers(s, shared, matches, workers)) return 1;
    // Room for the floor phase at its rate: the relay's (at most R, or a guess when unpaced) or F.
    const double most_floor_rate = std::max(rate > 0 ? rate : 50000.0, floor_rate);
    shared.floor_capacity = std::min(
        kMaxFloorMessages,
        static_cast<size_t>(most_floor_rate * std::min(seconds, kSidePhaseSeconds) * 1.2) + 1000);
    shared.floor_posted_ns.reset(new std::atomic<int64_t>[shared.floor_capacity]);
    for (size_t i = 0; i < shared.floor_capacity; ++i)
        shared.floor_posted_ns[i].store(0);

    // Every player on the broker, as the game connects.
    bench::MqttReceivers receivers(
        s.broker, loops,
        [&shared](int player, std::string_view type, std::string_view p, int64_t arrived) {
            const int64_t now = SinceEpochNs(shared, arrived);
            if (type == "chal") OnChal(shared, player, p, now);
            if (type == "floor") OnFloor(shared, p, now);
        },
        processes);
    for (const Player& p : shared.players)
        receivers.Add("dk_" + p.id, p.id, p.broker_password, "dk_" + p.id + "/+");  // as the game
    if (!receivers.Start(std::chrono::duration<double>(kSubscribeWaitSeconds), error)) {
        std::fprintf(stderr, "relay_load_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "matches %d, players %zu on %d receiving loops in %d processes, workers %d, "
        "rate %s, %s\n",
        matches, shared.players.size(), receivers.Loops(), receivers.Processes(), workers,
        rate > 0 ? std::to_string(static_cast<long long>(rate)).c_str() : "unpaced",
        keys ? "moves under request keys" : "moves without request keys");

    // The relay: each worker plays its share of the matches, one ply of each in turn.
    std::vector<int> cursor(static_cast<size_t>(workers), 0);
    const auto relay_step = [&](int w, httplib::SSLClient& client) {
        const int mine = (matches - w + workers - 1) / workers;
        for (int tries = 0; tries < mine; ++tries) {
            int& c = cursor[static_cast<size_t>(w)];
            const int m = w + workers * (c++ % mine);
            Match& match = *shared.matches[static_cast<size_t>(m)];
            if (match.done) continue;
            const Ply ply = PlayOnePly(s, shared, match, client);
            if (ply != Ply::Posted) match.done = true;
            if (ply != Ply::Over) return true;
        }
        return false;
    };
    CpuMark before = CpuMark::Take(s, receivers);
    double busiest_poster = RunWorkers(s, {workers, rate, seconds}, relay_step);
    const double relay_seconds = std::chrono::duration<double>(Clock::now() - before.at).count();
    Drain(shared.relay);
    const PhaseResult relay = PrintPhase(
        "relay", shared.relay, Between(before, CpuMark::Take(s, receivers), busiest_poster), true,
        true, relay_seconds);

    // An authenticated read at the same rate, for the service's cost of a request as such.
    const double side_seconds = std::min(seconds, kSidePhaseSeconds);
    std::vector<size_t> reader(static_cast<size_t>(workers), 0);
    const auto read_step = [&](int w, httplib::SSLClient& client) {
        size_t& r = reader[static_cast<size_t>(w)];
        const Player& p =
            shared.players[(static_cast<size_t>(w) + workers * r++) % shared.players.size()];
        const int64_t sent = NowNs(shared);
        ++shared.read.sent;
        auto res = client.Get("/api/get-user-info", UserHeaders(s, p));
        shared.read.Answer(static_cast<double>(NowNs(shared) - sent) / 1e6);
        if (!res || res->status != 200) ++shared.read.refused;
        return true;
    };
    before = CpuMark::Take(s, receivers);
    busiest_poster = RunWorkers(s, {workers, rate, side_seconds}, read_step);
    const double read_seconds = std::chrono::duration<double>(Clock::now() - before.at).count();
    const PhaseResult read = PrintPhase(
        "read (get-user-info)", shared.read,
        Between(before, CpuMark::Take(s, receivers), busiest_poster), false, true, read_seconds);

    // The broker's floor: the service's publisher at the relay's rate, no HTTP, no database.
    std::unique_ptr<server::Publisher> publisher = server::ConnectPublisher(s.service_login, error);
    if (!publisher) {
        std::fprintf(stderr, "relay_load_bench: floor publisher: %s\n", error.c_str());
        return 1;
    }
    std::atomic<size_t> floor_next{0};
    const auto floor_step = [&](int, httplib::SSLClient&) {
        const size_t n = floor_next++;
        if (n >= shared.floor_capacity) return false;
        const Player& p = shared.players[n % shared.players.size()];
        json message;
        message["msg"] = std::to_string(n);
        message["status"] = game::Dormakel::CHAL;
        message["session"] = p.session;
        const std::string payload = message.dump();
        shared.floor_posted_ns[n].store(NowNs(shared));
        ++shared.floor.sent;
        if (!publisher->Publish("dk_" + p.id + "/floor", payload)) ++shared.floor.refused;
        return true;
    };
    before = CpuMark::Take(s, receivers);
    busiest_poster = RunWorkers(
        s, {workers, floor_rate >= 0 ? floor_rate : relay.rate, side_seconds}, floor_step);
    const double floor_seconds = std::chrono::duration<double>(Clock::now() - before.at).count();
    Drain(shared.floor);
    const PhaseResult floor = PrintPhase(
        "floor (publish loop, same broker)", shared.floor,
        Between(before, CpuMark::Take(s, receivers), busiest_poster), true, false, floor_seconds);
    publisher.reset();

    if (relay.delivery.shown && floor.delivery.shown && floor_rate < 0) {
        std::printf("relay delivery p99 over the broker's floor: %+.2f ms\n",
                    relay.delivery.p99 - floor.delivery.p99);
    }
    if (relay.service_ms_per_request > 0 && read.service_ms_per_request > 0) {
        std::printf("service cpu of a relayed move over an authenticated read: %.2fx\n",
                    relay.service_ms_per_request / read.service_ms_per_request);
    }
    if (receivers.Lost() > 0) {
        std::printf("broker connections lost during the run: %d\n", receivers.Lost());
    }
    return shared.relay.refused == 0 && shared.relay.wrong == 0 && shared.floor.wrong == 0 ? 0 : 1;
}

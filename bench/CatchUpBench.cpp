// Catch-up after a drop: how long a player's request for the events it missed takes against
// the real service, from the post to the parsed answer.
//
//   catch_up_bench DIR [--events N] [--rounds R]
//
// DIR is a folder brought up by `tools/services.sh start DIR`. Two guests play a private match;
// one sends N events (emoji: numbered and stored like moves, and a match has room for a hundred
// of them where it would end long before a hundred moves), and the other asks for everything
// after number 0, R times over one kept-alive connection and R/2 times over a new connection
// each (a client back from a drop has a new one: TLS handshake included). Median, p99 and
// maximum of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ServiceBench.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int events = 100;
    int rounds = 200;
};

// One catch-up; the milliseconds it took, or a negative number when the answer was not the
// whole list.
double CatchUp(httplib::SSLClient& client, const bench::ServiceSettings& s,
               const bench::Player& player, const std::string& session, int expected) {
    const Clock::time_point t0 = Clock::now();
    const nlohmann::json answer = bench::PostForm(client, s, &player, "/api/match-events",
                                                  {{"session", session}, {"after", "0"}});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const bool whole = answer.is_object() && answer.value("status", 0) == 6 &&
                       answer.contains("events") && answer["events"].is_array() &&
                       static_cast<int>(answer["events"].size()) == expected &&
                       answer.value("last", 0) == expected;
    return whole ? ms : -1;
}

void Report(const char* what, std::vector<double>& ms, int failed) {
    std::printf("%-26s %4zu requests  %d failed  median %.2f ms  p99 %.2f ms  max %.2f ms\n", what,
                ms.size(), failed, bench::Quantile(ms, 0.5), bench::Quantile(ms, 0.99),
                ms.empty() ? 0.0 : bench::Quantile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc % 2) != 0) {
        std::fprintf(stderr, "usage: catch_up_bench DIR [--events N] [--rounds R]\n");
        return 2;
    }
    Options o;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--events") {
            o.events = std::clamp(value, 1, 200);
        } else if (flag == "--rounds") {
            o.rounds = std::clamp(value, 2, 10000);
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::string error;
    const auto settings = bench::ReadServiceSettings(argv[1], error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const bench::ServiceSettings& s = *settings;
    auto client = bench::ServiceClient(s);
    const auto receiver = bench::MakeGuest(*client, s);
    const auto sender = bench::MakeGuest(*client, s);
    if (!receiver || !sender) {
        std::fprintf(stderr, "the service gave no guest\n");
        return 1;
    }
    const auto session = bench::PrivateMatch(*client, s, *receiver, *sender);
    if (!session) {
        std::fprintf(stderr, "the private match did not start\n");
        return 1;
    }
    for (int i = 0; i < o.events; ++i) {
        const game::protocol::EmojiEvent emoji{
            bench::AuthOf(s, *sender), std::to_string(i % 10) + "#GG", receiver->id(), *session};
        if (!bench::SendEvent(*client, s, *sender, emoji)) {
            std::fprintf(stderr, "event %d was refused\n", i + 1);
            return 1;
        }
    }

    std::vector<double> kept, fresh;
    int keptFailed = 0, freshFailed = 0;
    for (int i = 0; i < o.rounds; ++i) {
        const double ms = CatchUp(*client, s, *receiver, *session, o.events);
        if (ms < 0) {
            ++keptFailed;
        } else {
            kept.push_back(ms);
        }
    }
    for (int i = 0; i < o.rounds / 2; ++i) {
        auto once = bench::ServiceClient(s, false);
        const double ms = CatchUp(*once, s, *receiver, *session, o.events);
        if (ms < 0) {
            ++freshFailed;
        } else {
            fresh.push_back(ms);
        }
    }
    std::printf("catch-up of %d missed events, post to parsed answer\n", o.events);
    Report("kept-alive connection", kept, keptFailed);
    Report("new connection each", fresh, freshFailed);
    return keptFailed + freshFailed == 0 ? 0 : 1;
}

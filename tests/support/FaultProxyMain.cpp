// The fault proxy as a program for test scripts:
//
//   fault_proxy UPSTREAM_PORT [LISTEN_PORT]
//
// prints {"port":N} once it listens on 127.0.0.1:N, then reads one command a line on standard
// input and answers each with one JSON line; it ends at "quit" or when its input closes.
//
//   cut                 reset every open connection              {"cut":COUNT}
//   outage SECONDS      cut, and refuse new ones for SECONDS     {"cut":COUNT}
//   refuse SECONDS      refuse new connections for SECONDS       {"ok":true}
//   delay MILLISECONDS  hold every byte this long, both ways     {"ok":true}
//   drop up|down|none   throw away what goes one way (up: to the upstream)
//   heal                end every fault                          {"ok":true}
//   stats               counts of connections and bytes
//
// A command it cannot carry out answers {"error":"..."}.
#include <charconv>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "FaultProxy.h"

namespace {

using nlohmann::json;
using testing_support::FaultProxy;

// A whole port number 1..65535 (0 too where `zero` allows it).
bool ParsePort(const std::string& text, bool zero, int& port) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port >= (zero ? 0 : 1) &&
           port <= 65535;
}

// Seconds or milliseconds as a plain decimal, at most a day.
bool ParseSpan(const std::string& text, double scale, std::chrono::milliseconds& span) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    double value = 0;
    std::istringstream in(text);
    if (!(in >> value) || !in.eof() || !std::isfinite(value) || value * scale > 86'400'000) {
        return false;
    }
    span = std::chrono::milliseconds(static_cast<int64_t>(std::llround(value * scale)));
    return true;
}

json Answer(FaultProxy& proxy, const std::string& line) {
    std::istringstream in(line);
    std::string command, argument, extra;
    in >> command >> argument >> extra;
    if (!extra.empty()) return {{"error", "too many arguments: " + line}};
    std::chrono::milliseconds span{};
    if (command == "cut" && argument.empty()) return {{"cut", proxy.CutAll()}};
    if (command == "outage" && ParseSpan(argument, 1000, span)) {
        return {{"cut", proxy.Outage(span)}};
    }
    if (command == "refuse" && ParseSpan(argument, 1000, span)) {
        proxy.RefuseFor(span);
        return {{"ok", true}};
    }
    if (command == "delay" && ParseSpan(argument, 1, span)) {
        proxy.SetDelay(span);
        return {{"ok", true}};
    }
    if (command == "drop" && (argument == "up" || argument == "down" || argument == "none")) {
        proxy.SetDrop(FaultProxy::Direction::Up, argument == "up");
        proxy.SetDrop(FaultProxy::Direction::Down, argument == "down");
        return {{"ok", true}};
    }
    if (command == "heal" && argument.empty()) {
        proxy.Heal();
        return {{"ok", true}};
    }
    if (command == "stats" && argument.empty()) {
        const FaultProxy::Stats s = proxy.GetStats();
        return {{"open", s.open},
                {"accepted", s.accepted},
                {"cut", s.cut},
                {"bytes_up", s.bytes_up},
                {"bytes_down", s.bytes_down},
                {"dropped_up", s.dropped_up},
                {"dropped_down", s.dropped_down},
                {"refusing", s.refusing}};
    }
    return {{"error", "unknown command or bad value: " + line}};
}

}  // namespace

int main(int argc, char** argv) {
    int upstream = 0, listen = 0;
    if (argc < 2 || argc > 3 || !ParsePort(argv[1], false, upstream) ||
        (argc == 3 && !ParsePort(argv[2], true, listen))) {
        std::cerr << "usage: fault_proxy UPSTREAM_PORT [LISTEN_PORT]\n";
        return 2;
    }
    try {
        FaultProxy proxy(upstream, listen);
        std::cout << json{{"port", proxy.port()}}.dump() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line == "quit") break;
            std::cout << Answer(proxy, line).dump() << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

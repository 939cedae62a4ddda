#pragma once

// What the benchmarks of online matches share: the local services' settings from the folder
// tools/services.sh wrote, HTTPS requests to the service as the game makes them, guests, a
// private match between two of them, and percentiles.
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/FormCodec.h"
#include "game/protocol/MatchProtocol.h"

namespace bench {

struct ServiceSettings {
    std::string host;
    int http_port = 0;
    std::string broker_host;
    int broker_port = 0;
    std::string api_key, token_prefix, ca_file;
};

// From DIR/client.json; nothing, with the reason, when it is missing or not the services'.
inline std::optional<ServiceSettings> ReadServiceSettings(const std::string& dir,
                                                          std::string& error) {
    std::ifstream in(dir + "/client.json");
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        error = "no client.json in " + dir + " (run tools/services.sh start " + dir + ")";
        return std::nullopt;
    }
    const std::string base = j.value("base_url", "");
    const std::string prefix = "https://";
    const size_t colon = base.rfind(':');
    if (base.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) {
        error = "base_url is not https://HOST:PORT";
        return std::nullopt;
    }
    ServiceSettings s;
    s.host = base.substr(prefix.size(), colon - prefix.size());
    s.http_port = std::atoi(base.c_str() + colon + 1);
    s.broker_host = j.value("broker_host", "");
    s.broker_port = j.value("broker_port", 0);
    s.api_key = j.value("api_key", "");
    s.token_prefix = j.value("token_prefix", "");
    s.ca_file = j.value("ca_file", "");
    return s;
}

inline std::unique_ptr<httplib::SSLClient> ServiceClient(const ServiceSettings& s,
                                                         bool keep_alive = true) {
    auto client = std::make_unique<httplib::SSLClient>(s.host, s.http_port);
    client->set_ca_cert_path(s.ca_file.c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(keep_alive);
    // As libcurl does for the game: a body written after its head must not wait for an ACK.
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(20, 0);
    return client;
}

// A signed-in player: the user record as the service gave it.
struct Player {
    nlohmann::json record;
    std::string id() const { return record.value("user_id", ""); }
    std::string token() const { return record.value("api_access_token", ""); }
};

inline httplib::Headers HeadersOf(const ServiceSettings& s, const Player* player) {
    httplib::Headers headers = {{"API-KEY", s.api_key}};
    if (player) {
        headers.emplace("USER-ID", player->id());
        headers.emplace("API-ACCESS-TOKEN", s.token_prefix + player->token());
    }
    return headers;
}

// A form POST; the answer's JSON body, or a discarded value when there was none.
inline nlohmann::json PostForm(httplib::SSLClient& client, const ServiceSettings& s,
                               const Player* player, const std::string& path,
                               const engine::form::Fields& fields) {
    const auto res = client.Post(path, HeadersOf(s, player), engine::form::Join(fields),
                                 "application/x-www-form-urlencoded");
    if (!res) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(res->body, nullptr, false);
}

inline std::optional<Player> MakeGuest(httplib::SSLClient& client, const ServiceSettings& s) {
    const nlohmann::json answer = PostForm(client, s, nullptr, "/api/guest-login", {{"u", "0"}});
    if (!answer.is_object() || !answer.contains("user_data")) return std::nullopt;
    return Player{answer["user_data"]};
}

inline game::protocol::Auth AuthOf(const ServiceSettings& s, const Player& p) {
    return game::protocol::MakeAuth(p.id(), s.api_key, s.token_prefix, p.token());
}

// One event to send-game-msg; true when the service answered OK.
template <class Event>
bool SendEvent(httplib::SSLClient& client, const ServiceSettings& s, const Player& sender,
               const Event& event) {
    const nlohmann::json answer =
        PostForm(client, s, &sender, "/api/send-game-msg",
                 {{"msg_type", std::string(game::protocol::NameOf(Event::kKind))},
                  {"msg_content", game::protocol::Encode(event)}});
    return answer.is_object() && answer.value("status", 0) == 6;
}

// A private match: `host` makes it, `guest` joins with its code. The session, or nothing.
inline std::optional<std::string> PrivateMatch(httplib::SSLClient& client, const ServiceSettings& s,
                                               const Player& host, const Player& guest) {
    const nlohmann::json made = PostForm(client, s, &host, "/api/create-private-game", {});
    if (!made.is_object() || !made.contains("session_pin")) return std::nullopt;
    const nlohmann::json& pin = made["session_pin"];
    const std::string code = pin.is_string() ? pin.get<std::string>() : pin.dump();
    const nlohmann::json joined =
        PostForm(client, s, &guest, "/api/join-private-game", {{"game_code", code}});
    if (!joined.is_object() || joined.value("status", 0) != 7) return std::nullopt;
    return joined.value("session", "");
}

// The q-quantile (0..1) of the values, sorted in place.
inline double Quantile(std::vector<double>& values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * values.size()));
    return values[at];
}

}  // namespace bench

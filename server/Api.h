#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/FormCodec.h"
#include "game/protocol/MatchProtocol.h"
#include "server/Config.h"
#include "server/broker/BrokerLogins.h"
#include "server/broker/Publisher.h"
#include "server/store/Store.h"

// What the endpoint handlers share: their context, the request they are given and the answer
// they give.
namespace server {

using Json = nlohmann::ordered_json;

// Codes in `status` besides the game's own (6 OK, 7 AUTOMATCHED, 8 WAIT, 9 CHAL, 10 SURRENDER,
// 11 NEW_SCORE). Refusals borrow the HTTP meanings; 999 is the game's "cannot be joined".
namespace status {
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kForbidden = 403;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kUnprocessable = 422;
inline constexpr int kTooEarly = 425;
inline constexpr int kTooMany = 429;
inline constexpr int kUnavailable = 503;
inline constexpr int kNotJoinable = 999;
}  // namespace status

// An access token not used for this long is refused (401) and removed: the player signs in.
inline constexpr int64_t kTokenIdleSeconds = 90 * 24 * 60 * 60;

struct Context {
    const Config& config;
    Store& store;
    Publisher& publisher;
    std::function<int64_t()> now;
    std::string public_url;  // where the reset links point; set before serving starts
    BrokerLogins* broker_logins = nullptr;  // players' own broker logins; null: none given

    // The player's broker password; empty when players get no broker login.
    std::string BrokerPassword(const std::string& user_id) const;
};

// The signed-in player of a user-bound request.
struct Caller {
    UserRecord user;    // on the relay's routes its id alone: they read no more of it
    std::string token;  // as presented, without the prefix: echoed back in `user_data`
};

struct Request {
    engine::form::Fields form;
    std::optional<Caller> caller;
    std::string address;  // the client's address, for the limits

    // The first value under `key`, empty when there is none.
    const std::string& Field(std::string_view key) const;
};

struct Answer {
    int http_status = 200;
    Json body;
};

// {"status": code, key: text}; `key` is "message" or "msg" as the endpoint's record names it.
Answer Reply(int code, const char* key, std::string text);
// `UserData`: the eight fields and the player's broker password; `score` as decimal text.
Json UserJson(const Context& context, const UserRecord& user, const std::string& token);
// Hands one protocol message for a player to the broker; false when the broker did not take it.
template <class Message>
bool PublishTo(Publisher& publisher, const std::string& user_id, const Message& message) {
    namespace protocol = game::protocol;
    return publisher.Publish(protocol::Topic(user_id, Message::kKind),
                             protocol::EncodeEnvelope(protocol::ToEnvelope(message)));
}

// One line for a refused request. Callers pass names and reasons only, never a value the
// request carried.
void LogRefusal(std::string_view what, std::string_view reason);

}  // namespace server

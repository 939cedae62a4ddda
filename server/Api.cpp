/*
 * Builds the JSON answers the endpoint handlers give, looks up form fields and logs refusals. A
 * user's answer also carries the broker password, worked out from the configured player key and
 * the user id.
 */
#include "server/Api.h"

#include "engine/core/Log.h"
#include "server/Crypto.h"

namespace server {

const std::string& Request::Field(std::string_view key) const {
    // Static, because the method returns a reference that must stay valid after the call.
    static const std::string kEmpty;
    for (const auto& [k, v] : form) {
        if (k == key) return v;
    }
    return kEmpty;
}

Answer Reply(int code, const char* key, std::string text) {
    Answer answer;
    answer.body["status"] = code;
    answer.body[key] = std::move(text);
    return answer;
}

std::string Context::BrokerPassword(const std::string& user_id) const {
    // An empty text unless there are broker logins, a broker section and a player key; UserJson
    // passes it on as it is.
    if (broker_logins == nullptr || !config.broker || config.broker->player_key.empty()) return {};
    return crypto::BrokerPassword(config.broker->player_key, user_id);
}

Json UserJson(const Context& context, const UserRecord& user, const std::string& token) {
    Json j;
    j["user_id"] = user.id;
    j["api_access_token"] = token;
    j["email"] = user.email;
    j["username"] = user.username;
    j["avatar_code"] = user.avatar_code;
    j["score"] = std::to_string(user.score);
    j["status"] = user.status;
    j["guest"] = user.guest;
    j["broker_password"] = context.BrokerPassword(user.id);
    return j;
}

void LogRefusal(std::string_view what, std::string_view reason) {
    std::string line = "refused ";
    line += what;
    line += ": ";
    line += reason;
    engine::Log::Warning(line);
}

}  // namespace server

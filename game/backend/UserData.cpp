/*
 * Reads and writes the signed-in user's record, both as JSON and in the settings store. Load
 * fetches the stored text and passes it through FromJson, and Save stores what ToJson makes of the
 * record, both under the same key. A record is accepted whole or not at all.
 */
#include "game/backend/UserData.h"

#include "engine/core/Log.h"
#include "engine/store/SettingsStore.h"
#include "game/backend/JsonFields.h"

namespace game {

using json_fields::Json;

std::optional<UserData> UserData::FromJson(std::string_view text) {
    return json_fields::Parse<UserData>(text);
}

std::optional<UserData> UserData::FromJsonValue(const Json& j) {
    json_fields::Reader r(j);
    UserData u;
    r.Text("user_id", u.user_id);
    r.Text("api_access_token", u.api_access_token);
    r.Text("email", u.email);
    r.Text("username", u.username);
    r.Text("avatar_code", u.avatar_code);
    r.Text("score", u.score);
    r.Int("status", u.status);
    r.Bool("guest", u.guest);
    r.Text("broker_password", u.broker_password);
    if (!r.ok()) return std::nullopt;
    // Runs once the types are known to be right, over the text fields only. The limit itself still
    // passes: 1024 bytes are accepted, 1025 refuse the whole record. size() counts bytes, so a
    // name in a non-Latin script reaches it with fewer characters. A new text field must be added
    // to this list to be limited.
    for (const std::string* text : {&u.user_id, &u.api_access_token, &u.email, &u.username,
                                    &u.avatar_code, &u.score, &u.broker_password}) {
        if (text->size() > kMaxFieldBytes) return std::nullopt;
    }
    return u;
}

Json UserData::ToJsonValue() const {
    Json j = Json::object();
    j["user_id"] = user_id;
    j["api_access_token"] = api_access_token;
    j["email"] = email;
    j["username"] = username;
    j["avatar_code"] = avatar_code;
    j["score"] = score;
    j["status"] = status;
    j["guest"] = guest;
    // Only a service that gives players their own broker login sends one.
    if (!broker_password.empty()) j["broker_password"] = broker_password;
    return j;
}

std::string UserData::ToJson() const {
    return json_fields::Dump(ToJsonValue());
}

std::optional<UserData> UserData::Load(const engine::SettingsStore& settings) {
    const std::string text = settings.GetString(kSettingsKey, "");
    // An empty text is the ordinary signed-out state and returns before the warning below.
    if (text.empty()) return std::nullopt;
    std::optional<UserData> user = FromJson(text);
    if (!user) engine::Log::Warning("the stored user record cannot be read; treated as signed out");
    return user;
}

void UserData::Save(engine::SettingsStore& settings) const {
    settings.SetString(kSettingsKey, ToJson());
}

}  // namespace game

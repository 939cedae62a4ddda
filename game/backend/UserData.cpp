#include "game/backend/UserData.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/store/SettingsStore.h"

namespace game {

namespace {
using nlohmann::ordered_json;

// Reads a text field; a number where text is expected is taken as its decimal text, since
// servers are not always strict about `score`.
void ReadText(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_string()) {
        out = it->get<std::string>();
    } else if (it->is_number()) {
        out = it->dump();
    }
}
}  // namespace

std::optional<UserData> UserData::FromJson(std::string_view text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    UserData u;
    ReadText(j, "user_id", u.user_id);
    ReadText(j, "api_access_token", u.api_access_token);
    ReadText(j, "email", u.email);
    ReadText(j, "username", u.username);
    ReadText(j, "avatar_code", u.avatar_code);
    ReadText(j, "score", u.score);
    if (auto it = j.find("status"); it != j.end() && it->is_number_integer()) {
        u.status = it->get<int>();
    }
    if (auto it = j.find("guest"); it != j.end() && it->is_boolean()) u.guest = it->get<bool>();
    return u;
}

std::string UserData::ToJson() const {
    ordered_json j;
    j["user_id"] = user_id;
    j["api_access_token"] = api_access_token;
    j["email"] = email;
    j["username"] = username;
    j["avatar_code"] = avatar_code;
    j["score"] = score;
    j["status"] = status;
    j["guest"] = guest;
    return j.dump();
}

std::optional<UserData> UserData::Load(const engine::SettingsStore& settings) {
    const std::string text = settings.GetString(kSettingsKey, "");
    if (text.empty()) return std::nullopt;
    std::optional<UserData> user = FromJson(text);
    if (!user) engine::Log::Warning("the stored user record cannot be read; treated as signed out");
    return user;
}

void UserData::Save(engine::SettingsStore& settings) const {
    settings.SetString(kSettingsKey, ToJson());
}

}  // namespace game

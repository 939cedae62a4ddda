#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class SettingsStore;
}

namespace game {

// The signed-in user, as the sign-in endpoints return it and as it is kept under "userData".
struct UserData {
    std::string user_id;
    std::string api_access_token;
    std::string email;
    std::string username;
    std::string avatar_code;
    std::string score;
    int status = 0;
    bool guest = false;
    // The player's own broker password (user name: `user_id`), given with the token at sign-in
    // and secret like it.
    std::string broker_password;

    static constexpr const char* kSettingsKey = "userData";
    // The longest text a field may hold, in bytes: a record with a longer one is damaged, and
    // its text would otherwise reach the screen whole.
    static constexpr size_t kMaxFieldBytes = 1024;

    // Fields by name: missing keys keep their defaults, unknown keys are ignored, a number
    // where text belongs is taken as its digits. Nothing for text that is not a JSON object or
    // a field of another type or one longer than kMaxFieldBytes.
    static std::optional<UserData> FromJson(std::string_view text);
    static std::optional<UserData> FromJsonValue(const nlohmann::ordered_json& j);
    // One JSON object, keys in declaration order; `broker_password` only when there is one.
    std::string ToJson() const;
    nlohmann::ordered_json ToJsonValue() const;

    // The stored record; nothing when nobody is signed in (no key, an empty text) or when the
    // stored text cannot be read (logged once, without its contents).
    static std::optional<UserData> Load(const engine::SettingsStore& settings);
    void Save(engine::SettingsStore& settings) const;

    bool operator==(const UserData&) const = default;
};

}  // namespace game

#include "game/config/Config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/Log.h"

namespace game {

namespace {
Config& Current() {
    static Config config;
    return config;
}

template <typename T>
void Read(const nlohmann::json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    try {
        out = it->get<T>();
    } catch (const nlohmann::json::exception&) {
        // Say which key, never its value: some of them are secrets.
        engine::Log::Warning(std::string("configuration key '") + key +
                             "' has the wrong type; its default is kept");
    }
}
}  // namespace

const Config& Config::Get() {
    return Current();
}

void Config::Set(Config config) {
    Current() = std::move(config);
}

std::optional<Config> Config::Load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read '" + file.string() + "'";
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) {
        error = "'" + file.string() + "' is not a JSON object";
        return std::nullopt;
    }
    Config c;
    Read(j, "base_url", c.base_url);
    Read(j, "api_key", c.api_key);
    Read(j, "token_prefix", c.token_prefix);
    Read(j, "forgot_password_path", c.forgot_password_path);
    Read(j, "forgot_password_field", c.forgot_password_field);
    Read(j, "ca_file", c.ca_file);
    Read(j, "broker_host", c.broker_host);
    Read(j, "broker_port", c.broker_port);
    Read(j, "broker_user", c.broker_user);
    Read(j, "broker_password", c.broker_password);
    Read(j, "ad_banner_id", c.ad_banner_id);
    Read(j, "ad_interstitial_id", c.ad_interstitial_id);
    Read(j, "ad_rewarded_id", c.ad_rewarded_id);
    Read(j, "privacy_policy_url", c.privacy_policy_url);
    Read(j, "backend_privacy_policy_url", c.backend_privacy_policy_url);
    return c;
}

}  // namespace game

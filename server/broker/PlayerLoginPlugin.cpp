// mosquitto plugin: the broker's own check of players' logins, loaded before mosquitto's dynamic
// security plugin, which keeps the service's and the admin's logins.
//
// A player's login is user name = user id, client id "dk_" + user id and the password the
// service derives from the user id with the player key (server/broker/PlayerPassword.h), so a
// sign-in changes nothing in the broker. (A login per player in the dynamic security plugin
// rewrote its whole file at every sign-in: 10,000 guests took minutes to sign in.) A player may
// subscribe to and receive what the `read` patterns allow and publish what the `write` patterns
// allow, "%u" standing for the user id; nothing else. A deleted account is revoked through the
// control topic by the admin login, kept in a file and never let in again (ids are never handed
// out twice).
//
// Options (plugin_opt_NAME in mosquitto.conf; `read` and `write` may be given several times as
// read, read2, ...; write, write2, ...):
//   key_file      a file holding the player key, 64 lower-case hexadecimal characters
//   revoked_file  revoked user ids, one a line; made when missing
//   admin_user    the login that may send revocations
//   read          a topic filter a player may subscribe to and receive, e.g. dk_%u/+
//   write         a topic a player may publish to
//
// Other user names are left to the plugins after this one.

#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>
#include <sodium.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/broker/PlayerPassword.h"

namespace {

using Json = nlohmann::json;

constexpr const char* kControlTopic = "$CONTROL/dormakel-players/v1";
constexpr const char* kResponseTopic = "$CONTROL/dormakel-players/v1/response";
constexpr size_t kKeySize = 64;
constexpr size_t kMaxUserId = 20;

struct Plugin {
    mosquitto_plugin_id_t* id = nullptr;
    std::string key;
    std::string revoked_file;
    std::string admin_user;
    std::vector<std::string> read, write;
    std::unordered_set<std::string> revoked;
};

bool IsUserId(const char* text) {
    if (text == nullptr) return false;
    const size_t size = std::strlen(text);
    if (size == 0 || size > kMaxUserId) return false;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool HasWildcard(const std::string& topic) {
    return topic.find_first_of("+#") != std::string::npos;
}

std::string Expand(const std::string& pattern, const std::string& user) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'u') {
            out += user;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// A topic (no wildcards) under the filter.
bool Matches(const std::string& filter, const std::string& topic) {
    if (HasWildcard(topic)) return false;
    bool result = false;
    return mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &result) ==
               MOSQ_ERR_SUCCESS &&
           result;
}

// A subscription is the pattern itself or a topic under it; never a wider filter.
bool Allows(const std::vector<std::string>& patterns, const std::string& user,
            const std::string& topic) {
    for (const std::string& pattern : patterns) {
        const std::string mine = Expand(pattern, user);
        if (topic == mine || Matches(mine, topic)) return true;
    }
    return false;
}

int BasicAuth(void* event_data, void* userdata) {
    const auto* plugin = static_cast<const Plugin*>(userdata);
    const auto* ed = static_cast<const mosquitto_evt_basic_auth*>(event_data);
    if (!IsUserId(ed->username)) return MOSQ_ERR_PLUGIN_DEFER;
    const std::string user = ed->username;
    const char* client_id = mosquitto_client_id(ed->client);
    if (plugin->revoked.count(user) != 0 || client_id == nullptr || client_id != "dk_" + user ||
        ed->password == nullptr) {
        return MOSQ_ERR_AUTH;
    }
    const std::string expected = server::crypto::BrokerPassword(plugin->key, user);
    if (std::strlen(ed->password) != expected.size() ||
        sodium_memcmp(ed->password, expected.data(), expected.size()) != 0) {
        return MOSQ_ERR_AUTH;
    }
    return MOSQ_ERR_SUCCESS;
}

int AclCheck(void* event_data, void* userdata) {
    const auto* plugin = static_cast<const Plugin*>(userdata);
    const auto* ed = static_cast<const mosquitto_evt_acl_check*>(event_data);
    const char* name = mosquitto_client_username(ed->client);
    if (name == nullptr || ed->topic == nullptr) return MOSQ_ERR_PLUGIN_DEFER;
    const std::string topic = ed->topic;
    if (!plugin->admin_user.empty() && plugin->admin_user == name) {
        const bool control = ed->access == MOSQ_ACL_WRITE && topic == kControlTopic;
        const bool answers = (ed->access == MOSQ_ACL_SUBSCRIBE || ed->access == MOSQ_ACL_READ) &&
                             topic == kResponseTopic;
        return control || answers ? MOSQ_ERR_SUCCESS : MOSQ_ERR_PLUGIN_DEFER;
    }
    if (!IsUserId(name)) return MOSQ_ERR_PLUGIN_DEFER;
    const std::string user = name;
    if (plugin->revoked.count(user) != 0) return MOSQ_ERR_ACL_DENIED;
    switch (ed->access) {
        case MOSQ_ACL_SUBSCRIBE:
        case MOSQ_ACL_READ:
            return Allows(plugin->read, user, topic) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
        case MOSQ_ACL_WRITE:
            return Allows(plugin->write, user, topic) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ACL_DENIED;
        case MOSQ_ACL_UNSUBSCRIBE:
            return MOSQ_ERR_SUCCESS;
        default:
            return MOSQ_ERR_ACL_DENIED;
    }
}

// Appends the id to the revoked file and flushes it to the disk: a revocation answered is kept.
bool KeepRevoked(const Plugin& plugin, const std::string& user) {
    FILE* file = std::fopen(plugin.revoked_file.c_str(), "a");
    if (file == nullptr) return false;
    bool ok = std::fprintf(file, "%s\n", user.c_str()) > 0 && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// {"commands": [{"command": "revokePlayer", "username": ID, "correlationData": C}, ...]},
// answered on the response topic with {"responses": [{"command", "correlationData"[, "error"]}]}.
int Control(void* event_data, void* userdata) {
    auto* plugin = static_cast<Plugin*>(userdata);
    const auto* ed = static_cast<const mosquitto_evt_control*>(event_data);
    const Json body =
        Json::parse(static_cast<const char*>(ed->payload),
                    static_cast<const char*>(ed->payload) + ed->payloadlen, nullptr, false);
    if (!body.is_object() || !body.contains("commands") || !body["commands"].is_array()) {
        return MOSQ_ERR_INVAL;
    }
    Json responses = Json::array();
    for (const Json& command : body["commands"]) {
        if (!command.is_object()) continue;
        Json response = {{"command", command.value("command", "")}};
        if (command.contains("correlationData")) {
            response["correlationData"] = command["correlationData"];
        }
        const std::string user = command.value("username", "");
        if (command.value("command", "") != "revokePlayer") {
            response["error"] = "unknown command";
        } else if (!IsUserId(user.c_str())) {
            response["error"] = "not a player's user name";
        } else if (plugin->revoked.count(user) == 0 && !KeepRevoked(*plugin, user)) {
            response["error"] = "cannot write the revoked file";
        } else {
            plugin->revoked.insert(user);
            mosquitto_kick_client_by_username(user.c_str(), false);
            mosquitto_log_printf(MOSQ_LOG_INFO, "dormakel players: revoked %s", user.c_str());
        }
        responses.push_back(std::move(response));
    }
    const std::string text = Json{{"responses", responses}}.dump();
    mosquitto_broker_publish_copy(nullptr, kResponseTopic, static_cast<int>(text.size()),
                                  text.data(), 0, false, nullptr);
    return MOSQ_ERR_SUCCESS;
}

// Nothing may leave a callback of the broker as an exception; a failure refuses.
template <int (*Body)(void*, void*)>
int Guarded(int, void* event_data, void* userdata) {
    try {
        return Body(event_data, userdata);
    } catch (const std::exception& e) {
        mosquitto_log_printf(MOSQ_LOG_ERR, "dormakel players: %s", e.what());
        return MOSQ_ERR_UNKNOWN;
    }
}

constexpr auto OnBasicAuth = Guarded<BasicAuth>;
constexpr auto OnAclCheck = Guarded<AclCheck>;
constexpr auto OnControl = Guarded<Control>;

bool ReadKey(const std::string& path, std::string& key) {
    std::ifstream in(path);
    if (!in || !std::getline(in, key) || key.size() != kKeySize) return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void ReadRevoked(Plugin& plugin) {
    std::ifstream in(plugin.revoked_file);
    std::string line;
    while (std::getline(in, line)) {
        if (IsUserId(line.c_str())) plugin.revoked.insert(line);
    }
}

bool Starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

extern "C" {

int mosquitto_plugin_version(int supported_version_count, const int* supported_versions) {
    for (int i = 0; i < supported_version_count; ++i) {
        if (supported_versions[i] == MOSQ_PLUGIN_VERSION) return MOSQ_PLUGIN_VERSION;
    }
    return -1;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userdata,
                          struct mosquitto_opt* options, int option_count) try {
    if (sodium_init() < 0) return MOSQ_ERR_UNKNOWN;
    auto plugin = std::make_unique<Plugin>();
    plugin->id = identifier;
    std::string key_file;
    for (int i = 0; i < option_count; ++i) {
        const char* name = options[i].key;
        const std::string value = options[i].value != nullptr ? options[i].value : "";
        if (std::strcmp(name, "key_file") == 0) {
            key_file = value;
        } else if (std::strcmp(name, "revoked_file") == 0) {
            plugin->revoked_file = value;
        } else if (std::strcmp(name, "admin_user") == 0) {
            plugin->admin_user = value;
        } else if (Starts(name, "read")) {
            plugin->read.push_back(value);
        } else if (Starts(name, "write")) {
            plugin->write.push_back(value);
        }
    }
    if (!ReadKey(key_file, plugin->key)) {
        mosquitto_log_printf(MOSQ_LOG_ERR, "dormakel players: no player key in key_file %s",
                             key_file.c_str());
        return MOSQ_ERR_INVAL;
    }
    if (plugin->revoked_file.empty() || plugin->read.empty()) {
        mosquitto_log_printf(MOSQ_LOG_ERR, "dormakel players: revoked_file and read are needed");
        return MOSQ_ERR_INVAL;
    }
    ReadRevoked(*plugin);
    if (mosquitto_callback_register(identifier, MOSQ_EVT_BASIC_AUTH, OnBasicAuth, nullptr,
                                    plugin.get()) != MOSQ_ERR_SUCCESS ||
        mosquitto_callback_register(identifier, MOSQ_EVT_ACL_CHECK, OnAclCheck, nullptr,
                                    plugin.get()) != MOSQ_ERR_SUCCESS ||
        mosquitto_callback_register(identifier, MOSQ_EVT_CONTROL, OnControl, kControlTopic,
                                    plugin.get()) != MOSQ_ERR_SUCCESS) {
        return MOSQ_ERR_UNKNOWN;
    }
    *userdata = plugin.release();
    return MOSQ_ERR_SUCCESS;
} catch (const std::exception&) {
    return MOSQ_ERR_NOMEM;
}

int mosquitto_plugin_cleanup(void* userdata, struct mosquitto_opt*, int) {
    auto* plugin = static_cast<Plugin*>(userdata);
    if (plugin == nullptr) return MOSQ_ERR_SUCCESS;
    mosquitto_callback_unregister(plugin->id, MOSQ_EVT_BASIC_AUTH, OnBasicAuth, nullptr);
    mosquitto_callback_unregister(plugin->id, MOSQ_EVT_ACL_CHECK, OnAclCheck, nullptr);
    mosquitto_callback_unregister(plugin->id, MOSQ_EVT_CONTROL, OnControl, kControlTopic);
    delete plugin;
    return MOSQ_ERR_SUCCESS;
}

}  // extern "C"

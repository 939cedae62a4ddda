/*
 * Turns the JSON settings file into a checked Config, or into one line of error text. LoadConfig
 * reads the file and hands its text to ParseConfig, which reads the top-level keys, checks the
 * shapes of four of them and then reads the optional broker, limits and analysis sections. Root
 * and sections each get a Reader, which writes to the caller's error string. Reading stops at the
 * first bad key, so the error names that one. An absent optional key leaves the struct's default
 * in place.
 */
#include "server/Config.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace server {
namespace {

using nlohmann::json;

// The length must match exactly, so an empty text fails for any length but 0.
bool AllOf(const std::string& text, size_t length, bool (*ok)(char)) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!ok(c)) return false;
    }
    return true;
}

bool LowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool UpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads one key into `out`; false with `error` set when it is missing or of the wrong type.
class Reader {
  public:
    // Object and error are kept by reference and must outlive the Reader. The prefix places a key
    // in its section: "broker." and "port" are reported as broker.port.
    Reader(const json& object, std::string prefix, std::string& error)
        : object_(object), prefix_(std::move(prefix)), error_(error) {}

    bool Text(const char* key, std::string& out, bool required) {
        const auto it = object_.find(key);
        // An absent optional key counts as success and leaves `out` alone, so a default set
        // beforehand survives. A key that is present must have the right type even when it is
        // optional; a JSON null is refused.
        if (it == object_.end()) return Missing(key, required);
        if (!it->is_string()) return Fail(key, "must be a text");
        out = it->get<std::string>();
        if (required && out.empty()) return Fail(key, "must not be empty");
        return true;
    }

    bool Number(const char* key, int& out, int low, int high, bool required) {
        const auto it = object_.find(key);
        if (it == object_.end()) return Missing(key, required);
        if (!it->is_number_integer()) return Fail(key, "must be a whole number");
        // The range is checked in 64 bits before narrowing: 4294967297 is refused here, where a
        // 32-bit int would have turned it into 1.
        const auto value = it->get<int64_t>();
        if (value < low || value > high) return Fail(key, "is out of range");
        out = static_cast<int>(value);
        return true;
    }

    // Returns false so that a caller can set the error and give up in one expression. The message
    // holds the key and the fault but not the value, as these settings include passwords and keys.
    bool Fail(const char* key, const char* what) {
        error_ = "config key \"" + prefix_ + key + "\" " + what;
        return false;
    }

  private:
    bool Missing(const char* key, bool required) {
        if (!required) return true;
        error_ = "config key \"" + prefix_ + key + "\" is missing";
        return false;
    }

    const json& object_;
    std::string prefix_;
    std::string& error_;
};

bool ReadBroker(const json& object, BrokerConfig& broker, std::string& error) {
    if (!object.is_object()) {
        error = "config key \"broker\" must be an object";
        return false;
    }
    Reader r(object, "broker.", error);
    // The chain of && stops at the first failure, so a later key cannot overwrite the error.
    if (!(r.Text("host", broker.host, true) && r.Number("port", broker.port, 1, 65535, false) &&
          r.Text("ca_file", broker.ca_file, true) && r.Text("user", broker.user, true) &&
          r.Text("password", broker.password, true) &&
          r.Text("admin_user", broker.admin_user, false) &&
          r.Text("admin_password", broker.admin_password, false) &&
          r.Text("player_key", broker.player_key, false))) {
        return false;
    }
    // The three player login keys stand or fall together: one that is set makes the others
    // required. With only player_key given, the error names admin_user, the first one found
    // missing.
    const bool any =
        !broker.admin_user.empty() || !broker.admin_password.empty() || !broker.player_key.empty();
    if (any && (broker.admin_user.empty() || broker.admin_password.empty())) {
        return r.Fail(broker.admin_user.empty() ? "admin_user" : "admin_password",
                      "must be set together with the other player login keys");
    }
    // This also catches an empty player_key beside a complete admin login, since its length is 0
    // and not 64.
    if (any && !AllOf(broker.player_key, 64, LowerHex)) {
        return r.Fail("player_key", "must be 64 lower-case hexadecimal characters");
    }
    return true;
}

bool ReadLimits(const json& object, Limits& limits, std::string& error) {
    if (!object.is_object()) {
        error = "config key \"limits\" must be an object";
        return false;
    }
    Reader r(object, "limits.", error);
    // One billion still fits a 32-bit int, which is what Number stores into.
    constexpr int kMost = 1'000'000'000;
    return r.Number("accounts_per_address_hour", limits.accounts_per_address_hour, 1, kMost,
                    false) &&
           r.Number("free_login_failures", limits.free_login_failures, 1, kMost, false) &&
           r.Number("free_address_failures", limits.free_address_failures, 1, kMost, false) &&
           r.Number("wrong_codes_per_minute", limits.wrong_codes_per_minute, 1, kMost, false) &&
           r.Number("analyses_per_minute", limits.analyses_per_minute, 1, kMost, false);
}

bool ReadAnalysis(const json& object, AnalysisConfig& analysis, std::string& error) {
    if (!object.is_object()) {
        error = "config key \"analysis\" must be an object";
        return false;
    }
    Reader r(object, "analysis.", error);
    // Only cache_entries may be 0; the other numbers start at 1. The upper bound of search_nodes
    // stays below 2147483647, the largest 32-bit int.
    return r.Text("movement_table", analysis.movement_table, false) &&
           r.Number("search_nodes", analysis.search_nodes, 1, 2'000'000'000, false) &&
           r.Number("search_ms", analysis.search_ms, 1, 60'000, false) &&
           r.Number("cache_entries", analysis.cache_entries, 0, 10'000'000, false) &&
           r.Number("searches", analysis.searches, 1, 1024, false);
}

}  // namespace

std::optional<Config> ParseConfig(const std::string& text, std::string& error) {
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // check turns into an ordinary error.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "config is not a JSON object";
        return std::nullopt;
    }
    Config c;
    Reader r(root, "", error);
    const bool read =
        r.Text("listen", c.listen, true) && r.Number("port", c.port, 0, 65535, true) &&
        r.Text("port_file", c.port_file, false) && r.Text("tls_cert", c.tls_cert, true) &&
        r.Text("tls_key", c.tls_key, true) && r.Text("db", c.db, true) &&
        r.Text("public_url", c.public_url, false) && r.Text("api_key", c.api_key, true) &&
        r.Text("token_prefix", c.token_prefix, true) && r.Text("reset_path", c.reset_path, true) &&
        r.Text("reset_field", c.reset_field, true) &&
        r.Number("threads", c.threads, 0, 1024, false) &&
        r.Number("request_seconds", c.request_seconds, 1, 300, false);
    if (!read) return std::nullopt;
    // The shapes are part of the client's configuration as well; a typo would only show up as
    // refused requests later.
    if (!AllOf(c.api_key, 32, LowerHex)) {
        // Fail is called for its message alone; the result here is an optional, so its false
        // cannot be returned directly.
        r.Fail("api_key", "must be 32 lower-case hexadecimal characters");
        return std::nullopt;
    }
    if (!AllOf(c.token_prefix, 8, UpperOrDigit)) {
        r.Fail("token_prefix", "must be 8 capital letters or digits");
        return std::nullopt;
    }
    if (!AllOf(c.reset_path, 15, LowerHex)) {
        r.Fail("reset_path", "must be 15 lower-case hexadecimal characters");
        return std::nullopt;
    }
    if (!AllOf(c.reset_field, 17, LowerHex)) {
        r.Fail("reset_field", "must be 17 lower-case hexadecimal characters");
        return std::nullopt;
    }
    if (const auto it = root.find("broker"); it != root.end()) {
        // Filled on the side and moved in once it has passed, so c.broker is set only for a
        // complete section. Without the section it stays empty.
        BrokerConfig broker;
        if (!ReadBroker(*it, broker, error)) return std::nullopt;
        c.broker = std::move(broker);
    }
    if (const auto it = root.find("limits"); it != root.end()) {
        if (!ReadLimits(*it, c.limits, error)) return std::nullopt;
    }
    if (const auto it = root.find("analysis"); it != root.end()) {
        if (!ReadAnalysis(*it, c.analysis, error)) return std::nullopt;
    }
    return c;
}

std::optional<Config> LoadConfig(const std::string& path, std::string& error,
                                 std::string& warning) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read config file " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    struct stat st {};
    // Any permission bit for group or others is enough: mode 0640 warns, 0600 does not. The
    // warning does not stop the load, and a failing stat gives none.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        warning = "config file " + path +
                  " is open to other users; it holds secrets, make it readable by its owner only "
                  "(chmod 600)";
    }
    auto config = ParseConfig(text.str(), error);
    // ParseConfig knows only the text, so the path is put in front here.
    if (!config) error = path + ": " + error;
    return config;
}

}  // namespace server

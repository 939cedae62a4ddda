#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server {

struct BrokerConfig {
    std::string host;
    int port = 8883;
    std::string ca_file;
    std::string user;
    std::string password;
    // Players' own logins, through the broker's dynamic security plugin: the admin login and
    // the key their passwords are derived from (64 lower-case hexadecimal characters). All
    // three or none; none: players get no broker password.
    std::string admin_user;
    std::string admin_password;
    std::string player_key;
};

// What one player or one address may do; the defaults suit a public service. They are kept in
// the database, so they hold across instances.
struct Limits {
    int accounts_per_address_hour = 30;  // registrations and guest accounts, each
    int free_login_failures = 5;         // wrong passwords per account before sign-in waits
    int free_address_failures = 50;      // the same per address (players share them behind NAT)
    int wrong_codes_per_minute = 10;     // unknown private-game codes per player
    int analyses_per_minute = 120;       // positions one player has analysed, cached or not
};

// The analysis of positions from the solved game. Each answer's search stops after
// `search_nodes` nodes (the same answer on any machine) or `search_ms`, whichever comes first;
// an answer the clock cut short is not cached.
struct AnalysisConfig {
    std::string movement_table;  // the solved movement phase; empty: none, those stay unknown
    int search_nodes = 4'000'000;
    int search_ms = 2000;
    int cache_entries = 4096;  // answers kept, the least recently asked going first
    int searches = 2;          // searches at once; a request beyond them is refused as busy
};

// The service's settings, read from a JSON file that only its owner may read.
struct Config {
    std::string listen;
    int port = 0;  // 0: any free port
    std::string port_file;
    std::string tls_cert;
    std::string tls_key;
    std::string db;
    std::string public_url;  // empty: "https://" + listen + ":" + the bound port
    std::string api_key;
    std::string token_prefix;
    std::string reset_path;
    std::string reset_field;
    std::optional<BrokerConfig> broker;
    int threads = 0;           // request threads; 0: kDefaultThreads
    int request_seconds = 10;  // the longest a client may take to send one request
    Limits limits;
    AnalysisConfig analysis;
};

// Reads and checks the file. On failure answers nothing and sets `error` to one line that names
// the file and the key at fault, never a value. `warning` is set when the file can be read by
// anyone but its owner.
std::optional<Config> LoadConfig(const std::string& path, std::string& error, std::string& warning);

// The same checks on a JSON text; used by LoadConfig.
std::optional<Config> ParseConfig(const std::string& text, std::string& error);

}  // namespace server

#pragma once

// What run_with_broker.sh hands the broker tests: the services' folder in environment
// variables, and the JSON files tools/services.sh wrote there.

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace testing_support {

// The variable's value; empty when it is not set.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The file's JSON; a discarded value when it is missing or not JSON.
inline nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace testing_support

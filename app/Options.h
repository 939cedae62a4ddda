#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::optional<std::string> dataDir;
    std::optional<std::string> assetsDir;
    std::optional<std::string> configFile;
    std::optional<uint64_t> seed;
    std::optional<std::string> scene;
    std::optional<std::string> script;  // "-" is standard input
    std::optional<int> perft;
    std::optional<std::string> analyse;     // "SPOTMAP SIDE INHAND"
    std::optional<std::string> screenshot;  // a .png file
    std::optional<std::string> game;        // two-digit game code: mode then type
    bool crashTest = false;  // die on purpose after the start-up, to prove crash reports
};

// Parses the command line (without the program name). On a bad command line returns nullopt
// and sets `error` to one line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

const char* UsageText();

}  // namespace app

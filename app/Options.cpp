/*
 * Turns the argument list into an Options value and holds the help text. One left-to-right pass
 * compares each argument with the known names; an option that needs a value takes the following
 * argument, and numbers and the picture file name are checked before they are stored. The first
 * bad argument ends the pass with an error line and no Options. Conflicts between options are
 * looked for after the pass, so their order on the command line does not matter.
 */
#include "app/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace app {

namespace {
// Succeeds only if the number spans the whole text: for "12x" from_chars stops at the x, so the
// end check fails although `out` already holds 12. Signs and leading spaces are refused, and a
// value too big for 64 bits comes back as an error code.
bool ParseUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Needs a name before the extension: ".png" is too short and "out/.png" has a slash there, while
// "A.PNG" passes. The length check also keeps the index size - 5 in range.
bool EndsWithPng(const std::string& file) {
    if (file.size() <= 4) return false;
    std::string ext = file.substr(file.size() - 4);
    // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes, hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" && file[file.size() - 5] != '/';
}
}  // namespace

const char* UsageText() {
    return "usage: dormakel [options]\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "  --data-dir DIR       keep settings in DIR (default $XDG_DATA_HOME/dormakel)\n"
           "  --assets DIR         read pictures and sounds from DIR\n"
           "  --config FILE        read the build configuration from FILE\n"
           "  --seed N             seed the random source (a seeded headless run repeats)\n"
           "  --scene NAME         start on the scene NAME\n"
           "  --headless           run without a window, driven by a script\n"
           "  --script FILE|-      the driver script (- for standard input); implies --headless\n"
           "  --game CODE          start a match by its game code (60 two players, 61 goats\n"
           "                       against the computer, 62 tigers against the computer)\n"
           "  --perft N            print move-sequence counts for depths 1..N and exit\n"
           "  --analyse \"SPOTMAP SIDE INHAND\"\n"
           "                       print the position's value and every move's as JSON and exit\n"
           "  --screenshot FILE    render the first frame of the scene to FILE (.png) and exit\n"
           "  --crash-test         crash on purpose once started; the report goes to crashes/\n"
           "                       in the data folder\n"
           "Without --headless or --script the game opens its window.\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves the loop's own `i` onto the value, so the loop goes on after it; `arg` still
        // refers to the option's name. An empty value counts as missing. A leading dash is
        // accepted, which lets "-" through for --script.
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = arg + " needs " + what;
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--crash-test") {
            options.crashTest = true;
        } else if (arg == "--data-dir") {
            if (!(options.dataDir = value("a directory"))) return std::nullopt;
        } else if (arg == "--assets") {
            if (!(options.assetsDir = value("a directory"))) return std::nullopt;
        } else if (arg == "--config") {
            if (!(options.configFile = value("a file"))) return std::nullopt;
        } else if (arg == "--scene") {
            if (!(options.scene = value("a scene name"))) return std::nullopt;
        } else if (arg == "--script") {
            if (!(options.script = value("a file or -"))) return std::nullopt;
            options.headless = true;
        } else if (arg == "--game") {
            if (!(options.game = value("a game code"))) return std::nullopt;
        } else if (arg == "--seed") {
            auto text = value("a number");
            if (!text) return std::nullopt;
            uint64_t seed = 0;
            // Zero is a valid seed, distinct from no seed because the field is optional.
            if (!ParseUnsigned(*text, seed)) {
                error = "--seed needs a non-negative whole number, not '" + *text + "'";
                return std::nullopt;
            }
            options.seed = seed;
        } else if (arg == "--analyse") {
            if (!(options.analyse = value("a position"))) return std::nullopt;
        } else if (arg == "--perft") {
            auto text = value("a depth");
            if (!text) return std::nullopt;
            uint64_t depth = 0;
            // The range is tested in 64 bits before the cast to int: 4294967297 cast first could
            // pass as 1.
            if (!ParseUnsigned(*text, depth) || depth < 1 || depth > 8) {
                error = "--perft needs a depth from 1 to 8, not '" + *text + "'";
                return std::nullopt;
            }
            options.perft = static_cast<int>(depth);
        } else if (arg == "--screenshot") {
            auto file = value("a .png file");
            if (!file) return std::nullopt;
            if (!EndsWithPng(*file)) {
                error = "--screenshot needs a file name ending in .png, not '" + *file + "'";
                return std::nullopt;
            }
            options.screenshot = *file;
        } else {
            // Names must match exactly, so "--seed=5" and stray words end here too.
            error = "unknown option '" + arg + "' (try --help)";
            return std::nullopt;
        }
    }
    // Tests the script, not `headless`, so --screenshot with a bare --headless is accepted.
    if (options.screenshot && options.script) {
        error = "--screenshot renders the first frame: it does not take --script";
        return std::nullopt;
    }
    // The screenshot run never passes crashTest on, so the flag would otherwise be silently
    // ignored.
    if (options.screenshot && options.crashTest) {
        error = "--screenshot renders the first frame: it does not take --crash-test";
        return std::nullopt;
    }
    return options;
}

}  // namespace app

/*
 * Runs Config::Load on real files in a temporary folder, then looks at a default-constructed
 * Config. The first test varies the kind and size of the file and goes through LoadBounded,
 * because opening a FIFO can block; the second varies the JSON and reads both the resulting field
 * and the captured log. An unusable file must give no config and an error text, while a bad value
 * in a usable file must give a config that keeps the default, plus one warning. Both are tables,
 * so a new case is usually a new row.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "TestRuntime.h"
#include "game/config/Config.h"

namespace {

using game::Config;
namespace fs = std::filesystem;

// Owns a uniquely named folder and deletes it with its contents on destruction. Copying is
// disabled because two owners would both remove the same folder.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "dormakel-config-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the mutable buffer of
        // `pattern`. On failure path_ stays empty, which the tests check before they write
        // anything.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failure instead of throwing, and an exception leaving
        // a destructor would end the program.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void Write(const fs::path& file, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the caller loads it. Binary mode keeps the byte count exact, which the size cases rely on.
    std::ofstream(file, std::ios::binary) << text;
}

// A JSON object padded with blanks to exactly `bytes`.
std::string ObjectOfSize(size_t bytes) {
    std::string text = R"({"broker_host":"b.example"})";
    // The blanks go right after the opening brace, where JSON allows them. The bare text is 27
    // bytes, so asking for 30 inserts 3; asking for fewer than 27 would wrap the unsigned
    // subtraction.
    text.insert(1, bytes - text.size(), ' ');
    return text;
}

// Load, bounded: a read that blocks on a FIFO is freed by opening its other end, and the case
// fails instead of hanging the suite.
std::optional<Config> LoadBounded(const fs::path& file, std::string& error) {
    // The launch policy must be explicit: a deferred task would never report ready in wait_for.
    // The path is copied in and the error is returned by value, so the worker shares no variable
    // with the caller.
    auto pending = std::async(std::launch::async, [file] {
        std::string e;
        std::optional<Config> c = Config::Load(file, e);
        return std::make_pair(std::move(c), std::move(e));
    });
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "Load(" << file << ") is still reading";
        // O_NONBLOCK keeps this open from hanging as well: with a reader waiting on the FIFO it
        // succeeds and lets that reader go on, without one it fails at once. Closing the
        // descriptor then gives the reader end of file.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    // get() waits without a limit, so the release of a stuck reader has to come before it.
    auto [config, e] = pending.get();
    error = e;
    return config;
}

struct FileCase {
    const char* what;
    // Creates what the case needs inside `dir` and returns the path to load, which may be a link,
    // the folder itself or a name that does not exist.
    std::function<fs::path(const fs::path& dir)> make;
    const char* error;  // part of the error; nullptr: the file is read
};

TEST(ConfigTest, OnlyARegularFileOfASaneSizeIsRead) {
    TempFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    // The cap is inclusive: kMaxFileBytes is read and one byte more is refused. The two link cases
    // show that the target decides, as a link to a regular file passes and a link to a device does
    // not.
    const FileCase cases[] = {
        {"a small object",
         [](const fs::path& d) {
             Write(d / "c.json", R"({"broker_host":"b.example"})");
             return d / "c.json";
         },
         nullptr},
        {"an object of exactly the cap",
         [](const fs::path& d) {
             Write(d / "c.json", ObjectOfSize(Config::kMaxFileBytes));
             return d / "c.json";
         },
         nullptr},
        {"one byte over the cap",
         [](const fs::path& d) {
             Write(d / "c.json", ObjectOfSize(Config::kMaxFileBytes + 1));
             return d / "c.json";
         },
         "is larger than 1 MiB"},
        {"a link to a regular file",
         [](const fs::path& d) {
             Write(d / "c.json", R"({"broker_host":"b.example"})");
             fs::create_symlink(d / "c.json", d / "link.json");
             return d / "link.json";
         },
         nullptr},
        {"a FIFO, which would wait for a writer",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
             return d / "fifo";
         },
         "is not a regular file"},
        {"a device, through a link",
         [](const fs::path& d) {
             fs::create_symlink("/dev/null", d / "null.json");
             return d / "null.json";
         },
         "is not a regular file"},
        {"a folder", [](const fs::path& d) { return d; }, "is not a regular file"},
        {"a missing file", [](const fs::path& d) { return d / "missing.json"; }, "cannot read"},
        {"a JSON array",
         [](const fs::path& d) {
             Write(d / "c.json", "[1, 2]");
             return d / "c.json";
         },
         "is not a JSON object"},
        {"not JSON",
         [](const fs::path& d) {
             Write(d / "c.json", "broker_port = 1883");
             return d / "c.json";
         },
         "is not a JSON object"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is made anew for each case and removed at the end of the pass, so no case
        // sees files left by the one before.
        const fs::path dir = tmp.path() / "case";
        fs::create_directory(dir);
        const fs::path file = c.make(dir);
        std::string error;
        const std::optional<Config> config = LoadBounded(file, error);
        if (c.error == nullptr) {
            ASSERT_TRUE(config) << error;
            // The accepted cases write this same host, so finding it proves that the content was
            // parsed, even behind a megabyte of padding.
            EXPECT_EQ(config->broker_host, "b.example");
        } else {
            EXPECT_FALSE(config);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(file.string()), std::string::npos) << "names the file: " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        }
        fs::remove_all(dir);
    }
}

struct KeyCase {
    const char* json;
    // Returns the field under test as text, so that ports and strings can share one comparison.
    std::function<std::string(const Config&)> field;
    std::string value;
    const char* warning;  // part of the one warning expected; nullptr: none
};

std::string Port(const Config& c) {
    return std::to_string(c.broker_port);
}

TEST(ConfigTest, ValuesOfTheWrongTypeOrRangeKeepTheirDefaults) {
    TempFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    const auto apiKey = [](const Config& c) { return c.api_key; };
    const auto tokenPrefix = [](const Config& c) { return c.token_prefix; };
    // The accepted ports include both ends of the range, 1 and 65535, and the refused ones their
    // neighbours 0 and 65536. An unknown key is ignored without a warning.
    const KeyCase cases[] = {
        {R"({"broker_port":1})", Port, "1", nullptr},
        {R"({"broker_port":65535})", Port, "65535", nullptr},
        {R"({"broker_port":8884})", Port, "8884", nullptr},
        {R"({"broker_port":0})", Port, "8883", "'broker_port' is 0, outside 1..65535"},
        {R"({"broker_port":65536})", Port, "8883", "'broker_port' is 65536, outside 1..65535"},
        {R"({"broker_port":-1883})", Port, "8883", "'broker_port' is -1883, outside"},
        // 2^32 + 1883 would pass as 1883 through a plain cast to int.
        {R"({"broker_port":4294969179})", Port, "8883", "'broker_port' is 4294969179, outside"},
        {R"({"broker_port":18446744073709551615})", Port, "8883", "outside 1..65535"},
        {R"({"broker_port":1883.5})", Port, "8883", "'broker_port' is not a whole number"},
        {R"({"broker_port":"1883"})", Port, "8883", "'broker_port' is not a whole number"},
        {R"({"broker_port":true})", Port, "8883", "'broker_port' is not a whole number"},
        {R"({"api_key":"0123456789abcdef0123456789abcdef"})", apiKey,
         "0123456789abcdef0123456789abcdef", nullptr},
        {R"({"api_key":918273645})", apiKey, "", "'api_key' has the wrong type"},
        {R"({"token_prefix":["pw-5u8w3q"]})", tokenPrefix, "", "'token_prefix' has the wrong type"},
        {R"({"ca_file":"/etc/dormakel/ca.pem"})", [](const Config& c) { return c.ca_file; },
         "/etc/dormakel/ca.pem", nullptr},
        {R"({"privacy_policy_url":"https://example.org/p","unknown":1})",
         [](const Config& c) { return c.privacy_policy_url; }, "https://example.org/p", nullptr},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.json);
        Write(tmp.path() / "c.json", c.json);
        // Made inside the loop and before Load, so the lines belong to this case alone.
        testing_support::LogCapture log;
        std::string error;
        const std::optional<Config> config = Config::Load(tmp.path() / "c.json", error);
        ASSERT_TRUE(config) << error;
        EXPECT_EQ(c.field(*config), c.value);
        const auto lines = log.lines();
        if (c.warning == nullptr) {
            // The message is evaluated only when the check fails, that is when there is a line, so
            // front() is not called on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front().second;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, engine::LogLevel::Warning);
        EXPECT_NE(lines[0].second.find(c.warning), std::string::npos) << lines[0].second;
        EXPECT_NE(lines[0].second.find("default"), std::string::npos) << lines[0].second;
        // These are the values given with the wrong type in the table. A warning may quote a port
        // number, but for these keys it must name the key without repeating the value.
        for (const char* secret : {"918273645", "pw-5u8w3q"}) {
            EXPECT_EQ(lines[0].second.find(secret), std::string::npos) << lines[0].second;
        }
    }
}

TEST(ConfigTest, NothingSecretIsBuiltIn) {
    // No file is loaded here, so these are the values that remain when a key is absent or refused.
    const Config defaults;
    EXPECT_TRUE(defaults.api_key.empty());
    EXPECT_TRUE(defaults.token_prefix.empty());
    EXPECT_TRUE(defaults.forgot_password_path.empty());
    EXPECT_TRUE(defaults.ca_file.empty()) << "the system's certificates by default";
    EXPECT_EQ(defaults.broker_port, 8883);
}

}  // namespace

#include "game/config/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/Log.h"

namespace game {

namespace {
Config& Current() {
    static Config config;
    return config;
}

std::string Quoted(const std::filesystem::path& file) {
    return "'" + file.string() + "'";
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The whole file, or nothing with `error` set. The kind and size are checked on the opened
// descriptor before anything is read: a FIFO is opened without waiting for a writer, and
// /dev/zero or a file still growing cannot make the read go past the cap.
std::optional<std::string> ReadBounded(const std::filesystem::path& file, std::string& error) {
    const Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = "cannot read " + Quoted(file) + ": " + std::generic_category().message(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "cannot read " + Quoted(file) + ": " + std::generic_category().message(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = Quoted(file) + " is not a regular file";
        return std::nullopt;
    }
    const std::string too_large = Quoted(file) + " is larger than " +
                                  std::to_string(Config::kMaxFileBytes / (1024 * 1024)) + " MiB";
    if (static_cast<std::uintmax_t>(st.st_size) > Config::kMaxFileBytes) {
        error = too_large;
        return std::nullopt;
    }
    std::string text;
    char buffer[16 * 1024];
    // One byte past the cap is enough to know the file grew beyond it.
    while (text.size() <= Config::kMaxFileBytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + Quoted(file) + ": " + std::generic_category().message(errno);
            return std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    error = too_large;
    return std::nullopt;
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

// A whole number within [min, max]. No numeric key is secret, so the warning may show the value.
void ReadNumber(const nlohmann::json& j, const char* key, int& out, int min, int max) {
    auto it = j.find(key);
    if (it == j.end()) return;
    const std::string name = std::string("configuration key '") + key + "'";
    const std::string kept = "; its default " + std::to_string(out) + " is kept";
    if (!it->is_number_integer()) {
        engine::Log::Warning(name + " is not a whole number" + kept);
        return;
    }
    // A value past int64 is stored unsigned; it is out of range either way.
    const bool fits = it->is_number_unsigned()
                          ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                          : it->get<std::int64_t>() <= max;
    if (!fits || it->get<std::int64_t>() < min) {
        engine::Log::Warning(name + " is " + it->dump() + ", outside " + std::to_string(min) +
                             ".." + std::to_string(max) + kept);
        return;
    }
    out = static_cast<int>(it->get<std::int64_t>());
}
}  // namespace

const Config& Config::Get() {
    return Current();
}

void Config::Set(Config config) {
    Current() = std::move(config);
}

std::optional<Config> Config::Load(const std::filesystem::path& file, std::string& error) {
    const std::optional<std::string> text = ReadBounded(file, error);
    if (!text) return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) {
        error = Quoted(file) + " is not a JSON object";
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
    ReadNumber(j, "broker_port", c.broker_port, 1, 65535);
    Read(j, "ad_banner_id", c.ad_banner_id);
    Read(j, "ad_interstitial_id", c.ad_interstitial_id);
    Read(j, "ad_rewarded_id", c.ad_rewarded_id);
    Read(j, "ad_banner_id_ios", c.ad_banner_id_ios);
    Read(j, "ad_interstitial_id_ios", c.ad_interstitial_id_ios);
    Read(j, "ad_rewarded_id_ios", c.ad_rewarded_id_ios);
    Read(j, "consent_required", c.consent_required);
    Read(j, "ads_fail_to_load", c.ads_fail_to_load);
    Read(j, "privacy_policy_url", c.privacy_policy_url);
    Read(j, "backend_privacy_policy_url", c.backend_privacy_policy_url);
    return c;
}

}  // namespace game

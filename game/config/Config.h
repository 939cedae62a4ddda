#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace game {

// Configuration values of the build that are not user settings. They come from a JSON file
// (given by --config, or dormakel.json next to the executable); keys left out keep the
// defaults below. Secrets (API key, broker password) have no default: without a file they are
// empty and the features that need them report that they are not configured.
struct Config {
    std::string base_url = "https://api.dormakel.example";
    std::string api_key;
    std::string token_prefix;
    std::string forgot_password_path;
    std::string forgot_password_field;
    // Certificates (PEM) to trust for the backend instead of the system store; empty: the
    // system store. Verification is never switched off.
    std::string ca_file;
    std::string broker_host = "broker.dormakel.example";
    int broker_port = 8883;
    // Ad units of the house-ad network, in its form (publisher, a slash, a ten-digit unit), so
    // that a fresh start shows its banner and plays its videos.
    std::string ad_banner_id = "dk-house/1000000001";
    std::string ad_interstitial_id = "dk-house/1000000002";
    std::string ad_rewarded_id = "dk-house/1000000003";
    // The iOS ad units, carried for a build on that platform; every request uses the ones above.
    std::string ad_banner_id_ios = "dk-house/2000000001";
    std::string ad_interstitial_id_ios = "dk-house/2000000002";
    std::string ad_rewarded_id_ios = "dk-house/2000000003";
    // Whether the player is asked for consent before any ad is requested.
    bool consent_required = true;
    // Every ad load answers "no fill": the screens as they are without ads.
    bool ads_fail_to_load = false;
    std::string privacy_policy_url = "https://dormakel.example/privacy";
    std::string backend_privacy_policy_url = "https://api.dormakel.example/privacy-policy";

    // The values in force for this run.
    static const Config& Get();
    static void Set(Config config);

    // Largest configuration file read; anything bigger is refused unread.
    static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

    // Reads a file over the defaults. Nothing, with `error` set to one line, when the file
    // cannot be read, is not a regular file (a FIFO would block, a device never end), is larger
    // than kMaxFileBytes or is not a JSON object. A key of the wrong type or a number out of its
    // range is a warning naming the key and keeps its default.
    static std::optional<Config> Load(const std::filesystem::path& file, std::string& error);
};

}  // namespace game

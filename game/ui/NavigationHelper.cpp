/*
 * Maps button presses to scene loads and to the privacy page. A game code also sets the global
 * game type and mode before its match scene is loaded.
 */
#include "game/ui/NavigationHelper.h"

#include <charconv>
#include <cstdint>

#include "engine/core/Log.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "game/config/Config.h"
#include "game/rules/Dormakel.h"
#include "game/ui/AudioManager.h"

namespace game {

std::optional<std::string> NavigationHelper::ApplyGameCode(std::string_view game) {
    int16_t n = 0;
    const auto [ptr, ec] = std::from_chars(game.data(), game.data() + game.size(), n);
    // The end pointer check rejects "65x", which from_chars alone would read as 65; a number such
    // as 40000 fails through ec because it overflows 16 bits.
    if (game.empty() || ec != std::errc() || ptr != game.data() + game.size()) {
        engine::Log::Warning("'" + std::string(game) + "' is not a game code");
        return std::nullopt;
    }
    // The last digit is the type and the rest the mode: "65" gives type 5 and mode 6.
    Dormakel::gameType = n % 10;
    Dormakel::gameMode = n / 10;
    if (n >= 60 && n <= 69) return std::string("OfflineGameScene");
    if (n >= 70 && n <= 89) return std::string("OnlineGameScene");
    return std::nullopt;
}

void NavigationHelper::LoadScene(const std::string& sceneName) {
    runtime().LoadScene(sceneName);
}

void NavigationHelper::LoadGame(const std::string& game) {
    AudioManager::Play("Click");
    if (std::optional<std::string> scene = ApplyGameCode(game)) runtime().LoadScene(*scene);
}

void NavigationHelper::OpenPrivacyPolicy() {
    runtime().platform().OpenURL(Config::Get().privacy_policy_url);
}

}  // namespace game

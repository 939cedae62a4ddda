#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/scene/Component.h"

namespace engine {
class GameObject;
}

namespace game {

// Buttons that load a screen by name or start a game by its two-digit game code.
class NavigationHelper : public engine::Component {
    DK_COMPONENT(NavigationHelper)
  public:
    engine::GameObject* LoginPanel = nullptr;
    engine::GameObject* RegisterPanel = nullptr;

    void LoadScene(const std::string& sceneName);
    void LoadGame(const std::string& game);
    void OpenPrivacyPolicy();

    // Reads a game code (mode then type), sets Dormakel::gameType and gameMode, and answers the
    // match screen to load: nothing for a number outside 60..89 (the fields are set all the
    // same) or for text that is not a 16-bit number (nothing is set).
    static std::optional<std::string> ApplyGameCode(std::string_view game);
};

}  // namespace game

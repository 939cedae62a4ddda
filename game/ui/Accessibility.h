#pragma once

#include <string>

namespace engine {
class Runtime;
class SceneTree;
class SettingsStore;
}  // namespace engine

namespace game {

// The player's accessibility choices, kept in the settings store next to the themes: a piece and
// marker set that colour-blind players tell apart by shape, pattern and lightness, and larger
// text. Each is an integer, 1 for on; anything else stored there reads as off.
struct Accessibility {
    static constexpr const char* kColorBlindKey = "ColorBlindSet";
    static constexpr const char* kLargeTextKey = "LargeText";
    // How much larger texts are drawn where their boxes have room.
    static constexpr float kLargeTextScale = 1.25f;

    bool colorBlindSet = false;
    bool largeText = false;

    // The stored choices; a value other than 0 or 1 is logged and read as off.
    static Accessibility Load(const engine::SettingsStore& settings);
    void Store(engine::SettingsStore& settings) const;
    // Makes the stored text size that of every screen from the next one built, and of the
    // screen shown now.
    static void ApplyTextSize(engine::SceneTree& tree, const engine::SettingsStore& settings);
    // Reads the choices again before each screen is built.
    static void ApplyBeforeEachScene(engine::Runtime& runtime);
};

// The pictures that show the pieces and the markers on a board: those of the chosen themes, or
// the colour-blind set, which replaces every theme's pieces while it is on.
struct PieceArt {
    std::string tiger, tigerTrapped, goat;
    std::string selection, lastMoveFrom, lastMoveTo;

    static PieceArt For(const engine::SettingsStore& settings);
};

}  // namespace game

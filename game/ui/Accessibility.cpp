/*
 * Turns stored settings into the text scale of the scene tree and the picture names for a board.
 * Both go through Accessibility::Load, so they read the switches by the same rule.
 */
#include "game/ui/Accessibility.h"

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneTree.h"
#include "engine/store/SettingsStore.h"

namespace game {

namespace {

bool StoredSwitch(const engine::SettingsStore& settings, const char* key) {
    const int value = settings.GetInt(key, 0);
    if (value == 0 || value == 1) return value == 1;
    engine::Log::Warning(std::string("Accessibility: stored ") + key + " " + std::to_string(value) +
                         " is neither 0 nor 1; it is off");
    return false;
}

}  // namespace

Accessibility Accessibility::Load(const engine::SettingsStore& settings) {
    Accessibility a;
    a.colorBlindSet = StoredSwitch(settings, kColorBlindKey);
    a.largeText = StoredSwitch(settings, kLargeTextKey);
    return a;
}

void Accessibility::Store(engine::SettingsStore& settings) const {
    settings.SetInt(kColorBlindKey, colorBlindSet ? 1 : 0);
    settings.SetInt(kLargeTextKey, largeText ? 1 : 0);
}

// Sets 1.0 explicitly when the switch is off, which undoes an earlier enlargement.
void Accessibility::ApplyTextSize(engine::SceneTree& tree, const engine::SettingsStore& settings) {
    tree.SetTextScale(Load(settings).largeText ? kLargeTextScale : 1.0f);
}

// Applies the size once at the call, then again through the hook, so a changed setting is picked
// up without registering anew. The hook holds `runtime` by reference.
void Accessibility::ApplyBeforeEachScene(engine::Runtime& runtime) {
    ApplyTextSize(runtime, runtime.settings());
    runtime.AddSceneBuildHook(
        [&runtime](engine::SceneTree&) { ApplyTextSize(runtime, runtime.settings()); });
}

PieceArt PieceArt::For(const engine::SettingsStore& settings) {
    if (Accessibility::Load(settings).colorBlindSet) {
        return {"themes/cb_tiger", "themes/cb_tiger_trapped", "themes/cb_goat",
                "ui/cb_selection", "ui/cb_last_move_from",    "ui/cb_last_move_to"};
    }
    // A theme name doubles as the base of the trapped picture: "tiger_img_0" gives
    // "themes/tiger_img_0" and "themes/tiger_img_0_trapped", so each tiger theme needs both.
    const std::string tiger = "themes/" + settings.GetString("TigerBg", "tiger_img_0");
    return {tiger,
            tiger + "_trapped",
            "themes/" + settings.GetString("GoatBg", "goat_img_0"),
            "ui/selection_ring",
            "ui/last_move_from",
            "ui/last_move_to"};
}

}  // namespace game

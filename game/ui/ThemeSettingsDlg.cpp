/*
 * Turns stored theme codes into carousel positions and back, and keeps previews, settings and
 * members in step. Open reads the codes and flags from the settings store, shows them, and only
 * then listens to the toggles. After that an arrow method moves its index with Next or Prev,
 * builds the code and hands it to a setter, which goes through Apply. The toggle handlers store
 * both accessibility flags before redrawing, because the piece pictures are looked up from the
 * settings and not from the members.
 */
#include "game/ui/ThemeSettingsDlg.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Toggle.h"
#include "game/ui/Accessibility.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {

// Ties a settings key to the prefix of its codes. kBoard with index 3 is stored as "board_bg_3"
// under "BoardBg" and shown as the picture "themes/board_bg_3".
struct Item {
    const char* key;
    const char* prefix;
};
constexpr Item kBoard{"BoardBg", "board_bg_"};
constexpr Item kTiger{"TigerBg", "tiger_img_"};
constexpr Item kGoat{"GoatBg", "goat_img_"};

std::string Code(const Item& item, int index) {
    return item.prefix + std::to_string(index);
}

// The index of the stored code: its last character. A code that is not the item's prefix and one
// digit up to `highest` (an old or damaged setting) falls back to the default, index 0, so no
// picture that does not exist is asked for.
int StoredIndex(const engine::SettingsStore& settings, const Item& item, int highest) {
    const std::string code = settings.GetString(item.key, Code(item, 0));
    const std::string prefix = item.prefix;
    const bool wellFormed =
        code.size() == prefix.size() + 1 && code.compare(0, prefix.size(), prefix) == 0;
    // With `highest` 7, "board_bg_7" gives 7, "board_bg_8" falls back, and so does "board_bg_x",
    // whose 'x' - '0' is 72. Just one digit is read, so a highest index above 9 would need a
    // change here: "board_bg_10" already fails the length test.
    const int index = wellFormed ? code.back() - '0' : -1;
    if (index >= 0 && index <= highest) return index;
    engine::Log::Warning(std::string("ThemeSettingsDlg: stored ") + item.key + " '" + code +
                         "' names no theme; using " + Code(item, 0));
    return 0;
}

void Apply(engine::Runtime& runtime, engine::Image* preview, const Item& item,
           const std::string& code) {
    AudioManager::Play("Click");
    if (preview) preview->SetSprite("themes/" + code);
    runtime.settings().SetString(item.key, code);
}

// `highest` is itself a valid index and not a count: with 7 the carousel has eight places, and
// Next(7, 7) wraps to 0 as Prev(0, 7) wraps to 7.
int Next(int index, int highest) {
    return index == highest ? 0 : index + 1;
}

int Prev(int index, int highest) {
    return index == 0 ? highest : index - 1;
}

}  // namespace

void ThemeSettingsDlg::Init(engine::GameObject* canvas) {
    Attach(canvas);
    if (BtnCloseThemeSettings) {
        BtnCloseThemeSettings->onClick.AddListener([this] { CloseThemeSettings(); });
    }
}

void ThemeSettingsDlg::ColorBlindChanged(bool on) {
    AudioManager::Play("Click");
    colorBlindSet = on;
    // Stored before the previews are redrawn, since PieceArt::For is given the settings and not
    // the flag. Both flags are written together, so the current largeText has to go along.
    Accessibility{colorBlindSet, largeText}.Store(runtime().settings());
    ShowPiecePreviews();
}

void ThemeSettingsDlg::LargeTextChanged(bool on) {
    AudioManager::Play("Click");
    largeText = on;
    Accessibility{colorBlindSet, largeText}.Store(runtime().settings());
    // Works from the settings, so it has to follow Store.
    Accessibility::ApplyTextSize(runtime(), runtime().settings());
}

void ThemeSettingsDlg::ShowPiecePreviews() {
    const PieceArt art = PieceArt::For(runtime().settings());
    if (TigerImg) TigerImg->SetSprite(art.tiger);
    if (GoatImg) GoatImg->SetSprite(art.goat);
    // The piece carousels rest while the set replaces their pictures, and look it.
    for (engine::Button* arrow : pieceArrows) {
        if (!arrow) continue;
        arrow->interactable = !colorBlindSet;
        arrow->gameObject().alpha = colorBlindSet ? 0.4f : 1.0f;
    }
}

void ThemeSettingsDlg::Open() {
    const engine::SettingsStore& settings = runtime().settings();
    CurrentBoard = StoredIndex(settings, kBoard, TOTAL_BOARDS);
    CurrentTiger = StoredIndex(settings, kTiger, TOTAL_TIGERS);
    CurrentGoat = StoredIndex(settings, kGoat, TOTAL_GOATS);
    // The setters store as well as show, so a fallback chosen by StoredIndex replaces the damaged
    // code in the settings.
    SetBoard(Code(kBoard, CurrentBoard));
    SetTiger(Code(kTiger, CurrentTiger));
    SetGoat(Code(kGoat, CurrentGoat));
    const Accessibility stored = Accessibility::Load(settings);
    colorBlindSet = stored.colorBlindSet;
    largeText = stored.largeText;
    // Needed after the flags are loaded: the setters above have just put theme pictures into the
    // piece previews and still went by the earlier colorBlindSet.
    ShowPiecePreviews();
    // Set before the handlers are added, so that showing the stored choices stores nothing.
    if (ToggleColorBlind) {
        ToggleColorBlind->SetIsOnWithoutNotify(colorBlindSet);
        ToggleColorBlind->onValueChanged.AddListener([this](bool on) { ColorBlindChanged(on); });
    }
    if (ToggleLargeText) {
        ToggleLargeText->SetIsOnWithoutNotify(largeText);
        ToggleLargeText->onValueChanged.AddListener([this](bool on) { LargeTextChanged(on); });
    }
}

void ThemeSettingsDlg::SetBoard(const std::string& code) {
    Apply(runtime(), BoardImg, kBoard, code);
}

void ThemeSettingsDlg::SetTiger(const std::string& code) {
    Apply(runtime(), TigerImg, kTiger, code);
    // Apply has just put the theme picture into the preview; while the colour-blind set is on,
    // this puts the set's picture back. The chosen code stays stored meanwhile.
    if (colorBlindSet) ShowPiecePreviews();
}

void ThemeSettingsDlg::SetGoat(const std::string& code) {
    Apply(runtime(), GoatImg, kGoat, code);
    if (colorBlindSet) ShowPiecePreviews();
}

void ThemeSettingsDlg::ShowNextBoard() {
    CurrentBoard = Next(CurrentBoard, TOTAL_BOARDS);
    SetBoard(Code(kBoard, CurrentBoard));
}

void ThemeSettingsDlg::ShowPrevBoard() {
    CurrentBoard = Prev(CurrentBoard, TOTAL_BOARDS);
    SetBoard(Code(kBoard, CurrentBoard));
}

void ThemeSettingsDlg::ShowNextTiger() {
    CurrentTiger = Next(CurrentTiger, TOTAL_TIGERS);
    SetTiger(Code(kTiger, CurrentTiger));
}

void ThemeSettingsDlg::ShowPrevTiger() {
    CurrentTiger = Prev(CurrentTiger, TOTAL_TIGERS);
    SetTiger(Code(kTiger, CurrentTiger));
}

void ThemeSettingsDlg::ShowNextGoat() {
    CurrentGoat = Next(CurrentGoat, TOTAL_GOATS);
    SetGoat(Code(kGoat, CurrentGoat));
}

void ThemeSettingsDlg::ShowPrevGoat() {
    CurrentGoat = Prev(CurrentGoat, TOTAL_GOATS);
    SetGoat(Code(kGoat, CurrentGoat));
}

void ThemeSettingsDlg::CloseThemeSettings() {
    // A second press while the dialog is closing neither clicks nor closes again.
    if (isClosing()) return;
    AudioManager::Play("Click");
    Close();
}

nlohmann::json ThemeSettingsDlg::Inspect() const {
    return {{"CurrentBoard", CurrentBoard},      {"CurrentTiger", CurrentTiger},
            {"CurrentGoat", CurrentGoat},        {"TOTAL_BOARDS", TOTAL_BOARDS},
            {"TOTAL_TIGERS", TOTAL_TIGERS},      {"TOTAL_GOATS", TOTAL_GOATS},
            {"ColorBlindSet", colorBlindSet},    {"LargeText", largeText},
            {"textScale", runtime().textScale()}};
}

}  // namespace game

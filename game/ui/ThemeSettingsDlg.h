#pragma once

#include <string>
#include <vector>

#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Image;
class Toggle;
}  // namespace engine

namespace game {

// The looks of the board, the tigers and the goats: three carousels whose every step is shown
// in its preview and stored at once under "BoardBg", "TigerBg" or "GoatBg"; there is no confirm.
// Below them, the accessibility choices, each stored as it is switched: the colour-blind piece
// set (which the piece previews then show, their carousels resting) and larger text.
class ThemeSettingsDlg : public PopupDialog {
    DK_COMPONENT(ThemeSettingsDlg)
  public:
    engine::GameObject* PnlThemeSettings = nullptr;
    engine::Button* BtnCloseThemeSettings = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::Image* BoardImg = nullptr;
    engine::Image* TigerImg = nullptr;
    engine::Image* GoatImg = nullptr;
    engine::Toggle* ToggleColorBlind = nullptr;
    engine::Toggle* ToggleLargeText = nullptr;
    // The arrows of the tiger and goat carousels.
    std::vector<engine::Button*> pieceArrows;

    void Init(engine::GameObject* canvas);

    void ShowNextBoard();
    void ShowPrevBoard();
    void ShowNextTiger();
    void ShowPrevTiger();
    void ShowNextGoat();
    void ShowPrevGoat();

    // Applying a code: "Click", the picture "themes/" + code in the preview, the code stored.
    void SetBoard(const std::string& code);
    void SetTiger(const std::string& code);
    void SetGoat(const std::string& code);

    nlohmann::json Inspect() const override;

  protected:
    engine::GameObject* Body() const override { return PnlThemeSettings; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return BtnCloseThemeSettings; }
    void Open() override;

  private:
    void CloseThemeSettings();
    void ColorBlindChanged(bool on);
    void LargeTextChanged(bool on);
    // The piece previews: the chosen themes, or the colour-blind set while it is on.
    void ShowPiecePreviews();

    int CurrentBoard = 0;
    int CurrentTiger = 0;
    int CurrentGoat = 0;
    int TOTAL_BOARDS = 7;
    int TOTAL_TIGERS = 2;
    int TOTAL_GOATS = 2;
    bool colorBlindSet = false;
    bool largeText = false;
};

}  // namespace game

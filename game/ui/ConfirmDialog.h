#pragma once

#include <functional>
#include <string>

#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Runtime;
class Text;
}  // namespace engine

namespace game {

// A yes-or-no question over a screen: OK runs the opener's action once the dialog has closed,
// Cancel just closes it.
class ConfirmDialog : public PopupDialog {
    DK_COMPONENT(ConfirmDialog)
  public:
    static constexpr float kAltRowGap = 30.0f;

    engine::Text* DlgTitle = nullptr;
    engine::Text* DlgMessage = nullptr;
    engine::Button* BtnCancel = nullptr;
    engine::Button* BtnOk = nullptr;  // its label is the text among its children
    // A third way out, hidden unless the opener offers one.
    engine::Button* BtnAlt = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::GameObject* PnlDialog = nullptr;

    void Init(engine::GameObject* canvas, std::string title, std::string message,
              std::string btnTxt, std::function<void()> BtnPressedAction);
    // The opening protocol in one: the template "ConfirmDialog" made over `canvas` and
    // initialised. nullptr (logged by the resources) when it cannot be made.
    static ConfirmDialog* Open(engine::Runtime& runtime, engine::GameObject* canvas,
                               std::string title, std::string message, std::string btnTxt,
                               std::function<void()> BtnPressedAction);

    // Offers a third answer beside OK and Cancel, run once the dialog has closed; made before
    // the dialog opens, right after Init.
    void OfferAlternative(std::string btnTxt, std::function<void()> action);

    void OnBtnOkPressed();
    void OnBtnCancelPressed();
    void OnBtnAltPressed();

    nlohmann::json Inspect() const override;

  protected:
    engine::GameObject* Body() const override { return PnlDialog; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return BtnCancel; }
    void Open() override;

  private:
    void CloseWith(std::function<void()> action);

    std::function<void()> OnConfirmOk;
    std::function<void()> OnAlternative;
    std::string StrAlternativeBtnTxt;
    std::string StrTitle;
    std::string StrMessage;
    std::string StrPositiveBtnTxt;
};

}  // namespace game

#pragma once

#include <functional>
#include <string>

#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Text;
}  // namespace engine

namespace game {

// A yes-or-no question over a screen: OK runs the opener's action once the dialog has closed,
// Cancel just closes it.
class ConfirmDialog : public PopupDialog {
    DK_COMPONENT(ConfirmDialog)
  public:
    engine::Text* DlgTitle = nullptr;
    engine::Text* DlgMessage = nullptr;
    engine::Button* BtnCancel = nullptr;
    engine::Button* BtnOk = nullptr;  // its label is the text among its children
    engine::Animator* DimPanelAnimator = nullptr;
    engine::GameObject* PnlDialog = nullptr;

    void Init(engine::GameObject* canvas, std::string title, std::string message,
              std::string btnTxt, std::function<void()> BtnPressedAction);

    void OnBtnOkPressed();
    void OnBtnCancelPressed();

    nlohmann::json Inspect() const override;

  protected:
    engine::GameObject* Body() const override { return PnlDialog; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    void Open() override;

  private:
    void CloseWith(bool ok);

    std::function<void()> OnConfirmOk;
    std::string StrTitle;
    std::string StrMessage;
    std::string StrPositiveBtnTxt;
};

}  // namespace game

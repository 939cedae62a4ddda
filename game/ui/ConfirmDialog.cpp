/*
 * Fills a confirmation dialog with its texts and reports the answer. Init stores the texts and the
 * action and binds the buttons, Open copies the texts into the widgets, and both buttons end in
 * CloseWith. The base class does the attaching and closing.
 */
#include "game/ui/ConfirmDialog.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

void ConfirmDialog::Init(engine::GameObject* canvas, std::string title, std::string message,
                         std::string btnTxt, std::function<void()> BtnPressedAction) {
    // Open reads these fields, so they are stored before Attach hands over to the base class.
    OnConfirmOk = std::move(BtnPressedAction);
    StrTitle = std::move(title);
    StrMessage = std::move(message);
    StrPositiveBtnTxt = std::move(btnTxt);
    Attach(canvas);
    if (BtnOk) BtnOk->onClick.AddListener([this] { OnBtnOkPressed(); });
    if (BtnCancel) BtnCancel->onClick.AddListener([this] { OnBtnCancelPressed(); });
}

void ConfirmDialog::Open() {
    if (DlgTitle) DlgTitle->text = StrTitle;
    if (DlgMessage) DlgMessage->text = StrMessage;
    if (BtnOk) {
        // The caption goes to a text found among the button's children; without one the button
        // keeps its look.
        if (auto* label = BtnOk->gameObject().GetComponentInChildren<engine::Text>()) {
            label->text = StrPositiveBtnTxt;
        }
    }
}

void ConfirmDialog::OnBtnOkPressed() {
    CloseWith(true);
}

void ConfirmDialog::OnBtnCancelPressed() {
    CloseWith(false);
}

void ConfirmDialog::CloseWith(bool ok) {
    if (isClosing()) return;  // the answer is already given
    AudioManager::Play("Click");
    // Cancel passes an empty function, so closing runs nothing afterwards. For OK the action is
    // copied, and the member keeps its own.
    Close(ok ? OnConfirmOk : nullptr);
    AudioManager::Play("Click");
}

nlohmann::json ConfirmDialog::Inspect() const {
    return {{"StrTitle", StrTitle},
            {"StrMessage", StrMessage},
            {"StrPositiveBtnTxt", StrPositiveBtnTxt},
            {"closing", isClosing()}};
}

}  // namespace game

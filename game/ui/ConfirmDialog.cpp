/*
 * Turns a question with up to three answers into one close of the dialog that carries the chosen
 * action. The static Open makes the object and calls Init at once, which keeps the texts and wires
 * the buttons. The texts reach the labels later, when the base class's Start calls the other Open.
 * Each button handler goes through CloseWith, and PopupDialog runs the action it was given after
 * the close delay.
 */
#include "game/ui/ConfirmDialog.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/ui/AudioManager.h"

namespace game {

void ConfirmDialog::Init(engine::GameObject* canvas, std::string title, std::string message,
                         std::string btnTxt, std::function<void()> BtnPressedAction) {
    OnConfirmOk = std::move(BtnPressedAction);
    StrTitle = std::move(title);
    StrMessage = std::move(message);
    StrPositiveBtnTxt = std::move(btnTxt);
    Attach(canvas);
    if (BtnOk) BtnOk->onClick.AddListener([this] { OnBtnOkPressed(); });
    if (BtnCancel) BtnCancel->onClick.AddListener([this] { OnBtnCancelPressed(); });
    if (BtnAlt) {
        BtnAlt->onClick.AddListener([this] { OnBtnAltPressed(); });
        // The listener is already in place, so offering the answer later only has to store its
        // action and show the button; the handler reads OnAlternative when pressed.
        BtnAlt->gameObject().SetActive(false);
    }
}

ConfirmDialog* ConfirmDialog::Open(engine::Runtime& runtime, engine::GameObject* canvas,
                                   std::string title, std::string message, std::string btnTxt,
                                   std::function<void()> BtnPressedAction) {
    engine::GameObject* dialog = runtime.resources().Instantiate(runtime, "ConfirmDialog", canvas);
    auto* confirm = dialog ? dialog->GetComponent<ConfirmDialog>() : nullptr;
    if (confirm) {
        confirm->Init(canvas, std::move(title), std::move(message), std::move(btnTxt),
                      std::move(BtnPressedAction));
    }
    return confirm;
}

// Each call adds the row height to the body again, so it suits one call per dialog: a button 80
// high adds 80 + 30 = 110.
void ConfirmDialog::OfferAlternative(std::string btnTxt, std::function<void()> action) {
    StrAlternativeBtnTxt = std::move(btnTxt);
    OnAlternative = std::move(action);
    if (!BtnAlt) return;
    BtnAlt->gameObject().SetActive(true);
    if (auto* label = BtnAlt->gameObject().GetComponentInChildren<engine::Text>()) {
        // Written here because Open fills only the title, the message and the OK label.
        label->text = StrAlternativeBtnTxt;
    }
    // The body grows by the row the third button takes; the other two keep their place at its
    // foot, and the message its place at its head.
    if (PnlDialog) PnlDialog->rect.sizeDelta.y += BtnAlt->gameObject().Size().y + kAltRowGap;
}

void ConfirmDialog::Open() {
    if (DlgTitle) DlgTitle->text = StrTitle;
    if (DlgMessage) DlgMessage->text = StrMessage;
    if (BtnOk) {
        if (auto* label = BtnOk->gameObject().GetComponentInChildren<engine::Text>()) {
            label->text = StrPositiveBtnTxt;
        }
    }
}

void ConfirmDialog::OnBtnOkPressed() {
    CloseWith(OnConfirmOk);
}

void ConfirmDialog::OnBtnCancelPressed() {
    // An empty action still closes the dialog; the close routine skips the call.
    CloseWith(nullptr);
}

void ConfirmDialog::OnBtnAltPressed() {
    CloseWith(OnAlternative);
}

void ConfirmDialog::CloseWith(std::function<void()> action) {
    if (isClosing()) return;  // the answer is already given
    AudioManager::Play("Click");
    Close(std::move(action));
    AudioManager::Play("Click");
}

nlohmann::json ConfirmDialog::Inspect() const {
    return {{"StrTitle", StrTitle},
            {"StrMessage", StrMessage},
            {"StrPositiveBtnTxt", StrPositiveBtnTxt},
            {"StrAlternativeBtnTxt", StrAlternativeBtnTxt},
            {"closing", isClosing()}};
}

}  // namespace game

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/backend/Responses.h"
#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class InputField;
class Text;
class Toggle;
}  // namespace engine

namespace game {

class BackendRequest;

// Lengths of names and passwords are counted as a phone's text field counts them: in UTF-16
// code units (a character beyond U+FFFF counts two). Bytes that are not UTF-8 count one each.
size_t Utf16Length(std::string_view utf8);

// The sign-in dialog's e-mail check: true when the text contains a match of
// kEmailPattern (searched, not matched whole). Decided in one pass over the text: a search
// with a backtracking regex engine takes exponential time on a long run of capitals.
bool PassesEmailCheck(std::string_view text);
inline constexpr const char* kEmailPattern =
    "([A-Za-z0-9]+[.-_])*[A-Za-z0-9]+@[A-Za-z0-9-]+(\\.[A-Z|a-z]{2,})+";

// Log in, register (a guest keeps its account and points), play as a guest, or ask for a
// password-reset mail. On a sign-in the server's record is stored under "userData", the host's
// after-login action runs and the dialog closes; closing runs that action too.
class LoginDialog : public PopupDialog {
    DK_COMPONENT(LoginDialog)
  public:
    engine::Text* LabelErrorMessage = nullptr;
    engine::Text* TxtTitle = nullptr;
    engine::Button* loginButton = nullptr;
    engine::Button* registerButton = nullptr;
    engine::InputField* inputPassword = nullptr;
    engine::InputField* inputPlayerName = nullptr;
    engine::InputField* inputEmail = nullptr;
    engine::Button* linkRegister = nullptr;
    engine::Button* linkLogin = nullptr;
    engine::Button* linkForgot = nullptr;
    engine::Button* CloseLoginDlg = nullptr;
    engine::GameObject* pnlLoaginBox = nullptr;
    engine::GameObject* DimPanel = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;
    engine::GameObject* PanelLogin = nullptr;
    engine::GameObject* PanelForgot = nullptr;
    engine::GameObject* PanelForgotResult = nullptr;
    engine::InputField* inputEmailForgot = nullptr;
    engine::Text* TxtResetResult = nullptr;
    engine::GameObject* PnlLoading = nullptr;
    engine::Animator* ErroMsgAnim = nullptr;
    engine::Button* BtnPlayAsGuest = nullptr;
    engine::Toggle* ToggleAgreement = nullptr;
    std::function<void()> ActionAfterLoginOrRegister;

    void Init(engine::GameObject* canvas, std::function<void()> AfterLoginOrRegisterAction);

    void Awake() override;
    nlohmann::json Inspect() const override;

    void ToggleAgreementValueChanged();
    void ToggleRegisterLogin(bool isRegister);
    void HandleLoginBtnClick();
    void HandleRegisterBtnClick();
    void PlayAsGuest();
    void ForgotPassword();
    void ShowForgotForm();
    void HideForgotForm();
    void OnOKBtnPwdForgotRequest();

  protected:
    engine::GameObject* Body() const override { return pnlLoaginBox; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return CloseLoginDlg; }
    void Open() override;

  private:
    engine::Routine SendLoginRequest();
    engine::Routine SendRegisterRequest();
    engine::Routine GuestLoginRequest();
    engine::Routine SendForgotPassworddRequest();
    void ClosePopup();

    void ShowError(const std::string& message);
    void ClearError();
    void ShowLoading(bool shown);
    // False, with the agreement message, while the agreement toggle is off.
    bool AgreementGiven();
    // Stores the record, runs the after-login action and closes.
    // The answer of login, guest login or registration; a null text shows nothing.
    void HandleSignInAnswer(const BackendRequest& request, const char* httpErrorText,
                            const char* noAnswerText);
    void SignedIn(const AuthorizeResponse& answer);

    std::string currentUsername;
    std::string guestAccessKey;
    bool isRegisterMode = false;
    int requestsRunning = 0;
};

}  // namespace game

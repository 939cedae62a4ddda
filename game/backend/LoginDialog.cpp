/*
 * Checks what the player typed, sends the login, registration, guest or password-reset request and
 * shows the answer. A button handler validates the fields and starts a routine; the routine shows
 * the loading panel, waits for its request and hides the panel again. The three ways of signing in
 * share HandleSignInAnswer, which shows a message or goes on to SignedIn, while a reset handles
 * its own answer and signs nobody in. Awake has to read the stored record first, or a registration
 * has no guest name and token to pass on.
 */
#include "game/backend/LoginDialog.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {

constexpr const char* kInvalidEmail = "Invalid Email";
constexpr const char* kShortPassword = "Password should be at least 8 character long.";
constexpr const char* kUsernameLength = "Username should be between 6 and 13 characters long.";
constexpr const char* kAgreement = "Please read and agree to data saving policy below.";
constexpr const char* kHttpError = "Failed to connect to server.";
constexpr const char* kNoAnswer = "Failed to connect!";
// Differs from kNoAnswer only in its capital C; registration and password reset use this one.
constexpr const char* kNoAnswerRegister = "Failed to Connect!";
constexpr size_t kMinPassword = 8;
// Both bounds are allowed lengths, counted in UTF-16 units like kMinPassword.
constexpr size_t kMinName = 6, kMaxName = 13;

bool IsAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The class [A-Z|a-z]: letters and the vertical bar.
bool IsTopLevelChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '|';
}

void Show(engine::GameObject* object, bool shown) {
    if (object) object->SetActive(shown);
}

// Switches the control's whole game object, not just the component.
void Show(engine::Component* control, bool shown) {
    if (control) control->gameObject().SetActive(shown);
}

// A missing field reads as empty text, which then fails the e-mail and length checks instead of
// crashing.
std::string TextOf(const engine::InputField* field) {
    return field ? field->text() : std::string();
}

}  // namespace

// Walks the text one UTF-8 sequence at a time: a two-byte "é" adds 1, a four-byte emoji adds 2, so
// seven emoji count 14 and are too long for a name.
size_t Utf16Length(std::string_view utf8) {
    size_t units = 0, i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length: 110 means two bytes, 1110 three,
        // 11110 four. Zero marks a byte that cannot start a sequence, such as a stray continuation
        // byte.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x06 ? 2
                              : (lead >> 4) == 0x0E ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        // The size test comes first so that a sequence cut off at the end of the text is never
        // read past it; each following byte must then have 10 as its top bits.
        bool whole = length > 0 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        // Only the bad byte is skipped, not the length it announced, so a good character right
        // after it still counts: E2 followed by "A" gives 2.
        if (!whole) {
            ++units;
            ++i;
            continue;
        }
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The pattern matches somewhere exactly when some "@" has a letter or digit before it, and after
// it a run of letters, digits and hyphens, a full stop and two characters of [A-Z|a-z]: the
// repeated group before the last run of letters and digits may repeat zero times, and one
// two-character ending is the shortest the ending part admits. The domain run cannot hold a
// full stop, so the full stop must be the first character after it.
bool PassesEmailCheck(std::string_view text) {
    const size_t n = text.size();
    // Starts at 1 because the byte before the "@" is read; an "@" in first place cannot match
    // anyway.
    for (size_t at = 1; at < n; ++at) {
        if (text[at] != '@' || !IsAlnum(text[at - 1])) continue;
        size_t end = at + 1;
        // The run stops at the next "@", so no byte belongs to two runs and the work grows only in
        // line with the text's length.
        while (end < n && (IsAlnum(text[end]) || text[end] == '-'))
            ++end;
        if (end == at + 1 || end + 2 >= n) continue;
        if (text[end] == '.' && IsTopLevelChar(text[end + 1]) && IsTopLevelChar(text[end + 2])) {
            return true;
        }
    }
    return false;
}

void LoginDialog::Init(engine::GameObject* canvas,
                       std::function<void()> AfterLoginOrRegisterAction) {
    ActionAfterLoginOrRegister = std::move(AfterLoginOrRegisterAction);
    Attach(canvas);
    if (CloseLoginDlg) {
        CloseLoginDlg->onClick.AddListener([this] {
            AudioManager::Play("Click");
            ClosePopup();
        });
    }
}

void LoginDialog::Awake() {
    // The box starts at zero scale and nothing in this class enlarges it; Body() hands the same
    // object to the base dialog.
    if (pnlLoaginBox) pnlLoaginBox->rect.localScale = {0.0f, 0.0f};
    const std::optional<UserData> stored = UserData::Load(runtime().settings());
    // Both stay empty without a stored record; SendRegisterRequest sends them in either case.
    if (stored) {
        currentUsername = stored->username;
        guestAccessKey = stored->api_access_token;
    }
    // A device that holds a record, a guest's included, has no use for a second guest.
    Show(BtnPlayAsGuest, !stored.has_value());
    if (ToggleAgreement) {
        ToggleAgreement->onValueChanged.AddListener(
            [this](bool) { ToggleAgreementValueChanged(); });
    }
    // A message about what was typed goes as soon as the player changes it.
    for (engine::InputField* field :
         {inputPlayerName, inputEmail, inputPassword, inputEmailForgot}) {
        if (field) field->onValueChanged.AddListener([this](const std::string&) { ClearError(); });
    }
}

void LoginDialog::Open() {
    if (DimPanel) engine::Tween::Fade(*DimPanel, 1.0f, kAnimationTime);
}

void LoginDialog::ShowError(const std::string& message) {
    if (LabelErrorMessage) LabelErrorMessage->text = message;
    if (ErroMsgAnim) ErroMsgAnim->SetTrigger("Change");
}

void LoginDialog::ClearError() {
    if (LabelErrorMessage) LabelErrorMessage->text.clear();
}

void LoginDialog::ShowLoading(bool shown) {
    Show(PnlLoading, shown);
}

// A dialog without the toggle counts as not agreed, so no sign-in or registration can be sent from
// it.
bool LoginDialog::AgreementGiven() {
    if (ToggleAgreement && ToggleAgreement->isOn()) return true;
    ShowError(kAgreement);
    return false;
}

void LoginDialog::ToggleAgreementValueChanged() {
    ClearError();
}

// The e-mail and password fields serve both modes and keep their text across the switch. The mode
// is remembered so that HideForgotForm can restore the right title.
void LoginDialog::ToggleRegisterLogin(bool isRegister) {
    ClearError();
    AudioManager::Play("Click");
    isRegisterMode = isRegister;
    Show(registerButton, isRegister);
    Show(linkLogin, isRegister);
    Show(inputPlayerName, isRegister);
    Show(loginButton, !isRegister);
    Show(linkForgot, !isRegister);
    Show(linkRegister, !isRegister);
    if (TxtTitle) TxtTitle->text = isRegister ? "Register" : "Login";
}

// The first check that fails shows its message and ends the click, so nothing is sent until all
// have passed. A password of 7 units is refused, one of 8 accepted.
void LoginDialog::HandleLoginBtnClick() {
    AudioManager::Play("Click");
    if (!PassesEmailCheck(TextOf(inputEmail))) return ShowError(kInvalidEmail);
    if (Utf16Length(TextOf(inputPassword)) < kMinPassword) return ShowError(kShortPassword);
    if (!AgreementGiven()) return;
    StartRoutine(SendLoginRequest());
    ClearError();
}

// Works like the login handler, with the name checked first: 6 to 13 units pass, 5 or 14 do not.
void LoginDialog::HandleRegisterBtnClick() {
    AudioManager::Play("Click");
    const size_t name = Utf16Length(TextOf(inputPlayerName));
    if (name < kMinName || name > kMaxName) return ShowError(kUsernameLength);
    if (!PassesEmailCheck(TextOf(inputEmail))) return ShowError(kInvalidEmail);
    if (Utf16Length(TextOf(inputPassword)) < kMinPassword) return ShowError(kShortPassword);
    if (!AgreementGiven()) return;
    StartRoutine(SendRegisterRequest());
    ClearError();
}

void LoginDialog::PlayAsGuest() {
    if (!AgreementGiven()) return;
    AudioManager::Play("Click");
    // Hidden while the request runs, so a second click cannot ask for another guest;
    // GuestLoginRequest shows it again.
    Show(BtnPlayAsGuest, false);
    StartRoutine(GuestLoginRequest());
}

// Reads the reset form's own e-mail field, and needs no agreement.
void LoginDialog::ForgotPassword() {
    AudioManager::Play("Click");
    if (!PassesEmailCheck(TextOf(inputEmailForgot))) return ShowError(kInvalidEmail);
    StartRoutine(SendForgotPassworddRequest());
    ClearError();
}

void LoginDialog::ShowForgotForm() {
    AudioManager::Play("Click");
    Show(PanelLogin, false);
    Show(PanelForgot, true);
    Show(PanelForgotResult, false);
    // The reset form and its result are neither logging in nor registering.
    if (TxtTitle) TxtTitle->text = "Reset Password";
}

void LoginDialog::HideForgotForm() {
    AudioManager::Play("Click");
    Show(PanelLogin, true);
    Show(PanelForgot, false);
    Show(PanelForgotResult, false);
    if (TxtTitle) TxtTitle->text = isRegisterMode ? "Register" : "Login";
}

void LoginDialog::OnOKBtnPwdForgotRequest() {
    ClosePopup();
}

// The close button, the OK button after a reset and a successful sign-in all end here. The host's
// action goes along to Close, so it must not assume that anyone has signed in, and it must bear
// being run again after SignedIn has called it.
void LoginDialog::ClosePopup() {
    Close(ActionAfterLoginOrRegister);
}

// Requires answer.user_data to be set, which HandleSignInAnswer makes sure of. The record is saved
// before the action runs, so an action that loads it finds the new player.
void LoginDialog::SignedIn(const AuthorizeResponse& answer) {
    answer.user_data->Save(runtime().settings());
    if (ActionAfterLoginOrRegister) ActionAfterLoginOrRegister();
    ClosePopup();
}

engine::Routine LoginDialog::SendLoginRequest() {
    ShowLoading(true);
    // The fields are read before the wait, so later typing does not change what is sent. No user
    // record is passed, so the request carries no user headers.
    BackendRequest request = BackendRequest::Post(
        DormakelAPI::Current().LOGIN_URL,
        {{"emailAddress", TextOf(inputEmail)}, {"password", TextOf(inputPassword)}}, std::nullopt);
    co_await request.Send();
    ShowLoading(false);
    HandleSignInAnswer(request, kHttpError, kNoAnswer);
}

// A null httpErrorText keeps an HTTP error silent, but noAnswerText must not be null: it is turned
// into a std::string without a check.
void LoginDialog::HandleSignInAnswer(const BackendRequest& request, const char* httpErrorText,
                                     const char* noAnswerText) {
    std::optional<AuthorizeResponse> answer;
    BackendOutcome outcome = request.Classify(answer);
    // A success must carry the record it signs in with; without one nobody is signed in.
    if (outcome == BackendOutcome::Success && !answer->user_data)
        outcome = BackendOutcome::NoAnswer;
    // Classify fills the answer for Success and Refused, the only cases below that dereference it.
    switch (outcome) {
        case BackendOutcome::HttpError:
            if (httpErrorText) ShowError(httpErrorText);
            break;
        case BackendOutcome::NoAnswer:
            ShowError(noAnswerText);
            break;
        case BackendOutcome::Success:
            SignedIn(*answer);
            break;
        case BackendOutcome::Refused:
            ShowError(answer->message);
            break;
    }
}

engine::Routine LoginDialog::SendRegisterRequest() {
    ShowLoading(true);
    // A guest's name and token let the server turn that guest into this account.
    BackendRequest request = BackendRequest::Post(DormakelAPI::Current().REGISTER_URL,
                                                  {{"username", TextOf(inputPlayerName)},
                                                   {"emailAddress", TextOf(inputEmail)},
                                                   {"password", TextOf(inputPassword)},
                                                   {"gpn", currentUsername},
                                                   {"gak", guestAccessKey}},
                                                  std::nullopt);
    co_await request.Send();
    ShowLoading(false);
    // A registration that met an HTTP error shows nothing.
    HandleSignInAnswer(request, nullptr, kNoAnswerRegister);
}

engine::Routine LoginDialog::GuestLoginRequest() {
    ShowLoading(true);
    BackendRequest request =
        BackendRequest::Post(DormakelAPI::Current().GUEST_LOGIN, {{"u", "0"}}, std::nullopt);
    co_await request.Send();
    ShowLoading(false);
    // Comes before the answer is handled, so after any failure the player can try again.
    Show(BtnPlayAsGuest, true);
    HandleSignInAnswer(request, kHttpError, kNoAnswer);
}

engine::Routine LoginDialog::SendForgotPassworddRequest() {
    ShowLoading(true);
    // One copy supplies both the URL and the field name, so the two come from the same
    // configuration.
    const DormakelAPI api = DormakelAPI::Current();
    BackendRequest request = BackendRequest::Post(
        api.FORGOT_PASSWORD, {{api.FORGOT_PASSWORD_FIELD, TextOf(inputEmailForgot)}}, std::nullopt);
    co_await request.Send();
    std::optional<AuthorizeResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    ShowLoading(false);
    switch (outcome) {
        case BackendOutcome::HttpError:
            // Goes to the log only; the player sees no message for this outcome.
            engine::Log::Warning("password reset request failed: " + request.Result().error);
            break;
        case BackendOutcome::NoAnswer:
            ShowError(kNoAnswerRegister);
            break;
        case BackendOutcome::Success:
            // The result panel takes the form's place and shows the server's own text. Any user
            // record in the answer is left unsaved.
            Show(PanelForgotResult, true);
            Show(PanelForgot, false);
            if (TxtResetResult) TxtResetResult->text = answer->message;
            break;
        case BackendOutcome::Refused:
            ShowError(answer->message);
            break;
    }
}

nlohmann::json LoginDialog::Inspect() const {
    // The guest's access key is a secret: only whether there is one.
    return {{"currentUsername", currentUsername},
            {"hasGuestAccessKey", !guestAccessKey.empty()},
            {"mode", isRegisterMode ? "register" : "login"},
            {"message", LabelErrorMessage ? LabelErrorMessage->text : std::string()},
            {"loading", PnlLoading && PnlLoading->activeSelf()},
            {"closing", isClosing()}};
}

}  // namespace game

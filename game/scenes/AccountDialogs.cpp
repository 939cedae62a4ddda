// The templates of the sign-in dialog and the profile settings.
#include "game/scenes/AccountDialogs.h"

#include <functional>
#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/backend/LoginDialog.h"
#include "game/backend/ProfileSettingsDlg.h"
#include "game/scenes/SceneStyle.h"
#include "game/ui/BtnTouchAnim.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;

// The 0.6 is the opacity of the colour itself. Overlay sets the object's alpha separately, so a
// fade runs on that alpha and leaves this value as it is.
constexpr Color kDim = Color::Rgb(0x000000, 0.6f);
constexpr Color kWhite = Color::Rgb(0xFFFFFF);
constexpr Color kError = Color::Rgb(0xB23A2E);
constexpr Color kWait = Color::Rgb(0xF4EBD9, 0.85f);
constexpr Vec2 kLoginSize{940, 1420};
constexpr Vec2 kProfileSize{900, 1240};
constexpr Vec2 kField{760, 120};

// Lays a dimming box over the whole root and returns its Animator, through which a caller can also
// reach the box's object. The alpha given is the starting state: the sign-in dialog passes 0 and
// has to fade it in, the profile dialog passes 1 and is dimmed at once. The "FadeOut" trigger
// takes it to 0 in 0.3 seconds.
Animator& Overlay(GameObject& root, float alpha) {
    GameObject& dim = Box(root, "DimPanel", Fill(), kDim);
    dim.alpha = alpha;
    auto& animator = dim.AddComponent<Animator>();
    animator.OnTrigger("FadeOut", Effects::FadeTo(0.0f, 0.3));
    return animator;
}

// Centred in the root and left at alpha 0. No builder here raises it, so showing the box is up to
// the dialog component.
GameObject& Body(GameObject& root, const std::string& name, Vec2 size) {
    GameObject& body = Picture(root, name, At({0.5f, 0.5f}, {0, 0}, size), "ui/dialog_bg");
    body.GetComponent<Image>()->color = kWhite;
    body.alpha = 0.0f;
    return body;
}

// The sign-in dialog's message line: inside the card of its picture, above the first field.
constexpr float kErrorY = 112.0f;

// A face of a dialog: the whole body below the header bar.
GameObject& Face(GameObject& body, const std::string& name, Vec2 bodySize) {
    // Children of a face count their y from the bottom of the header bar, while children placed
    // straight on the body must add that height themselves.
    const float top = style::HeaderOf(bodySize).bottom;
    return Node(body, name, Fill(0, top, 0, 0));
}

// Makes a captioned button whose y counts down from the parent's top edge, always centred across;
// a caller that wants it to one side moves it afterwards. onClick may be nullptr, as the profile
// dialog passes it for the buttons that its Init binds.
Button& Action(GameObject& parent, const std::string& name, float y, Vec2 size,
               const std::string& caption, const std::string& sprite,
               std::function<void()> onClick) {
    GameObject& o = style::TextButton(parent, name, At({0.5f, 0.0f}, {0, y}, size), caption, sprite,
                                      std::move(onClick));
    o.AddComponent<Animator>().AddClip("ButtonTouch", Effects::Pulse(1.1f, 0.2));
    o.AddComponent<BtnTouchAnim>();
    return *o.GetComponent<Button>();
}

// A line of text that takes a press.
Button& Link(GameObject& parent, const std::string& name, float y, const std::string& text,
             std::function<void()> onClick) {
    GameObject& o = Label(parent, name, At({0.5f, 0.0f}, {0, y}, {760, 80}), text,
                          style::FitFontSize(text, 42.0f, {760, 80}), Color::Rgb(0x1F5FA8));
    // The label has to be a raycast target, because the text is the only thing here for a press to
    // land on.
    o.GetComponent<Text>()->raycastTarget = true;
    o.AddComponent<Button>().onClick.AddListener(std::move(onClick));
    return *o.GetComponent<Button>();
}

// Every field has the size kField, 120 high, so the steps of 140 in the login form (220, 360, 500)
// leave 20 between neighbours.
InputField& Field(GameObject& parent, const std::string& name, float y,
                  const std::string& placeholder, ContentType type = ContentType::Standard) {
    GameObject& o = MakeInput(parent, name, At({0.5f, 0.0f}, {0, y}, kField), placeholder, type);
    return *o.GetComponent<InputField>();
}

// Returns the text and hands its Animator back through the reference, so one call fills two
// pointers of a dialog. The line starts empty, and the "Change" trigger pulses it when a new
// message should catch the eye.
Text& Message(GameObject& parent, const std::string& name, const RectTransform& rect,
              Animator*& animator) {
    GameObject& o = Label(parent, name, rect, "", 40.0f, kError);
    animator = &o.AddComponent<Animator>();
    animator->OnTrigger("Change", Effects::Pulse(1.12f, 0.25));
    return *o.GetComponent<Text>();
}

// Covers the body while a request runs, so nothing is pressed twice meanwhile.
GameObject& Waiting(GameObject& body) {
    GameObject& panel = Box(body, "PnlLoading", Fill(20, 20, 20, 20), kWait);
    GameObject& ring =
        Picture(panel, "LoadingCircle", At({0.5f, 0.5f}, {0, -60}, {180, 180}), "ui/clock_ring");
    ring.GetComponent<Image>()->color = style::kClock;
    ring.AddComponent<Animator>().StartSpin(240.0f);
    Label(panel, "TxtWait", At({0.5f, 0.5f}, {0, 110}, {700, 80}), "Please wait", 48.0f,
          style::kInk);
    // Built hidden, with the ring's spin already set up, so the dialog only has to switch the
    // panel on and off around a request.
    panel.SetActive(false);
    return panel;
}

// Builds one box with three faces in the same place: the login form, the forgotten-password form
// and its result. Only the first starts active, and whoever shows another must hide the one before
// it. The callbacks hold the dialog by reference, which works because it is a component of the
// root that their buttons hang under.
void BuildLoginDialog(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<LoginDialog>();
    // The overlay fades in with the box.
    dialog.DimPanelAnimator = &Overlay(root, 0.0f);
    dialog.DimPanel = &dialog.DimPanelAnimator->gameObject();
    GameObject& body = Body(root, "pnlLoaginBox", kLoginSize);
    dialog.pnlLoaginBox = &body;
    dialog.TxtTitle = &style::HeaderTitle(body, kLoginSize, "TxtTitle", "Login", 72.0f, true);
    // Init binds it.
    dialog.CloseLoginDlg =
        style::CloseButton(body, "CloseLoginDlg", style::HeaderCloseRect(kLoginSize))
            .GetComponent<Button>();
    // The message hangs on the body and not on a face, so it keeps its place when the faces
    // change. Its y therefore adds the header's height.
    dialog.LabelErrorMessage =
        &Message(body, "LabelErrorMessage",
                 At({0.5f, 0.0f}, {0, style::HeaderOf(kLoginSize).bottom + kErrorY}, {760, 90}),
                 dialog.ErroMsgAnim);
    // Two lines of the longest message fit between the card's edge and the first field.
    dialog.LabelErrorMessage->fontSize = 36.0f;

    GameObject& login = Face(body, "PanelLogin", kLoginSize);
    dialog.PanelLogin = &login;
    dialog.inputPlayerName = &Field(login, "inputPlayerName", 220, "User name (6-13 letters)");
    // The login face serves two modes. The name field, registerButton and linkLogin start
    // inactive, so the form opens for logging in; the two links call ToggleRegisterLogin to change
    // the mode.
    dialog.inputPlayerName->gameObject().SetActive(false);
    dialog.inputEmail = &Field(login, "inputEmail", 360, "E-mail", ContentType::Email);
    dialog.inputPassword = &Field(login, "inputPassword", 500, "Password", ContentType::Password);
    dialog.loginButton = &Action(login, "loginButton", 655, {560, 130}, "LOGIN", "ui/btn_green",
                                 [&dialog] { dialog.HandleLoginBtnClick(); });
    // Has the same rectangle as loginButton, so only one of the two may be active at a time. The
    // same holds for linkRegister and linkLogin, both at 855.
    dialog.registerButton = &Action(login, "registerButton", 655, {560, 130}, "REGISTER",
                                    "ui/btn_green", [&dialog] { dialog.HandleRegisterBtnClick(); });
    dialog.registerButton->gameObject().SetActive(false);
    dialog.linkForgot = &Link(login, "linkForgot", 775, "Forgot your password?",
                              [&dialog] { dialog.ShowForgotForm(); });
    dialog.linkRegister = &Link(login, "linkRegister", 855, "New here? Make an account",
                                [&dialog] { dialog.ToggleRegisterLogin(true); });
    dialog.linkLogin = &Link(login, "linkLogin", 855, "Have an account? Log in",
                             [&dialog] { dialog.ToggleRegisterLogin(false); });
    dialog.linkLogin->gameObject().SetActive(false);
    // Starts unticked, so agreeing takes a press by the player.
    GameObject& agreement_box =
        MakeToggle(login, "ToggleAgreement", At({0.0f, 0.0f}, {130, 945}, {90, 90}), false);
    dialog.ToggleAgreement = agreement_box.GetComponent<Toggle>();
    // The label is the toggle's child and takes presses, so a press on it toggles the box.
    const std::string agreement = "I agree to the data saving policy";
    Text& agreement_text =
        *Label(agreement_box, "TxtAgreement", At({0.0f, 0.5f}, {435, 0}, {640, 90}), agreement,
               style::FitFontSize(agreement, 40.0f, {640, 90}), style::kInk)
             .GetComponent<Text>();
    agreement_text.alignment = TextAlign::Left;
    agreement_text.raycastTarget = true;
    // Enter in a field of the form sends it, as the button of its mode would.
    for (InputField* field : {dialog.inputPlayerName, dialog.inputEmail, dialog.inputPassword}) {
        // The mode is read when Enter is pressed, not when the listener is added: an active
        // registerButton means the form is registering. A fixed button would send the wrong
        // request after a change of mode.
        field->onSubmit.AddListener([&dialog](const std::string&) {
            Button* send = dialog.registerButton->gameObject().activeSelf() ? dialog.registerButton
                                                                            : dialog.loginButton;
            // Enter does nothing while the button is not interactable, so the keyboard can't get
            // past a disabled button.
            if (send->IsInteractable()) send->OnClick();
        });
    }
    dialog.BtnPlayAsGuest = &Action(login, "BtnPlayAsGuest", 1065, {560, 120}, "PLAY AS GUEST",
                                    "ui/btn_blue", [&dialog] { dialog.PlayAsGuest(); });

    GameObject& forgot = Face(body, "PanelForgot", kLoginSize);
    dialog.PanelForgot = &forgot;
    Label(forgot, "TxtForgot", At({0.5f, 0.0f}, {0, 230}, {800, 160}),
          "Type the e-mail address of your account: a link to choose a new password is sent "
          "there.",
          40.0f, style::kInk);
    dialog.inputEmailForgot = &Field(forgot, "inputEmailForgot", 400, "E-mail", ContentType::Email);
    // This face has a single send button, so the plain binding is enough and no mode has to be
    // looked up as in the login form.
    SubmitBy(*dialog.inputEmailForgot,
             Action(forgot, "BtnSendForgot", 570, {560, 130}, "SEND LINK", "ui/btn_green",
                    [&dialog] { dialog.ForgotPassword(); }));
    Link(forgot, "linkBackToLogin", 710, "Back to log in", [&dialog] { dialog.HideForgotForm(); });
    forgot.SetActive(false);

    GameObject& result = Face(body, "PanelForgotResult", kLoginSize);
    dialog.PanelForgotResult = &result;
    // Empty until the dialog writes the outcome of the reset request into it.
    dialog.TxtResetResult = Label(result, "TxtResetResult", At({0.5f, 0.0f}, {0, 330}, {800, 300}),
                                  "", 44.0f, style::kInk)
                                .GetComponent<Text>();
    Action(result, "BtnResetResultOK", 600, {400, 130}, "OK", "ui/btn_green",
           [&dialog] { dialog.OnOKBtnPwdForgotRequest(); });
    result.SetActive(false);

    // Added after the three faces, so that it lies over whichever of them is showing.
    dialog.PnlLoading = &Waiting(body);
}

// Builds the profile box with its controls straight on the body, and over them a hidden panel that
// confirms the deletion. The buttons get no handler here: they do nothing until the dialog's Init
// has bound them through the pointers set below.
void BuildProfileSettingsDlg(GameObject& root) {
    root.rect = Fill();
    auto& dialog = root.AddComponent<ProfileSettingsDlg>();
    dialog.DimPanelAnimator = &Overlay(root, 1.0f);
    GameObject& body = Body(root, "PnlProfileSettings", kProfileSize);
    dialog.PnlProfileSettings = &body;
    style::HeaderTitle(body, kProfileSize, "TxtProfileTitle", "Profile", 72.0f, true);
    // Init binds the buttons.
    dialog.BtnClose = style::CloseButton(body, "BtnClose", style::HeaderCloseRect(kProfileSize))
                          .GetComponent<Button>();

    // There is no Face here, so each y below adds the header's height by hand.
    const float top = style::HeaderOf(kProfileSize).bottom;
    Picture(body, "ImgAvatarFrame", At({0.5f, 0.0f}, {0, top + 200}, {320, 320}), "ui/avatar_frame")
        .GetComponent<Image>()
        ->raycastTarget = false;
    dialog.ImgProfile =
        Picture(body, "ImgProfile", At({0.5f, 0.0f}, {0, top + 200}, {260, 260}), "avatar/dk0")
            .GetComponent<Image>();
    // Frame and portrait are only decoration, so neither catches presses.
    dialog.ImgProfile->raycastTarget = false;
    dialog.BtnPrevious =
        &Action(body, "BtnPrevious", top + 200, {120, 120}, "<", "ui/btn_orange", nullptr);
    // Action centres its button, so the arrows are moved apart afterwards. At 300 from the middle
    // and 120 wide, each ends 240 from it, which leaves 80 to the frame's edge at 160.
    dialog.BtnPrevious->gameObject().rect.anchoredPosition.x = -300;
    dialog.BtnNext = &Action(body, "BtnNext", top + 200, {120, 120}, ">", "ui/btn_orange", nullptr);
    dialog.BtnNext->gameObject().rect.anchoredPosition.x = 300;

    dialog.InpputUsername = &Field(body, "InpputUsername", top + 440, "User name (6-13 letters)");
    dialog.LabelErrorMessage = &Message(
        body, "LabelErrorMessage", At({0.5f, 0.0f}, {0, top + 550}, {760, 90}), dialog.ErroMsgAnim);
    dialog.BtnSaveProfile =
        &Action(body, "BtnSaveProfile", top + 680, {520, 130}, "SAVE", "ui/btn_green", nullptr);
    // Enter in the name field acts as the save button.
    SubmitBy(*dialog.InpputUsername, *dialog.BtnSaveProfile);
    dialog.BtnDeleteProfilePnl = &Action(body, "BtnDeleteProfilePnl", top + 860, {520, 110},
                                         "DELETE ACCOUNT", "ui/btn_red", nullptr);

    // The confirmation covers the whole box.
    GameObject& confirm = Box(body, "PnlConfirmDeleteProfile", Fill(30, 30, 30, 30), kWait);
    dialog.PnlConfirmDeleteProfile = &confirm;
    Label(confirm, "TxtConfirmDelete", At({0.5f, 0.0f}, {0, 260}, {760, 260}),
          "Delete your account? Your name, points and every setting on this device go for good.",
          46.0f, style::kInk);
    // Message must have somewhere to put the Animator. The dialog is given only the text of this
    // line, so the pointer is dropped, while the component stays on the label.
    Animator* deleteMessage = nullptr;
    dialog.ErroMsgDeleteAcc =
        &Message(confirm, "ErroMsgDeleteAcc", At({0.5f, 0.0f}, {0, 470}, {760, 90}), deleteMessage);
    dialog.BtnDeleteProfileOK =
        &Action(confirm, "BtnDeleteProfileOK", 640, {480, 130}, "DELETE", "ui/btn_red", nullptr);
    dialog.BtnDeleteProfileCancel = &Action(confirm, "BtnDeleteProfileCancel", 800, {480, 130},
                                            "CANCEL", "ui/btn_blue", nullptr);
    // Over the dialog: Escape cancels the deletion before it closes the dialog.
    confirm.AddComponent<Modal>().cancelButton = dialog.BtnDeleteProfileCancel;
    // Hidden until a deletion is asked for; its Modal is set up beforehand, with Cancel as the
    // button for Escape.
    confirm.SetActive(false);
}
}  // namespace

// The names are keys looked up at run time, so a renamed template must be renamed wherever it is
// opened too.
void RegisterAccountDialogs(Runtime& runtime) {
    runtime.resources().RegisterTemplate("LoginDialog", BuildLoginDialog);
    runtime.resources().RegisterTemplate("ProfileSettingsDlg", BuildProfileSettingsDlg);
}

}  // namespace game

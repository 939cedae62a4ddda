/*
 * Plays the login dialog against the loopback backend: sign-in, registration, guest play and
 * password reset, along with closing, the keyboard and what may be shown of a password. A test
 * sets the answers by path, opens the dialog on a bare screen, fills in fields and calls a handler
 * or presses a control. Checks made right after that see the dialog while its request is out;
 * Settle then runs the frames that bring the answer in. Success shows in the stored "userData" and
 * in afterLogin_, the count of calls to the host's callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "AccountFixture.h"
#include "engine/scene/Animator.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "game/backend/LoginDialog.h"

namespace {

using account_testing::SignedInAnswer;
using account_testing::UserJson;
using game::LoginDialog;

// The texts are compared letter for letter with the message line, so a change of wording in the
// dialog has to be made here as well.
constexpr const char* kAgreement = "Please read and agree to data saving policy below.";
constexpr const char* kShortPassword = "Password should be at least 8 character long.";
constexpr const char* kNameLength = "Username should be between 6 and 13 characters long.";

// Adds to the backend fixture a dialog opened on demand and short ways to fill it in and read it.
// Open may be called again within one test, as the table tests do for each case.
class LoginDialogTest : public account_testing::BackendFixture {
  protected:
    // Opens the dialog the way a host does and lets it start.
    LoginDialog& Open() {
        // Loads the bare screen anew, which also removes a dialog left over from an earlier case.
        engine::GameObject& canvas = BareScreen();
        engine::GameObject* root = t.rt().resources().Instantiate(t.rt(), "LoginDialog", &canvas);
        EXPECT_NE(root, nullptr);
        dialog_ = root->GetComponent<LoginDialog>();
        // Init comes before the first frame, so the callback is in place when the dialog starts.
        // The lambda counts on the fixture, which outlives the dialog.
        dialog_->Init(&canvas, [this] { ++afterLogin_; });
        t.Frame();
        return *dialog_;
    }
    // Sets the whole text at once, replacing what was there. A missing field fails by name here,
    // but the ASSERT leaves only this helper.
    void Type(const char* field, const std::string& text) {
        auto* o = t.rt().Find(field);
        ASSERT_NE(o, nullptr) << field;
        o->GetComponent<engine::InputField>()->SetText(text);
    }
    void Agree(bool on) {
        t.rt().FindAny("ToggleAgreement")->GetComponent<engine::Toggle>()->SetIsOn(on);
    }
    std::string Message() { return TextOf("LabelErrorMessage"); }
    // Counts how often the message line's animation was set off. The history keeps growing, so
    // callers compare the count before and after a step.
    int Changes() {
        const auto& history =
            t.rt().FindAny("LabelErrorMessage")->GetComponent<engine::Animator>()->history();
        return static_cast<int>(std::count(history.begin(), history.end(), "Change"));
    }
    // Searches the scene instead of using dialog_, which must not be followed once the dialog is
    // destroyed.
    bool Gone() { return t.rt().FindComponent<LoginDialog>() == nullptr; }

    // Set by each Open and valid only while that dialog exists.
    LoginDialog* dialog_ = nullptr;
    // Open does not reset it; a test that opens several dialogs and reads the count sets it back
    // to 0 itself.
    int afterLogin_ = 0;
};

// One filled-in form and the first complaint it must draw. The name is typed only in register
// mode.
struct ValidationCase {
    const char* what;
    bool reg;  // register mode
    const char* name;
    const char* email;
    const char* password;
    bool agree;
    const char* message;  // nullptr: the request is sent
};

// The order is name (when registering), e-mail, password, agreement. The row "name first" breaks
// all four rules and must show only the name's message.
TEST_F(LoginDialogTest, InputIsCheckedInOrderAndRefusedInputSendsNothing) {
    // Limits are tried on both sides: 7 and 8 for the password, 5, 6, 13 and 14 for the name.
    // Length counts UTF-16 units, so six digits and one character beyond U+FFFF make 6 + 2 = 8 and
    // pass.
    const ValidationCase cases[] = {
        {"login: bad e-mail before short password", false, "", "ann@", "short", true,
         "Invalid Email"},
        {"login: 7 characters", false, "", "ann@ex.com", "1234567", true, kShortPassword},
        {"login: 8 characters but no agreement", false, "", "ann@ex.com", "12345678", false,
         kAgreement},
        {"login: 8 characters", false, "", "ann@ex.com", "12345678", true, nullptr},
        {"login: seven characters of which one is beyond U+FFFF is 8 units", false, "",
         "ann@ex.com", "123456\xF0\x9F\x90\xAF", true, nullptr},
        {"register: name first", true, "Ann12", "not mail", "short", false, kNameLength},
        {"register: 14 characters", true, "Ann45678901234", "ann@ex.com", "12345678", true,
         kNameLength},
        {"register: 6 characters, bad e-mail", true, "Ann456", "ann@ex", "12345678", true,
         "Invalid Email"},
        {"register: short password", true, "Ann456", "ann@ex.com", "1234567", true, kShortPassword},
        {"register: no agreement", true, "Ann456", "ann@ex.com", "12345678", false, kAgreement},
        {"register: 13 characters", true, "Ann4567890123", "ann@ex.com", "12345678", true, nullptr},
        {"register: 6 characters", true, "Ann456", "ann@ex.com", "12345678", true, nullptr},
    };
    // Both paths refuse, so a form that gets through is answered without signing anyone in, and no
    // record is left for the next case.
    Answer("/api/login", 200, R"({"status":3,"message":"No."})");
    Answer("/api/register", 200, R"({"status":3,"message":"No."})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture gathers requests over the whole test, while the count below is meant for
        // this case alone.
        ForgetRequests();
        LoginDialog& dialog = Open();
        if (c.reg) dialog.ToggleRegisterLogin(true);
        if (c.reg) Type("inputPlayerName", c.name);
        Type("inputEmail", c.email);
        Type("inputPassword", c.password);
        Agree(c.agree);
        const int before = Changes();
        c.reg ? dialog.HandleRegisterBtnClick() : dialog.HandleLoginBtnClick();
        if (c.message) {
            EXPECT_EQ(Message(), c.message);
            EXPECT_EQ(Changes(), before + 1);
        } else {
            // Read before Settle. The refusal's "No." has not come in yet, so an empty line here
            // is the work of sending.
            EXPECT_EQ(Message(), "") << "a sent request clears the line";
        }
        Settle();
        // Counted after Settle, so that a request sent in spite of a complaint would have had time
        // to arrive.
        EXPECT_EQ(Requests().size(), c.message ? 0u : 1u);
        // Typed input stays as it was.
        EXPECT_EQ(t.rt().FindAny("inputEmail")->GetComponent<engine::InputField>()->text(),
                  c.email);
    }
}

// One answer from the service to one of the three ways in, and the state it must leave behind.
struct AnswerCase {
    const char* what;
    const char* button;  // what the player does
    int http;
    std::string body;
    const char* message;  // shown afterwards
    bool signedIn;
};

// The same failure has a different text for each request: an empty body gives "Failed to connect!"
// for login and guest but "Failed to Connect!" for register, and an HTTP error on register gives
// no text at all.
TEST_F(LoginDialogTest, EachRequestShowsItsOwnTextsAndOnlyASuccessSignsIn) {
    const std::string user = UserJson("7", "tok-7", "Ann456", "dk3", "40", false);
    const std::string refused = R"({"status":401,"message":"Wrong e-mail or password."})";
    // The first row sends a complete sign-in record with status 500, so it fails if the body is
    // trusted before the HTTP status. "Success without a record" has status 6 but no user_data and
    // must count as a failure.
    const AnswerCase cases[] = {
        {"login, HTTP error", "login", 500, SignedInAnswer(user), "Failed to connect to server.",
         false},
        {"login, empty body", "login", 200, "", "Failed to connect!", false},
        {"login, not a record", "login", 200, "<html>", "Failed to connect!", false},
        {"login, refused", "login", 200, refused, "Wrong e-mail or password.", false},
        {"login, success", "login", 200, SignedInAnswer(user), "", true},
        {"login, success without a record", "login", 200, R"({"status":6})", "Failed to connect!",
         false},
        {"register, HTTP error shows nothing", "register", 503, "", "", false},
        {"register, empty body", "register", 200, "", "Failed to Connect!", false},
        {"register, refused", "register", 200, R"({"status":409,"message":"Taken, sorry"})",
         "Taken, sorry", false},
        {"register, success", "register", 200, SignedInAnswer(user), "", true},
        {"guest, HTTP error", "guest", 500, "", "Failed to connect to server.", false},
        {"guest, empty body", "guest", 200, "", "Failed to connect!", false},
        {"guest, refused", "guest", 200, R"({"status":503,"message":"Later."})", "Later.", false},
        {"guest, success", "guest", 200, SignedInAnswer(user), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A record left by an earlier success would hide the guest button and spoil the check that
        // a failure stores nothing.
        t.settings().DeleteAll();
        afterLogin_ = 0;
        // Copied into a std::string so that the comparisons below compare text and not pointers.
        const std::string what = c.button;
        const char* path = what == "login"      ? "/api/login"
                           : what == "register" ? "/api/register"
                                                : "/api/guest-login";
        Answer(path, c.http, c.body);
        LoginDialog& dialog = Open();
        // Guest play needs the agreement too, so it is given in every case.
        Agree(true);
        if (what == "register") {
            dialog.ToggleRegisterLogin(true);
            Type("inputPlayerName", "Ann456");
        }
        Type("inputEmail", "ann@ex.com");
        Type("inputPassword", "12345678");
        if (what == "login") dialog.HandleLoginBtnClick();
        if (what == "register") dialog.HandleRegisterBtnClick();
        if (what == "guest") {
            dialog.PlayAsGuest();
            EXPECT_FALSE(Active("BtnPlayAsGuest")) << "hidden while the request runs";
        }
        // Checked before any frame runs, while the request is out; after Settle the panel must be
        // hidden again, whatever the answer was.
        EXPECT_TRUE(Active("PnlLoading"));
        Settle();
        EXPECT_FALSE(Active("PnlLoading"));
        if (c.signedIn) {
            // What is stored is the object under "user_data", character for character, without the
            // status and message around it.
            EXPECT_EQ(t.settings().GetString("userData"), user);
            EXPECT_EQ(afterLogin_, 1) << "once at once";
            // Long enough for the closing animation to end and the dialog to go, which is when the
            // second call comes.
            t.Advance(0.35);
            EXPECT_TRUE(Gone());
            EXPECT_EQ(afterLogin_, 2) << "and once more when the dialog is gone";
        } else {
            EXPECT_EQ(Message(), c.message);
            EXPECT_FALSE(t.settings().HasKey("userData"));
            EXPECT_EQ(afterLogin_, 0);
            // Longer than the wait after a success, so a dialog that was wrongly closing would be
            // gone by now.
            t.Advance(0.5);
            EXPECT_FALSE(Gone()) << "a failure leaves the dialog open";
            if (what == "guest") {
                EXPECT_TRUE(Active("BtnPlayAsGuest")) << "offered again";
            }
        }
    }
}

// Uses values that a wrong encoding would change: "&" and "=" separate fields, "+" decodes to a
// space and so does "%20".
TEST_F(LoginDialogTest, FormValuesArriveAsTypedAndSignInRequestsCarryNoUserHeaders) {
    // A stored guest: registering turns it into the account.
    const std::string guest = UserJson("9", "guest-token-9", "Guest 9", "dk0", "25", true);
    // Stored before Open, because the dialog takes the guest's name and token from this record.
    t.settings().SetString("userData", guest);
    Answer("/api/register", 200, R"({"status":3,"message":"No."})");
    LoginDialog& dialog = Open();
    EXPECT_EQ(dialog.Inspect()["currentUsername"], "Guest 9");
    EXPECT_EQ(dialog.Inspect()["hasGuestAccessKey"], true);
    EXPECT_EQ(dialog.Inspect().dump().find("guest-token-9"), std::string::npos)
        << "the guest's token is not shown";
    EXPECT_FALSE(Active("BtnPlayAsGuest")) << "a device with a record gets no second guest";
    Agree(true);
    dialog.ToggleRegisterLogin(true);
    Type("inputPlayerName", "Tiger&Goat");
    Type("inputEmail", "a+b@ex.com");
    Type("inputPassword", "p&ss=w+rd%20");
    dialog.HandleRegisterBtnClick();
    Settle();
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // A record with id and token is in the settings, yet the request must not carry them as
    // headers. They travel as the form fields checked below.
    EXPECT_FALSE(seen[0].has_user_headers);
    EXPECT_EQ(seen[0].Field("username"), "Tiger&Goat");
    EXPECT_EQ(seen[0].Field("emailAddress"), "a+b@ex.com");
    EXPECT_EQ(seen[0].Field("password"), "p&ss=w+rd%20");
    EXPECT_EQ(seen[0].Field("gpn"), "Guest 9");
    EXPECT_EQ(seen[0].Field("gak"), "guest-token-9");
    EXPECT_EQ(t.settings().GetString("userData"), guest) << "a refusal keeps the record";
}

// Compares the raw body, which fixes the field order, the "@" written as %40, and that gpn and gak
// are present with empty values and not left out.
TEST_F(LoginDialogTest, WithoutAStoredRecordGpnAndGakAreSentEmpty) {
    Answer("/api/register", 200, R"({"status":3,"message":"No."})");
    LoginDialog& dialog = Open();
    EXPECT_TRUE(Active("BtnPlayAsGuest"));
    Agree(true);
    dialog.ToggleRegisterLogin(true);
    Type("inputPlayerName", "Ann456");
    Type("inputEmail", "ann@ex.com");
    Type("inputPassword", "12345678");
    dialog.HandleRegisterBtnClick();
    Settle();
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body,
              "username=Ann456&emailAddress=ann%40ex.com&password=12345678&gpn=&gak=");
}

// Walks one dialog through its states: login, register and back, then the forgot form and back.
// Each step must both show its own controls and hide those of the state before.
TEST_F(LoginDialogTest, ModesAndFacesShowTheirOwnControls) {
    LoginDialog& dialog = Open();
    EXPECT_EQ(TextOf("TxtTitle"), "Login");
    EXPECT_TRUE(Active("loginButton"));
    EXPECT_FALSE(Active("registerButton"));
    EXPECT_FALSE(Active("inputPlayerName"));
    Agree(false);
    // Refused for want of the agreement at the latest, so there is a message for the switch to
    // register mode to clear.
    dialog.HandleLoginBtnClick();  // a message to clear
    dialog.ToggleRegisterLogin(true);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(TextOf("TxtTitle"), "Register");
    for (const char* shown : {"registerButton", "linkLogin", "inputPlayerName"})
        EXPECT_TRUE(Active(shown)) << shown;
    for (const char* hidden : {"loginButton", "linkForgot", "linkRegister"})
        EXPECT_FALSE(Active(hidden)) << hidden;
    dialog.ToggleRegisterLogin(false);
    EXPECT_TRUE(Active("loginButton"));
    EXPECT_FALSE(Active("inputPlayerName"));

    dialog.ShowForgotForm();
    EXPECT_FALSE(Active("PanelLogin"));
    EXPECT_TRUE(Active("PanelForgot"));
    EXPECT_EQ(TextOf("TxtTitle"), "Reset Password") << "a title of its own";
    dialog.HideForgotForm();
    EXPECT_EQ(TextOf("TxtTitle"), "Login");
    EXPECT_TRUE(Active("PanelLogin"));
    EXPECT_FALSE(Active("PanelForgot"));
    EXPECT_FALSE(Active("PanelForgotResult"));

    // The agreement toggle clears the line whichever way it goes.
    t.rt().TakeCues();
    // The agreement is still off from above, so this is refused. The cues were emptied just
    // before, so a click sound from this call would be the only one found.
    dialog.PlayAsGuest();
    EXPECT_EQ(Message(), kAgreement);
    EXPECT_TRUE(Active("BtnPlayAsGuest")) << "not hidden without the agreement";
    EXPECT_TRUE(t.rt().TakeCues().empty()) << "and no click";
    Agree(true);
    EXPECT_EQ(Message(), "");
}

// A message about what was typed goes as soon as any field changes.
TEST_F(LoginDialogTest, ChangingAnyFieldClearsTheMessage) {
    // In register mode all three fields can be tried on one dialog.
    LoginDialog& dialog = Open();
    dialog.ToggleRegisterLogin(true);
    for (const char* field : {"inputPlayerName", "inputEmail", "inputPassword"}) {
        // Draws a fresh message on each pass. The texts typed so far never make the form valid:
        // the name is empty at first and then "x", short of the 6 characters needed.
        dialog.HandleRegisterBtnClick();
        ASSERT_NE(Message(), "") << field;
        Type(field, "x");
        EXPECT_EQ(Message(), "") << field;
    }
    dialog.ShowForgotForm();
    // Refused because no address has been typed, which gives the forgot form a message of its own
    // to clear.
    dialog.ForgotPassword();
    ASSERT_NE(Message(), "");
    Type("inputEmailForgot", "a");
    EXPECT_EQ(Message(), "");
}

// Unlike a sign-in, a successful reset does not close the dialog. The service's text goes to a
// separate result panel, and the player has to press OK.
TEST_F(LoginDialogTest, PasswordResetShowsTheAnswerAndWaitsForOk) {
    struct ResetCase {
        const char* what;
        int http;
        const char* body;
        const char* message;  // on the message line
        const char* result;   // on the result face; nullptr: not shown
    };
    const ResetCase cases[] = {
        {"HTTP error shows nothing", 502, "", "", nullptr},
        {"empty body", 200, "", "Failed to Connect!", nullptr},
        {"refused", 200, R"({"status":3,"message":"Try later"})", "Try later", nullptr},
        {"success", 200, R"({"status":6,"message":"A link is on its way."})", "",
         "A link is on its way."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetRequests();
        afterLogin_ = 0;
        Answer(account_testing::kResetPath, c.http, c.body);
        LoginDialog& dialog = Open();
        dialog.ShowForgotForm();
        // An address that fails the check comes first. Only one request may be counted below,
        // which proves that this attempt was not sent.
        Type("inputEmailForgot", "nope");
        dialog.ForgotPassword();
        EXPECT_EQ(Message(), "Invalid Email");
        Type("inputEmailForgot", "ann@ex.com");
        dialog.ForgotPassword();
        Settle();
        const auto seen = Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, account_testing::kResetPath);
        EXPECT_EQ(seen[0].Field(account_testing::kResetField), "ann@ex.com");
        // For the HTTP error this is empty, so sending has cleared "Invalid Email" and the failure
        // has put nothing in its place.
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(Active("PanelForgotResult"), c.result != nullptr);
        // The form and its result are never shown together: a failure leaves the form up for
        // another try.
        EXPECT_EQ(Active("PanelForgot"), c.result == nullptr);
        if (c.result) {
            EXPECT_EQ(TextOf("TxtResetResult"), c.result);
            // Well past the time a closing dialog takes, so staying open cannot be a matter of
            // waiting too briefly.
            t.Advance(1.0);
            EXPECT_FALSE(Gone()) << "open until OK";
            dialog.OnOKBtnPwdForgotRequest();
            t.Advance(0.35);
            EXPECT_TRUE(Gone());
            // Once only, against twice after a sign-in, which also calls it the moment the answer
            // arrives.
            EXPECT_EQ(afterLogin_, 1) << "closing runs the after-login action";
        }
    }
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Warning, "HTTP status 502"))
        << "the HTTP error goes to the log";
}

// Brackets the closing time: the dialog is still there after 0.25 seconds and gone after another
// 0.1. The callback runs at the end and not at the press.
TEST_F(LoginDialogTest, CloseRunsTheAfterLoginActionOnceAfterTheAnimation) {
    Open();
    ASSERT_TRUE(t.Press("CloseLoginDlg"));
    ASSERT_TRUE(t.Press("CloseLoginDlg")) << "still there while it closes";
    t.Advance(0.25);
    EXPECT_EQ(afterLogin_, 0);
    EXPECT_FALSE(Gone());
    t.Advance(0.1);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(afterLogin_, 1) << "a second press while closing runs nothing more";
    EXPECT_FALSE(t.settings().HasKey("userData"));
}

// The keyboard: Enter in a field sends the form of the mode shown, a press on the agreement's
// label ticks the box, Escape is the close button.
TEST_F(LoginDialogTest, EnterSendsTheFormTheLabelTicksTheBoxAndEscapeCloses) {
    // The agreement is left unticked, so Enter must end in the complaint about it once e-mail and
    // password have passed.
    Open();
    Type("inputEmail", "ada@example.com");
    Type("inputPassword", "longenough");
    auto enter_in = [&](const char* field) {
        // The press gives the field the focus; the key is queued after it and handled in the next
        // frame.
        ASSERT_TRUE(t.Press(field));
        t.rt().input().QueueKey(engine::Key::Enter);
        t.Frame();
    };
    enter_in("inputPassword");
    EXPECT_EQ(Message(), "Please read and agree to data saving policy below.");

    const engine::GameObject& label = *t.rt().Find("TxtAgreement");
    // The click goes to the label's position and not to the box, so the toggle can only change if
    // the label passes it on.
    t.rt().input().QueueClick(label.WorldPosition());
    t.Frame();
    EXPECT_TRUE(t.rt().FindAny("ToggleAgreement")->GetComponent<engine::Toggle>()->isOn());
    EXPECT_EQ(Message(), "") << "the change clears the message";

    dialog_->ToggleRegisterLogin(true);
    // Three letters are too few for a name. The message that follows exists only for registering,
    // which shows which form Enter sent.
    Type("inputPlayerName", "Ada");
    enter_in("inputEmail");
    EXPECT_EQ(Message(), kNameLength) << "in register mode Enter registers";

    t.rt().input().QueueKey(engine::Key::Escape);
    t.Advance(0.4);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(afterLogin_, 1) << "as the close button does";
    // The key was used up by the dialog, so the screen behind it does not also treat it as a step
    // back.
    EXPECT_FALSE(t.rt().input().BackKeyDown()) << "the dialog took the key";
}

// Looks for the password wherever it could show: the field's display, the Inspect output of field
// and dialog, and the log of a failed login.
TEST_F(LoginDialogTest, APasswordShowsOnlyItsMask) {
    LoginDialog& dialog = Open();
    const std::string secret = "Zebra&Crossing9";
    Type("inputEmail", "ann@ex.com");
    Type("inputPassword", secret);
    auto* field = t.rt().Find("inputPassword")->GetComponent<engine::InputField>();
    // The password is plain ASCII, so its size in bytes, 15, is also the number of characters to
    // mask.
    EXPECT_EQ(field->DisplayText(), std::string(secret.size(), '*'));
    EXPECT_EQ(field->Inspect().dump().find(secret), std::string::npos);
    EXPECT_EQ(dialog.Inspect().dump().find(secret), std::string::npos);
    Agree(true);
    // An HTTP error is chosen because it makes the dialog write to the log, where the password
    // must not turn up.
    Answer("/api/login", 500, "");
    dialog.HandleLoginBtnClick();
    Settle();
    for (const auto& [level, text] : t.log().lines()) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        // A form-encoded password would have %26 in place of "&", and the search for the whole
        // text would miss it. "Crossing" has nothing to escape and is found either way.
        EXPECT_EQ(text.find("Crossing"), std::string::npos) << text;
    }
}

TEST_F(LoginDialogTest, ADialogClosedMidRequestDropsTheAnswer) {
    Hold("/");
    // A full success, so if the answer were still handled it would store a record and run the
    // callback, and both checks at the end would fail.
    Answer("/api/login", 200, SignedInAnswer(UserJson("7", "t", "Ann456", "dk3", "40", false)));
    LoginDialog& dialog = Open();
    Agree(true);
    Type("inputEmail", "ann@ex.com");
    Type("inputPassword", "12345678");
    dialog.HandleLoginBtnClick();  // sent at once; its answer is held back
    // Loaded directly, without running a frame, since a frame would wait for the request that is
    // being held.
    t.rt().LoadSceneNow("Bare");   // the screen goes, and the dialog with it
    // Has to come before Settle for the same reason: its frames wait for the answer.
    server_->Release();
    Settle();
    EXPECT_FALSE(t.settings().HasKey("userData"));
    EXPECT_EQ(afterLogin_, 0);
}

}  // namespace

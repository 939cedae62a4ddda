/*
 * Plays whole account journeys against a test server: signing in and out, registering a guest,
 * deleting an account, and refreshing a profile while it changes. The tests script the server's
 * answers, press buttons or call the screen's controller, let the requests settle, and compare
 * labels, active panels and the stored userData record. That record decides whether somebody is
 * signed in, so tests write or delete it to choose the state a scene opens in. The last two tests
 * measure buttons on the canvas to find overlaps and controls that leave their box.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "engine/scene/Math.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "game/backend/LoginDialog.h"
#include "game/backend/ProfileSettingsDlg.h"
#include "game/menus/HomeSceneController.h"
#include "game/menus/MenuSceneController.h"

namespace {

using account_testing::SignedInAnswer;
using account_testing::UserJson;
using engine::GameObject;

class AccountFlowTest : public account_testing::BackendFixture {
  protected:
    // Returns with the scene started and its opening requests settled, so that what a test counts
    // or holds back afterwards is its own. A failed assertion here ends only this helper, not the
    // test that called it.
    void Open(const char* scene) {
        ASSERT_TRUE(t.rt().LoadSceneNow(scene));
        t.Frame();
        Settle();
    }
    void Type(const char* field, const std::string& text) {
        GameObject* o = t.rt().Find(field);
        ASSERT_NE(o, nullptr) << field;
        o->GetComponent<engine::InputField>()->SetText(text);
    }
    // Stops right after the login button is pressed, with the answer still to come. Callers can
    // look at the open dialog at that point and must call Settle before they check the result.
    void LogInThroughTheDialog(const char* opener) {
        ASSERT_TRUE(t.Press(opener));
        t.Frame();
        ASSERT_NE(t.rt().FindComponent<game::LoginDialog>(), nullptr);
        t.rt().Find("ToggleAgreement")->GetComponent<engine::Toggle>()->SetIsOn(true);
        Type("inputEmail", "ann@ex.com");
        Type("inputPassword", "12345678");
        ASSERT_TRUE(t.Press("loginButton"));
    }
    int RequestsTo(const std::string& path) {
        int n = 0;
        for (const auto& seen : Requests())
            n += seen.path == path;
        return n;
    }
    std::string Stored() { return t.settings().GetString("userData"); }
};

TEST_F(AccountFlowTest, SigningInFromEitherScreenRedrawsItsProfile) {
    const std::string user = UserJson("7", "tok-7", "Tiger77", "dk4", "55", false);
    Answer("/api/login", 200, SignedInAnswer(user));
    Answer("/api/get-user-info", 200, SignedInAnswer(user));
    for (const char* scene : {"MenuScene", "HomeScene"}) {
        SCOPED_TRACE(scene);
        // The first scene leaves its player signed in, and the sign-in button shows only when
        // nobody is.
        t.settings().DeleteKey("userData");
        Open(scene);
        const char* opener = std::string(scene) == "MenuScene" ? "BtnLoginTop" : "BtnSignIn";
        LogInThroughTheDialog(opener);
        auto* dialog = t.rt().FindComponent<game::LoginDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->gameObject().parent()->name(),
                  scene == std::string("MenuScene") ? "MenuCanvas" : "HomeCanvas")
            << "the host hands its canvas over";
        Settle();
        EXPECT_TRUE(Active("UserInfoPanel"));
        EXPECT_FALSE(Active("LoginPanel"));
        EXPECT_EQ(TextOf("LabelUserName"), "Tiger77");
        EXPECT_EQ(TextOf("labelPoints"), "55");
        // The dialog outlives the accepted login for a moment and closes by itself; 0.4 seconds
        // are enough for that.
        t.Advance(0.4);
        EXPECT_EQ(t.rt().FindComponent<game::LoginDialog>(), nullptr);
        // The store keeps the bare user record, not the answer that wraps it.
        EXPECT_EQ(Stored(), user);
    }
}

TEST_F(AccountFlowTest, TheDoubleAfterLoginActionAsksForOneProfileAtATime) {
    const std::string user = UserJson("7", "tok-7", "Tiger77", "dk4", "55", false);
    // The login answer says 55 points and the profile answer 60, so 60 on the label proves that a
    // refresh was drawn and not just the login.
    Answer("/api/login", 200, SignedInAnswer(user));
    Answer("/api/get-user-info", 200,
           SignedInAnswer(UserJson("7", "tok-7", "Tiger77", "dk4", "60", false)));
    Open("HomeScene");
    LogInThroughTheDialog("BtnSignIn");
    Settle();
    t.Advance(0.4);  // the dialog closes and runs the action again
    Settle();
    EXPECT_EQ(MaxInFlight(), 1);
    EXPECT_EQ(RequestsTo("/api/get-user-info"), 2) << "one for each run of the action";
    EXPECT_EQ(TextOf("labelPoints"), "60");

    // Three redraws in one frame: the later ones wait for the first and ask once after it.
    ForgetRequests();
    auto* home = t.rt().FindComponent<game::HomeSceneController>();
    // The first call sends a request; the other two find it under way and share a single
    // follow-up. That makes 1 + 1 = 2 requests, one after the other.
    home->ActionAfterLoginOrRegister();
    home->ActionAfterLoginOrRegister();
    home->ActionAfterLoginOrRegister();
    Settle();
    EXPECT_EQ(RequestsTo("/api/get-user-info"), 2) << "the redraws during one ask once more";
    EXPECT_EQ(MaxInFlight(), 1);
}

TEST_F(AccountFlowTest, AnAnswerAskedBeforeAProfileChangeDoesNotUndoIt) {
    // Opened while nobody is signed in, so no refresh goes out yet and the held request below is
    // the first.
    Open("HomeScene");
    t.settings().SetString("userData", UserJson("7", "tok-7", "OldName", "dk4", "55", false));
    Answer("/api/get-user-info", 200,
           SignedInAnswer(UserJson("7", "tok-7", "OldName", "dk4", "55", false)));
    // Keeps the answer at the server until Release, which leaves room to change the profile in
    // between.
    Hold("/api/get-user-info");
    auto* home = t.rt().FindComponent<game::HomeSceneController>();
    home->ActionAfterLoginOrRegister();  // asks; the server has read the old name
    const std::string saved = UserJson("7", "tok-7", "NewName", "dk9", "55", false);
    t.settings().SetString("userData", saved);  // as an accepted profile update stores it
    Answer("/api/get-user-info", 200, SignedInAnswer(saved));
    // Redraws from the store, so the new name is up while the server is still silent. From now on
    // the held answer is out of date.
    home->AfterProfileUpdated();
    EXPECT_EQ(TextOf("LabelUserName"), "NewName");
    server_->Release();
    Settle();
    // The held answer with the old name has arrived by now and must have changed neither the label
    // nor the store.
    EXPECT_EQ(TextOf("LabelUserName"), "NewName");
    EXPECT_EQ(Stored(), saved);
}

TEST_F(AccountFlowTest, SigningOutMidRefreshSignsNobodyBackIn) {
    const std::string user = UserJson("7", "tok-7", "Tiger77", "dk4", "55", false);
    t.settings().SetString("userData", user);
    Answer("/api/get-user-info", 200, SignedInAnswer(user));
    Open("HomeScene");
    // Comes after Open, because Open waits for the scene's own refresh and that one must not be
    // held.
    Hold("/api/get-user-info");
    auto* home = t.rt().FindComponent<game::HomeSceneController>();
    home->AfterProfileUpdated();  // a refresh in flight
    home->Logout();
    server_->Release();
    Settle();
    // A late answer written to the store would bring the whole record back, token included, and
    // sign the player in again.
    EXPECT_FALSE(t.settings().HasKey("userData"));
}

TEST_F(AccountFlowTest, AGuestRegistersFromTheProfileButtonAndKeepsTheAccount) {
    // Both records share the id 9 and the 25 points; the name, the token and the guest flag
    // differ. Registering upgrades the guest's account and does not start a second one.
    const std::string guest = UserJson("9", "guest-tok", "Guest 9", "dk0", "25", true);
    const std::string upgraded = UserJson("9", "new-tok", "Tiger99", "dk0", "25", false);
    t.settings().SetString("userData", guest);
    Answer("/api/register", 200, SignedInAnswer(upgraded));
    Open("MenuScene");
    ASSERT_TRUE(t.Press("BtnProfile"));  // a guest gets the sign-in dialog
    t.Frame();
    auto* dialog = t.rt().FindComponent<game::LoginDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Active("BtnPlayAsGuest"));
    dialog->ToggleRegisterLogin(true);
    t.rt().Find("ToggleAgreement")->GetComponent<engine::Toggle>()->SetIsOn(true);
    Type("inputPlayerName", "Tiger99");
    Type("inputEmail", "tiger@ex.com");
    Type("inputPassword", "12345678");
    ASSERT_TRUE(t.Press("registerButton"));
    Settle();
    const auto seen = Requests();
    ASSERT_FALSE(seen.empty());
    // The request has to carry the guest's old name and token from the stored record. Taking
    // back() also means that registering was the last request sent.
    EXPECT_EQ(seen.back().Field("gpn"), "Guest 9");
    EXPECT_EQ(seen.back().Field("gak"), "guest-tok");
    EXPECT_EQ(Stored(), upgraded);
    EXPECT_EQ(TextOf("LabelUserName"), "Tiger99");
    EXPECT_EQ(TextOf("labelPoints"), "25");
    t.Advance(0.4);
    ASSERT_TRUE(t.Press("BtnProfile"));  // registered now: the profile settings
    t.Frame();
    EXPECT_NE(t.rt().FindComponent<game::ProfileSettingsDlg>(), nullptr);
    EXPECT_EQ(t.rt().FindComponent<game::LoginDialog>(), nullptr);
}

TEST_F(AccountFlowTest, AnAcceptedDeletionWipesTheStoreAndShowsTheSignedOutMenu) {
    t.settings().SetString("userData", UserJson("7", "tok-7", "Tiger77", "dk4", "55", false));
    t.settings().SetInt("SFXOn", 1);
    t.settings().SetString("LeaderboardInfo", R"({"daily":[]})");
    Answer("/api/delete-account", 200, R"({"status":6})");
    for (const char* scene : {"MenuScene", "HomeScene"}) {
        SCOPED_TRACE(scene);
        // The deletion wipes userData with the rest, so the second scene needs its player again.
        t.settings().SetString("userData", UserJson("7", "tok-7", "Tiger77", "dk4", "55", false));
        Open(scene);
        ASSERT_TRUE(t.Press("BtnProfile"));
        t.Frame();
        ASSERT_TRUE(t.Press("BtnDeleteProfilePnl"));
        ASSERT_TRUE(t.Press("BtnDeleteProfileOK"));
        Settle();
        for (const char* key : {"userData", "SFXOn", "LeaderboardInfo"})
            EXPECT_FALSE(t.settings().HasKey(key)) << key;
        EXPECT_TRUE(Active("LoginPanel"));
        EXPECT_FALSE(Active("UserInfoPanel"));
    }
}

// A control's rectangle on the canvas.
engine::Rect CanvasRect(const GameObject& o) {
    const engine::Rect local = o.LocalRect();
    const engine::Affine m = o.LocalToCanvas();
    const engine::Vec2 a = m.Apply({local.x, local.y});
    const engine::Vec2 b = m.Apply({local.x + local.w, local.y + local.h});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// Strict comparisons let neighbours touch: with one box from 0 to 10 and the next from 10 to 20,
// 10 < 10 is false, so they do not overlap.
bool Overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Stops at an inactive or fully transparent object, so nothing below it counts. The children of a
// button are still visited: a button inside another is listed too and would be reported as
// overlapping its parent.
void ActiveButtons(GameObject& o, std::vector<GameObject*>& out) {
    if (!o.activeSelf() || o.WorldAlpha() <= 0.0f) return;
    if (o.GetComponent<engine::Button>()) out.push_back(&o);
    for (const auto& child : o.children())
        ActiveButtons(*child, out);
}

// Starts from each root, so controls on separate canvases are compared with one another as well.
std::vector<GameObject*> ActiveButtons(engine::Runtime& rt) {
    std::vector<GameObject*> out;
    for (GameObject* root : rt.Roots())
        ActiveButtons(*root, out);
    return out;
}

struct StateCase {
    const char* scene;
    bool signedIn;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

TEST_F(AccountFlowTest, EachButtonShowsOnlyInTheStateWhereItMeansSomethingAndNoneOverlap) {
    Answer("/api/get-user-info", 200, "");
    const StateCase cases[] = {
        {"HomeScene",
         false,
         {"BtnSignIn", "BtnProfile", "BtnPlay"},
         {"BtnLogout", "BtnLeaderboard"}},
        {"HomeScene", true, {"BtnLogout", "BtnLeaderboard", "BtnProfile"}, {"BtnSignIn"}},
        {"MenuScene",
         false,
         {"BtnLoginTop", "BtnLogin", "BtnProfile"},
         {"BtnLeaderboard", "BtnFriends", "BtnGame71"}},
        {"MenuScene",
         true,
         {"BtnLeaderboard", "BtnFriends", "BtnGame71", "BtnProfile"},
         {"BtnLoginTop", "BtnLogin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + (c.signedIn ? " signed in" : " signed out"));
        if (c.signedIn) {
            t.settings().SetString("userData", UserJson("7", "t", "Tiger77", "dk4", "5", false));
        } else {
            t.settings().DeleteKey("userData");
        }
        Open(c.scene);
        t.Advance(0.6);  // the menu's panels slide in
        for (const char* name : c.shown)
            EXPECT_TRUE(Active(name)) << name;
        for (const char* name : c.hidden)
            EXPECT_FALSE(Active(name)) << name;
        const auto buttons = ActiveButtons(t.rt());
        int signIns = 0;
        for (GameObject* b : buttons) {
            // Goes by the caption the player reads, since the sign-in buttons have different
            // names.
            const auto* caption = b->GetComponentInChildren<engine::Text>();
            if (caption && caption->text == "SIGN IN") ++signIns;
        }
        EXPECT_LE(signIns, 1) << "one SIGN IN button at most";
        // Starting j after i checks each pair once and no button against itself: 5 buttons make 10
        // checks.
        for (size_t i = 0; i < buttons.size(); ++i) {
            for (size_t j = i + 1; j < buttons.size(); ++j) {
                EXPECT_FALSE(Overlap(CanvasRect(*buttons[i]), CanvasRect(*buttons[j])))
                    << buttons[i]->name() << " and " << buttons[j]->name();
            }
        }
        GameObject* wallet = t.rt().Find("BtnDiamonds");
        ASSERT_NE(wallet, nullptr);
        for (const char* panel : {"UserInfoPanel", "LoginPanel"}) {
            if (GameObject* p = t.rt().Find(panel)) {
                EXPECT_FALSE(Overlap(CanvasRect(*wallet), CanvasRect(*p))) << panel;
            }
        }
    }
}

// A null opener means the scene itself is the screen to check. A null body means there is no box,
// so the buttons of the whole scene are compared.
struct DialogLayoutCase {
    const char* what;
    const char* scene;
    const char* opener;
    const char* body;
};

TEST_F(AccountFlowTest, TheAccountScreensKeepTheirButtonsApartAndInsideTheirBoxes) {
    Answer("/api/get-user-info", 200, "");
    Answer("/api/leaderboards", 200, "");
    t.settings().SetString("userData", UserJson("7", "t", "Tiger77", "dk4", "5", false));
    t.settings().SetString("LeaderboardInfo",
                           R"({"daily":[{"score":3,"avatar_code":"dk1","username":"abcdef"}],)"
                           R"("monthly":[],"overall":[]})");
    const DialogLayoutCase cases[] = {
        {"profile settings", "HomeScene", "BtnProfile", "PnlProfileSettings"},
        {"leaderboards", "LeaderboardScene", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.scene);
        if (c.opener) {
            ASSERT_TRUE(t.Press(c.opener));
        }
        t.Advance(0.6);
        std::vector<GameObject*> buttons;
        if (c.body) {
            GameObject* body = t.rt().Find(c.body);
            ASSERT_NE(body, nullptr);
            // Gathers only the buttons inside the box, because the dialog lies over the scene and
            // may well cover the buttons behind it.
            ActiveButtons(*body, buttons);
            const engine::Rect box = CanvasRect(*body);
            for (GameObject* b : buttons) {
                const engine::Rect r = CanvasRect(*b);
                EXPECT_TRUE(r.x >= box.x && r.y >= box.y && r.x + r.w <= box.x + box.w &&
                            r.y + r.h <= box.y + box.h)
                    << b->name() << " leaves the box";
            }
        } else {
            buttons = ActiveButtons(t.rt());
        }
        // Without a minimum, the pair checks would pass on a screen that shows no buttons at all.
        EXPECT_GE(buttons.size(), 3u);
        for (size_t i = 0; i < buttons.size(); ++i) {
            for (size_t j = i + 1; j < buttons.size(); ++j) {
                EXPECT_FALSE(Overlap(CanvasRect(*buttons[i]), CanvasRect(*buttons[j])))
                    << buttons[i]->name() << " and " << buttons[j]->name();
            }
        }
    }
    // The sign-in dialog, in each of its modes.
    t.settings().DeleteKey("userData");
    // The profile settings needed a signed-in player, while BtnSignIn shows only once the record
    // is gone.
    Open("HomeScene");
    ASSERT_TRUE(t.Press("BtnSignIn"));
    t.Advance(0.6);
    auto* dialog = t.rt().FindComponent<game::LoginDialog>();
    ASSERT_NE(dialog, nullptr);
    // Mode 0 is the dialog as it opens. The modes follow one another on the same dialog, so
    // controls left active by the previous form would show up as overlaps.
    for (int mode = 0; mode < 3; ++mode) {
        if (mode == 1) dialog->ToggleRegisterLogin(true);
        if (mode == 2) dialog->ShowForgotForm();
        std::vector<GameObject*> controls;
        ActiveButtons(*t.rt().Find("pnlLoaginBox"), controls);
        const engine::Rect box = CanvasRect(*t.rt().Find("pnlLoaginBox"));
        for (GameObject* b : controls) {
            const engine::Rect r = CanvasRect(*b);
            EXPECT_TRUE(r.x >= box.x && r.y >= box.y && r.x + r.w <= box.x + box.w &&
                        r.y + r.h <= box.y + box.h)
                << b->name() << " leaves the box in mode " << mode;
        }
        for (size_t i = 0; i < controls.size(); ++i) {
            for (size_t j = i + 1; j < controls.size(); ++j) {
                EXPECT_FALSE(Overlap(CanvasRect(*controls[i]), CanvasRect(*controls[j])))
                    << controls[i]->name() << " and " << controls[j]->name() << " in mode " << mode;
            }
        }
    }
}

}  // namespace

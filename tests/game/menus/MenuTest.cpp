/*
 * Checks how the opening, home, info and menu scenes lead to one another and to the game scenes,
 * and what that leaves in the settings and in Dormakel's static fields. NavigationHelper is tested
 * alone first; the other tests use ShellTest, which loads a scene in a TestRuntime and then
 * presses named buttons, queues keys or calls a controller. Game type, mode and difficulty pass
 * from scene to scene through the static fields, which outlive a runtime, so a test that relies on
 * an earlier value sets it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestRuntime.h"
#include "engine/ui/Text.h"
#include "game/backend/LoginDialog.h"
#include "game/backend/ProfileSettingsDlg.h"
#include "game/config/Config.h"
#include "game/menus/HomeSceneController.h"
#include "game/menus/MenuSceneController.h"
#include "game/offline/OfflineGame.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/Scenes.h"
#include "game/ui/NavigationHelper.h"

namespace {

using game::Dormakel;
using testing_support::TestRuntime;

constexpr const char* kRegistered =
    R"({"user_id":"42","api_access_token":"t","email":"a@b.c","username":"Ann",)"
    R"("avatar_code":"dk7","score":"120","status":6,"guest":false})";
// Has a user id and a token like the registered record, but "guest" is true and there is no email.
constexpr const char* kGuest =
    R"({"user_id":"43","api_access_token":"t","username":"Guest 43","avatar_code":"dk1",)"
    R"("score":"0","guest":true})";

// The first digit of a code is the mode and the second the type: "72" gives mode 7 and type 2.
struct GameCodeCase {
    const char* code;
    int type;
    int mode;
    const char* scene;  // nullptr: nothing to load
};

TEST(NavigationHelperTest, GameCodesSetTheSessionFieldsAndNameTheScreen) {
    // The last two rows name no scene but still set both fields: "59" leaves type 9 and mode 5. A
    // caller therefore has to look at the result before going on.
    const GameCodeCase cases[] = {
        {"60", 0, 6, "OfflineGameScene"},
        {"61", 1, 6, "OfflineGameScene"},
        {"72", 2, 7, "OnlineGameScene"},
        {"82", 2, 8, "OnlineGameScene"},
        {"90", 0, 9, nullptr},
        {"59", 9, 5, nullptr},
    };
    for (const auto& c : cases) {
        Dormakel::difficulty = Dormakel::MEDIUM;
        const auto scene = game::NavigationHelper::ApplyGameCode(c.code);
        EXPECT_EQ(Dormakel::gameType, c.type) << c.code;
        EXPECT_EQ(Dormakel::gameMode, c.mode) << c.code;
        EXPECT_EQ(Dormakel::difficulty, Dormakel::MEDIUM) << "never touched";
        if (c.scene) {
            // `scene` is an optional, so an empty one fails this comparison without being
            // dereferenced.
            EXPECT_EQ(scene, std::string(c.scene)) << c.code;
        } else {
            EXPECT_FALSE(scene) << c.code;
        }
    }
    // The table left 9 here, so a known value is set to show that refused text writes nothing.
    // "6x" is refused although it starts with a digit, and "99999" although it is all digits.
    Dormakel::gameType = 1;
    for (const char* bad : {"", "6x", "99999", "-"}) {
        EXPECT_FALSE(game::NavigationHelper::ApplyGameCode(bad)) << bad;
    }
    EXPECT_EQ(Dormakel::gameType, 1) << "text that is no number changes nothing";
}

class ShellTest : public ::testing::Test {
  protected:
    // Without `user` the settings stay as they are, so a second Open in the same test keeps
    // whoever was signed in; it does not sign anyone out.
    void Open(const char* scene, const char* user = nullptr) {
        if (user) t.settings().SetString("userData", user);
        game::RegisterScenes(t.rt());
        ASSERT_TRUE(t.rt().LoadSceneNow(scene));
        t.Frame();
    }
    // False both for an object that does not exist and for one hidden by itself or by a parent, so
    // a misspelt name would satisfy an EXPECT_FALSE.
    bool Active(const char* name) {
        auto* o = t.rt().FindAny(name);
        return o && o->activeInHierarchy();
    }
    std::string TextOf(const char* name) {
        auto* o = t.rt().FindAny(name);
        auto* text = o ? o->GetComponent<engine::Text>() : nullptr;
        return text ? text->text : "<none>";
    }
    TestRuntime t;
};

TEST_F(ShellTest, MenuLaunchesTwoPlayerGameAtOnceKeepingTheDifficulty) {
    // Set before the launch, as a two-player game skips the difficulty panel and must leave the
    // earlier choice alone.
    Dormakel::difficulty = Dormakel::HARD;
    Open("MenuScene");
    ASSERT_TRUE(t.Press("BtnGame60"));
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "OfflineGameScene");
    EXPECT_EQ(Dormakel::gameType, Dormakel::TWOPLAYERGAME);
    EXPECT_EQ(Dormakel::gameMode, Dormakel::OFFLINE);
    EXPECT_EQ(Dormakel::difficulty, Dormakel::HARD);
}

TEST_F(ShellTest, OnePlayerCodesAskForTheDifficultyFirst) {
    for (const char* code : {"61", "62"}) {
        Open("MenuScene");
        ASSERT_TRUE(t.Press((std::string("BtnGame") + code).c_str()));
        // Gives the panel time to open. The scene must still be the menu, since nothing is loaded
        // until a difficulty is chosen.
        t.Advance(0.6);
        EXPECT_EQ(t.rt().sceneName(), "MenuScene");
        ASSERT_TRUE(Active("PnlDifficulty"));
        EXPECT_TRUE(Active("DifficultyDim"));
        ASSERT_TRUE(t.Press("BtnHard"));
        t.Frame();
        EXPECT_EQ(t.rt().sceneName(), "OfflineGameScene");
        // The second character is the type, so "61" expects 1 and "62" expects 2.
        EXPECT_EQ(Dormakel::gameType, code[1] - '0');
        EXPECT_EQ(Dormakel::gameMode, Dormakel::OFFLINE);
        EXPECT_EQ(Dormakel::difficulty, Dormakel::HARD);
        t.Frame();
        auto* match = t.rt().FindComponent<game::OfflineGame>();
        ASSERT_NE(match, nullptr);
        // Shows that the choice reached the match itself and not only the static field: HARD means
        // a search depth of 4.
        EXPECT_EQ(match->MiniMaxDepth, 4);
    }
}

TEST_F(ShellTest, OnlineCodesLoadTheOnlineScreen) {
    for (auto [button, type, mode] :
         {std::tuple{"BtnGame71", 1, 7}, std::tuple{"BtnGame82", 2, 8}}) {
        // A user is needed here, because the menu hides the online buttons when nobody is signed
        // in.
        Open("MenuScene", kRegistered);
        ASSERT_TRUE(t.Press(button)) << button;
        t.Frame();
        EXPECT_EQ(t.rt().sceneName(), "OnlineGameScene");
        EXPECT_EQ(Dormakel::gameType, type);
        EXPECT_EQ(Dormakel::gameMode, mode);
    }
}

TEST_F(ShellTest, MenuShowsWhoIsSignedIn) {
    // The signed-out half has to come first, as Open can add a user but not remove one.
    Open("MenuScene");
    EXPECT_TRUE(Active("LoginPanel"));
    EXPECT_TRUE(Active("BtnLogin"));
    EXPECT_FALSE(Active("BtnOnline"));
    EXPECT_FALSE(Active("BtnGame71"));
    EXPECT_FALSE(Active("BtnLeaderboard"));

    Open("MenuScene", kRegistered);
    EXPECT_FALSE(Active("LoginPanel"));
    EXPECT_FALSE(Active("BtnLogin"));
    EXPECT_FALSE(Active("BtnLoginTop"));
    EXPECT_TRUE(Active("BtnGame71"));
    EXPECT_TRUE(Active("BtnLeaderboard"));
    EXPECT_EQ(TextOf("LabelUserName"), "Ann");
    EXPECT_EQ(TextOf("labelPoints"), "120");
}

TEST_F(ShellTest, GuestSeesOnlinePlayAndGetsTheSignInDialogFromTheProfile) {
    Open("MenuScene", kGuest);
    // A guest counts as signed in for online play, but the profile button leads to the sign-in
    // dialog instead of the profile settings.
    EXPECT_TRUE(Active("BtnGame81"));
    ASSERT_TRUE(t.Press("BtnProfile"));
    EXPECT_NE(t.rt().FindComponent<game::LoginDialog>(), nullptr);
    EXPECT_EQ(t.rt().FindComponent<game::ProfileSettingsDlg>(), nullptr);
}

TEST_F(ShellTest, AccountDeletionClearsEverySettingAndShowsTheSignInState) {
    // These two settings have nothing to do with the account. Deletion must remove them too,
    // whereas Logout keeps "MusicOn".
    t.settings().SetInt("MusicOn", 1);
    t.settings().SetString("BoardBg", "board_bg_3");
    Open("MenuScene", kRegistered);
    auto* menu = t.rt().FindComponent<game::MenuSceneController>();
    ASSERT_NE(menu, nullptr);
    menu->OnProfileDeleted();
    // The diamond keys must be gone as well, so the redraw that follows the deletion may not grant
    // a new wallet.
    for (const char* key : {"userData", "MusicOn", "BoardBg", "DiamondCount", "DiamondInitDone"}) {
        EXPECT_FALSE(t.settings().HasKey(key)) << key;
    }
    // No frame is run after the call, so OnProfileDeleted has to redraw the menu itself.
    EXPECT_TRUE(Active("BtnLogin"));
    EXPECT_FALSE(Active("BtnGame71"));
}

TEST_F(ShellTest, BackKeyLeavesTheMenuForHomeAndQuitsFromHomeOnlyWhenConfirmed) {
    Open("MenuScene");
    // Keys are only queued here and take effect in a later frame, hence the Frame or Advance after
    // each one.
    t.rt().input().QueueBackKey();
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "HomeScene");
    Open("OpeningScene");
    t.rt().input().QueueBackKey();
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "OpeningScene") << "the opening screen ignores it";
    Open("InfoScene");
    t.rt().input().QueueBackKey();
    t.Frame();
    EXPECT_EQ(t.rt().sceneName(), "OpeningScene");

    Open("HomeScene");
    t.rt().input().QueueBackKey();
    t.Advance(0.5);
    EXPECT_FALSE(t.rt().quitRequested()) << "home asks first";
    ASSERT_TRUE(Active("BtnCancel"));
    t.rt().input().QueueKey(engine::Key::Escape);
    t.Advance(0.5);
    EXPECT_FALSE(Active("BtnCancel")) << "Escape answers the question with Cancel";
    EXPECT_FALSE(t.rt().quitRequested());
    // With no question open, Escape acts like the back key and asks again; the quit request comes
    // only after BtnOk.
    t.rt().input().QueueKey(engine::Key::Escape);
    t.Advance(0.5);
    ASSERT_TRUE(t.Press("BtnOk"));
    t.Advance(0.5);
    EXPECT_TRUE(t.rt().quitRequested());
}

TEST_F(ShellTest, LogoutForgetsTheUserAndTheWalletOnly) {
    t.settings().SetInt("MusicOn", 1);
    t.settings().SetString("lastTimePressed", "1767225600");
    t.settings().SetString("LeaderboardInfo", "{}");
    Open("HomeScene", kRegistered);
    // The test stores no count, so the 5 was granted when the home screen opened. That gives
    // Logout a wallet to remove.
    EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), 5);
    auto* home = t.rt().FindComponent<game::HomeSceneController>();
    ASSERT_NE(home, nullptr);
    home->Logout();
    for (const char* gone : {"userData", "DiamondCount", "DiamondInitDone", "LeaderboardInfo"}) {
        EXPECT_FALSE(t.settings().HasKey(gone)) << gone;
    }
    // "lastTimePressed" stays with the device's settings, while "LeaderboardInfo" goes with the
    // user.
    EXPECT_TRUE(t.settings().HasKey("MusicOn"));
    EXPECT_TRUE(t.settings().HasKey("lastTimePressed"));
    EXPECT_TRUE(Active("UserInfoPanel")) << "the screen is not redrawn by the sign-out itself";
    Open("MenuScene");
    EXPECT_EQ(t.settings().GetInt("DiamondCount", -1), 5) << "the next screen grants again";
}

TEST_F(ShellTest, PrivacyPolicyOpensTheConfiguredAddress) {
    Open("InfoScene");
    ASSERT_TRUE(t.Press("BtnPrivacy"));
    // Must be fatal, since the next line reads the first element.
    ASSERT_EQ(t.platform().openedUrls().size(), 1u);
    EXPECT_EQ(t.platform().openedUrls()[0], game::Config::Get().backend_privacy_policy_url);
    ASSERT_TRUE(t.Press("BtnHome"));
    t.Frame();
    // BtnHome on the info screen leads to the opening scene, not to "HomeScene", just as the back
    // key does there.
    EXPECT_EQ(t.rt().sceneName(), "OpeningScene");
}

}  // namespace

/*
 * Drives the profile settings dialog through its buttons and input field and checks what it shows,
 * sends and stores. SetUp leaves a signed-in record under "userData"; a test scripts the server
 * with Answer, calls Open, presses buttons, and calls Settle before it reads labels, requests or
 * settings. The two callbacks given to Init count their runs, and the delete one also wipes the
 * settings, so counters and settings together show which branch the dialog took. Closing takes
 * time, so Gone is asked only after the clock has been advanced.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "AccountFixture.h"
#include "engine/scene/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "game/backend/ProfileSettingsDlg.h"

namespace {

using account_testing::UserJson;
using game::ProfileSettingsDlg;

class ProfileSettingsDlgTest : public account_testing::BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        // Kept as exact text, so a comparison notices a rewritten record even when its values are
        // the same.
        stored_ = UserJson("42", "tok-42", "Ann456", "dk7", "120", false);
        t.settings().SetString("userData", stored_);
        // A setting outside the user record: it lets the deletion test tell a full wipe from the
        // removal of "userData" alone.
        t.settings().SetInt("MusicOn", 1);
    }
    // Instantiates the dialog, calls Init and then runs one frame before the test presses or reads
    // anything. The callbacks count into members of the fixture, so a loop that expects a count of
    // one has to reset its counter for each case.
    ProfileSettingsDlg& Open() {
        engine::GameObject& canvas = BareScreen();
        engine::GameObject* root =
            t.rt().resources().Instantiate(t.rt(), "ProfileSettingsDlg", &canvas);
        EXPECT_NE(root, nullptr);
        auto* dialog = root->GetComponent<ProfileSettingsDlg>();
        dialog->Init(
            &canvas, [this] { ++updated_; },
            [this] {
                ++deleted_;
                t.settings().DeleteAll();  // as the hosts do
            });
        t.Frame();
        return *dialog;
    }
    std::string Avatar() {
        return t.rt().FindAny("ImgProfile")->GetComponent<engine::Image>()->spritePath();
    }
    void Name(const std::string& name) {
        t.rt().Find("InpputUsername")->GetComponent<engine::InputField>()->SetText(name);
    }
    bool Gone() { return t.rt().FindComponent<ProfileSettingsDlg>() == nullptr; }

    std::string stored_;
    int updated_ = 0;
    int deleted_ = 0;
};

TEST_F(ProfileSettingsDlgTest, OpensOnTheStoredAvatarAndNameAndTheCarouselWraps) {
    ProfileSettingsDlg& dialog = Open();
    EXPECT_EQ(Avatar(), "avatar/dk7");
    EXPECT_EQ(dialog.Inspect()["username"], "Ann456");
    EXPECT_FALSE(Active("PnlConfirmDeleteProfile"));
    struct Step {
        const char* button;
        int times;
        const char* avatar;
    };
    // The avatars run from dk0 to dk30, and each step goes on from where the last one ended. From
    // dk7, 23 presses reach dk30 and one more wraps to dk0; the final 8 go from dk30 to dk0 and
    // then 7 further, back to dk7.
    const Step steps[] = {{"BtnNext", 23, "avatar/dk30"},    {"BtnNext", 1, "avatar/dk0"},
                          {"BtnPrevious", 1, "avatar/dk30"}, {"BtnPrevious", 30, "avatar/dk0"},
                          {"BtnPrevious", 1, "avatar/dk30"}, {"BtnNext", 8, "avatar/dk7"}};
    for (const auto& s : steps) {
        for (int i = 0; i < s.times; ++i)
            ASSERT_TRUE(t.Press(s.button));
        EXPECT_EQ(Avatar(), s.avatar) << s.button << " x" << s.times;
    }
    EXPECT_TRUE(Requests().empty()) << "stepping sends nothing";
}

TEST_F(ProfileSettingsDlgTest, SaveSendsNamesOfSixToThirteenAndTheChosenAvatar) {
    struct NameCase {
        const char* name;
        bool sent;
    };
    // Both edges of the length rule: 5 and 14 characters stay unsent, 6 and 13 go out. The last
    // name has 8 characters, one of them two bytes long, and ends in characters that have a
    // meaning in form encoding.
    const NameCase cases[] = {{"Ann45", false}, {"Ann45678901234", false},
                              {"Ann456", true}, {"Ann4567890123", true},
                              {"", false},      {"T\xC3\xADger&=+", true}};
    // A refusal leaves the stored avatar at dk7, so one press of BtnNext gives dk8 in each case.
    Answer("/api/update-profile", 200, R"({"status":400,"message":"Not now"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRequests();
        Open();
        ASSERT_TRUE(t.Press("BtnNext"));  // avatar 8
        Name(c.name);
        ASSERT_TRUE(t.Press("BtnSaveProfile"));
        Settle();
        const auto seen = Requests();
        if (!c.sent) {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(TextOf("LabelErrorMessage"),
                      "Username should be between 6 and 13 character long.");
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, "/api/update-profile");
        EXPECT_EQ(seen[0].Field("avatar_id"), "dk8");
        EXPECT_EQ(seen[0].Field("username"), c.name);
        EXPECT_EQ(seen[0].user_id, "42");
        EXPECT_EQ(seen[0].access_token, std::string(net_testing::kTestTokenPrefix) + "tok-42");
        EXPECT_EQ(TextOf("LabelErrorMessage"), "Not now") << "the server's refusal";
        EXPECT_EQ(t.settings().GetString("userData"), stored_);
    }
    // Not reset between the cases, so zero here covers the refused saves as well as the unsent
    // ones.
    EXPECT_EQ(updated_, 0);
}

TEST_F(ProfileSettingsDlgTest, OnlyAnAcceptedSaveStoresRunsTheUpdateAndCloses) {
    const std::string fresh = UserJson("42", "tok-42", "Tiger99", "dk8", "120", false);
    struct SaveCase {
        const char* what;
        int http;
        std::string body;
        const char* message;
        bool saved;
    };
    // The first body claims status 6, yet the HTTP 500 decides. An empty 200 body has a message of
    // its own, and only a refusal shows the server's text.
    const SaveCase cases[] = {
        {"HTTP error", 500, R"({"status":6})", "Failed to connect to server.", false},
        {"empty body", 200, "", "Failed to connect!", false},
        {"refused", 200, R"({"status":409,"message":"Name taken"})", "Name taken", false},
        {"accepted", 200, R"({"status":6,"message":"Saved","user_data":)" + fresh + "}", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t.settings().SetString("userData", stored_);
        updated_ = 0;
        Answer("/api/update-profile", c.http, c.body);
        Open();
        Name("Tiger99");
        ASSERT_TRUE(t.Press("BtnSaveProfile"));
        Settle();
        EXPECT_EQ(TextOf("LabelErrorMessage"), c.message);
        EXPECT_EQ(t.settings().GetString("userData"), c.saved ? fresh : stored_);
        // Checked before the clock moves: the update callback runs when the answer is handled, not
        // when the dialog has finished closing.
        EXPECT_EQ(updated_, c.saved ? 1 : 0);
        t.Advance(0.35);
        EXPECT_EQ(Gone(), c.saved);
    }
}

TEST_F(ProfileSettingsDlgTest, ClosingAfterSteppingChangesNothing) {
    Open();
    ASSERT_TRUE(t.Press("BtnNext"));
    // Seven characters, a length that could be saved, so the missing request is due to closing and
    // not to the name rule.
    Name("Someone");
    ASSERT_TRUE(t.Press("BtnClose"));
    t.Advance(0.35);
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(t.settings().GetString("userData"), stored_);
    EXPECT_EQ(updated_, 0) << "closing runs no callback";
}

TEST_F(ProfileSettingsDlgTest, DeletionIsConfirmedAndOnlyAnAcceptedOneWipes) {
    struct DeleteCase {
        const char* what;
        int http;
        const char* body;
        const char* message;
        bool deleted;
    };
    // Only the HTTP error puts up a message here; an empty body and a refusal leave the label
    // blank, and the dialog stays open all the same.
    const DeleteCase cases[] = {
        {"HTTP error", 500, "", "Failed to connect to server.", false},
        {"empty body", 200, "", "", false},
        {"refused", 200, R"({"status":404,"message":"Gone"})", "", false},
        {"accepted", 200, R"({"status":6,"message":"Deleted"})", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetRequests();
        t.settings().SetString("userData", stored_);
        t.settings().SetInt("MusicOn", 1);
        deleted_ = 0;
        Answer("/api/delete-account", c.http, c.body);
        Open();
        ASSERT_TRUE(t.Press("BtnDeleteProfilePnl"));
        EXPECT_TRUE(Active("PnlConfirmDeleteProfile"));
        ASSERT_TRUE(t.Press("BtnDeleteProfileCancel"));
        EXPECT_FALSE(Active("PnlConfirmDeleteProfile"));
        // Opening the panel and cancelling it must send nothing, so the single request counted
        // below comes from the OK button.
        EXPECT_TRUE(Requests().empty());
        ASSERT_TRUE(t.Press("BtnDeleteProfilePnl"));
        ASSERT_TRUE(t.Press("BtnDeleteProfileOK"));
        Settle();
        const auto seen = Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].user_id, "42");
        EXPECT_EQ(TextOf("ErroMsgDeleteAcc"), c.message);
        const auto& history =
            t.rt().FindAny("ErroMsgDeleteAcc")->GetComponent<engine::Animator>()->history();
        // The label's animation plays once when there is a message and not at all when the text is
        // empty.
        EXPECT_EQ(history.size(), std::string(c.message).empty() ? 0u : 1u);
        EXPECT_EQ(deleted_, c.deleted ? 1 : 0);
        EXPECT_EQ(t.settings().HasKey("userData"), !c.deleted);
        EXPECT_EQ(t.settings().HasKey("MusicOn"), !c.deleted);
        t.Advance(0.35);
        EXPECT_EQ(Gone(), c.deleted);
        if (!c.deleted) {
            EXPECT_TRUE(Active("PnlConfirmDeleteProfile")) << "stays open";
        }
    }
}

}  // namespace

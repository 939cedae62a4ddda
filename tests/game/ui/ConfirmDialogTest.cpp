/*
 * Drives the confirm dialog frame by frame and checks when it closes and whether its action runs.
 * A press on either button starts a closing delay of 18 frames; with OK the action runs on the
 * last of them, just before the dialog goes. Most tests begin with OpenQuitQuestion(), which also
 * empties the recorded cues and triggers, so that later checks see only what the presses caused.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DialogFixture.h"
#include "engine/scene/Animator.h"
#include "game/ui/ConfirmDialog.h"

namespace {

using dialog_tests::DialogFixture;
using Cues = std::vector<std::string>;
using Triggers = std::vector<std::pair<std::string, std::string>>;

constexpr int kCloseFrames = 18;  // 0.3 s of 1/60 s frames
constexpr int kOpenFrames = 30;   // 0.5 s

class ConfirmDialogTest : public DialogFixture {
  protected:
    // The quit question of a match screen, opened and past its opening animation.
    void OpenQuitQuestion() {
        dialog = Open<game::ConfirmDialog>("ConfirmDialog");
        // ASSERT_NE returns without a value, so this helper has to be void and hands the dialog
        // over in a member.
        ASSERT_NE(dialog, nullptr);
        dialog->Init(canvas, "Quit Game?", "Game is not Over. Do you want to quit?", "Quit",
                     [this] {
                         ++actions;
                         dialogAliveAtAction = rt().FindAny("ConfirmDialog") != nullptr;
                     });
        // One frame for the dialog to start and 30 for its opening animation.
        t.Frames(kOpenFrames + 1);
        rt().TakeCues();
        rt().TakeTriggers();
    }
    // FindAny also finds inactive objects, so this means removed, not merely hidden.
    bool DialogGone() { return rt().FindAny("ConfirmDialog") == nullptr; }

    // Not to be used after the dialog has closed; ask DialogGone() instead.
    game::ConfirmDialog* dialog = nullptr;
    int actions = 0;
    // Written by the action itself, since after the frame it would be too late to see which came
    // first.
    bool dialogAliveAtAction = false;
};

TEST_F(ConfirmDialogTest, OpensWithItsTextsOverTheCanvasAndGrowsIn) {
    dialog = Open<game::ConfirmDialog>("ConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->Init(canvas, "Quit Game?", "Game is not Over. Do you want to quit?", "Quit", nullptr);
    t.Frame();
    EXPECT_EQ(Get<engine::Text>("DlgTitle")->text, "Quit Game?");
    EXPECT_EQ(Get<engine::Text>("DlgMessage")->text, "Game is not Over. Do you want to quit?");
    EXPECT_EQ(rt().Find("BtnOk")->GetComponentInChildren<engine::Text>()->text, "Quit");
    EXPECT_EQ(rt().Find("BtnCancel")->GetComponentInChildren<engine::Text>()->text, "Cancel")
        << "the cancel label comes from the template";
    engine::GameObject* body = rt().Find("PnlDialog");
    // One frame in, the body is still growing; 30 frames later it has its full size.
    EXPECT_LT(body->rect.localScale.x, 1.0f);
    t.Frames(kOpenFrames);
    EXPECT_FLOAT_EQ(body->rect.localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(body->alpha, 1.0f);
    EXPECT_EQ(dialog->gameObject().parent(), canvas);
}

TEST_F(ConfirmDialogTest, CancelClosesAfterTheDelayAndRunsNothing) {
    OpenQuitQuestion();
    Press("BtnCancel");
    // Both cues belong to the one press.
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click", "Click"}));
    EXPECT_EQ(rt().TakeTriggers(), (Triggers{{"DimPanel", "FadeOut"}}));
    t.Frames(kCloseFrames - 1);
    EXPECT_FALSE(DialogGone());
    t.Frame();
    EXPECT_TRUE(DialogGone());
    // Runs on well past the closing, so that an action that came late would still be counted.
    t.Frames(kOpenFrames);
    EXPECT_EQ(actions, 0);
}

TEST_F(ConfirmDialogTest, OkRunsItsActionExactlyAtTheDelayWhileClosingThenTheDialogIsGone) {
    OpenQuitQuestion();
    // Fetched while the dialog is open, and read only until the frame that removes it.
    engine::GameObject* body = rt().Find("PnlDialog");
    Press("BtnOk");
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click", "Click"}));
    t.Frames(kCloseFrames - 1);
    EXPECT_EQ(actions, 0);
    EXPECT_LT(body->rect.localScale.x, 1.0f) << "the closing animation runs before the action";
    EXPECT_LT(body->alpha, 1.0f);
    t.Frame();
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(dialogAliveAtAction) << "the action runs before the dialog goes";
    EXPECT_TRUE(DialogGone());
}

TEST_F(ConfirmDialogTest, PressesWhileClosingAreIgnored) {
    OpenQuitQuestion();
    Press("BtnOk");
    rt().TakeCues();
    rt().TakeTriggers();
    // Five of the 18 closing frames, so the presses below land in the middle of the delay.
    t.Frames(5);
    Press("BtnOk");
    Press("BtnCancel");
    EXPECT_TRUE(rt().TakeCues().empty());
    EXPECT_TRUE(rt().TakeTriggers().empty());
    // 60 frames are enough for a second closing, had one started at frame 5, to end and raise the
    // count to 2.
    t.Frames(kOpenFrames * 2);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(DialogGone());
}

// The first press decides; a later OK cannot bring the action back.
TEST_F(ConfirmDialogTest, OkAfterCancelDoesNotRunTheAction) {
    OpenQuitQuestion();
    Press("BtnCancel");
    Press("BtnOk");
    t.Frames(kOpenFrames * 2);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(DialogGone());
}

TEST_F(ConfirmDialogTest, ButtonsPlayTheirTouchClip) {
    OpenQuitQuestion();
    Press("BtnCancel");
    EXPECT_EQ(Get<engine::Animator>("BtnCancel")->lastClip(), "ButtonTouch");
    // Each button has an Animator of its own, so the one not pressed is left alone.
    EXPECT_EQ(Get<engine::Animator>("BtnOk")->lastClip(), "");
}

TEST_F(ConfirmDialogTest, CoversAScaledCanvasCompletely) {
    canvas->rect = engine::widgets::At({0.5f, 0.5f}, {40, -60}, {1080, 1920});
    // The dialog is a child of this canvas, so a local scale left at 3 would give a world scale of
    // 1.5 instead of the canvas's 0.5.
    canvas->rect.localScale = {0.5f, 0.5f};
    dialog = Open<game::ConfirmDialog>("ConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    engine::GameObject& root = dialog->gameObject();
    // Position, size and scale are all set wrong on purpose, so the checks pass only if Init
    // replaces each of them.
    root.rect = engine::widgets::At({0, 0}, {10, 10}, {200, 200});  // wherever it was built
    root.rect.localScale = {3.0f, 3.0f};
    dialog->Init(canvas, "Quit Game?", "m", "Quit", nullptr);
    t.Frame();
    EXPECT_EQ(root.Size(), canvas->Size());
    EXPECT_EQ(root.WorldPosition(), canvas->WorldPosition());
    EXPECT_EQ(root.WorldScale(), canvas->WorldScale());
}

TEST_F(ConfirmDialogTest, WithoutACanvasItSaysSoAndStillWorks) {
    dialog = Open<game::ConfirmDialog>("ConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    // Open() has already put the dialog under the fixture's canvas, so it must be detached to be
    // truly without one.
    dialog->gameObject().SetParent(nullptr);
    dialog->Init(nullptr, "Quit Game?", "m", "Quit", [this] { ++actions; });
    EXPECT_TRUE(t.log().Contains(engine::LogLevel::Error, "ConfirmDialog: no canvas"));
    t.Frame();
    // Pressed one frame after opening, while the opening animation would still be running; the
    // closing takes its usual 18 frames.
    Press("BtnOk");
    t.Frames(kCloseFrames);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(DialogGone());
}

TEST_F(ConfirmDialogTest, WorksWithoutAnAudioManager) {
    rt().Destroy(rt().Find("AudioManager"));
    t.Frame();
    ASSERT_EQ(game::AudioManager::Instance, nullptr);
    OpenQuitQuestion();
    Press("BtnOk");
    t.Frames(kCloseFrames);
    EXPECT_EQ(actions, 1);
    // With the manager gone the button presses leave no cue at all, yet the action still runs.
    EXPECT_TRUE(rt().TakeCues().empty());
}

}  // namespace

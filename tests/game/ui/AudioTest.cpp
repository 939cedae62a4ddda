/*
 * Checks the audio manager as a single shared instance, its catalogue of cues, its separate music
 * and effects channels, and the settings dialog that stores choices and applies them to it. Sound
 * is observed through the runtime's cue list, which TakeCues returns and empties, so tests clear
 * earlier cues where they would blur the result. The life and catalogue tests build their own
 * runtime; the others start from DialogFixture, where the manager exists and its music is already
 * playing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogFixture.h"
#include "engine/audio/AudioSource.h"
#include "game/ui/SoundSettingsDlg.h"

namespace {

using dialog_tests::DialogFixture;
using game::AudioManager;
using Cues = std::vector<std::string>;

constexpr int kCloseFrames = 18;  // 0.3 s of 1/60 s frames

// Looks at root objects only, and leaves out those already marked as destroyed even if the runtime
// still lists them.
int ManagersAlive(engine::Runtime& runtime) {
    int n = 0;
    for (engine::GameObject* root : runtime.Roots()) {
        if (root->GetComponent<AudioManager>() && !root->IsDestroyed()) ++n;
    }
    return n;
}

TEST(AudioManagerLife, ASecondManagerRemovesItselfAndTheFirstPlaysOnAcrossScenes) {
    testing_support::TestRuntime t;
    t.rt().RegisterScene("Next",
                         [](engine::Runtime& rt) { engine::widgets::Screen(rt, "Canvas"); });
    engine::GameObject* first = game::CreateAudioManager(t.rt());
    AudioManager* manager = first->GetComponent<AudioManager>();
    // Instance is set during creation, before any frame has run, so a second manager can see at
    // once that the place is taken.
    ASSERT_EQ(AudioManager::Instance, manager);
    game::CreateAudioManager(t.rt());
    EXPECT_EQ(AudioManager::Instance, manager);
    t.Frame();
    EXPECT_EQ(ManagersAlive(t.rt()), 1);
    // Music starts in the first frame, not at creation. A duplicate that lived long enough to
    // start its own would add a second BgMusic here.
    EXPECT_EQ(t.rt().TakeCues(), (Cues{"BgMusic"})) << "only the surviving manager starts music";

    t.rt().LoadScene("Next");
    t.Frames(3);
    EXPECT_EQ(t.rt().sceneName(), "Next");
    // The same pointer is still in use after the scene change, so the manager's object must
    // outlive the scene it was created in.
    EXPECT_EQ(AudioManager::Instance, manager);
    EXPECT_TRUE(manager->musicSource->isPlaying());
    EXPECT_TRUE(t.rt().TakeCues().empty()) << "the music is not restarted by a scene change";
    AudioManager::Play("Click");
    EXPECT_EQ(t.rt().TakeCues(), (Cues{"Click"}));
}

TEST(AudioManagerLife, InstanceIsClearedWhenTheManagerGoesAndCallersCope) {
    testing_support::TestRuntime t;
    engine::GameObject* object = game::CreateAudioManager(t.rt());
    t.Frame();
    t.rt().Destroy(object);
    t.Frame();
    EXPECT_EQ(AudioManager::Instance, nullptr);
    // The manager started its music in the first frame, and that cue must go or the empty check
    // below would fail for the wrong reason.
    t.rt().TakeCues();
    // Play is static and is called here while Instance is null, so it has to do nothing in that
    // case.
    AudioManager::Play("Click");
    EXPECT_TRUE(t.rt().TakeCues().empty());
}

TEST(AudioManagerCatalogue, HoldsEveryCueOnItsChannel) {
    testing_support::TestRuntime t;
    auto* manager = game::CreateAudioManager(t.rt())->GetComponent<AudioManager>();
    std::vector<std::string> music, sfx;
    for (const auto& s : manager->musicSounds)
        music.push_back(s.name);
    for (const auto& s : manager->sfxSounds)
        sfx.push_back(s.name);
    // Whole lists are compared, so order and number count too: a cue added to the catalogue must
    // be added here in the same place.
    EXPECT_EQ(music, (std::vector<std::string>{"BgMusic"}));
    EXPECT_EQ(sfx, (std::vector<std::string>{"Click", "GoatMove", "TigerMove", "GoatEaten",
                                             "WinnerSound", "LoserSound", "StarSound", "EmojiSound",
                                             "IncomingMsg", "Refused", "LowTime"}));
    EXPECT_TRUE(manager->musicSource->loop);
    EXPECT_FALSE(manager->musicSource->mute());
    EXPECT_FALSE(manager->sfxSource->mute());
    EXPECT_FLOAT_EQ(manager->sfxSource->volume(), 1.0f);
}

class AudioTest : public DialogFixture {
  protected:
    // Usable only while the manager lives, since Instance is null once it has been destroyed.
    AudioManager& audio() { return *AudioManager::Instance; }
};

TEST_F(AudioTest, UnknownCuePlaysNothingAndLogsNothing) {
    const size_t lines = t.log().lines().size();
    AudioManager::Play("NoSuchCue");
    audio().PlayMusic("NoSuchCue");
    audio().PlaySfx("click");  // names are case-sensitive
    EXPECT_TRUE(rt().TakeCues().empty());
    EXPECT_EQ(t.log().lines().size(), lines);
    EXPECT_TRUE(audio().musicSource->isPlaying()) << "an unknown music name leaves the music on";
}

TEST_F(AudioTest, TwoCuesInOneFrameBothSound) {
    // The music is already playing, so the list of played sounds is measured by its growth and not
    // by its absolute size.
    const size_t before = t.audio().played().size();
    AudioManager::Play("TigerMove");
    AudioManager::Play("GoatEaten");
    EXPECT_EQ(rt().TakeCues(), (Cues{"TigerMove", "GoatEaten"}));
    ASSERT_EQ(t.audio().played().size(), before + 2);
    EXPECT_TRUE(audio().musicSource->isPlaying()) << "effects do not interrupt the music";
}

TEST_F(AudioTest, ChannelSwitchesAndVolumes) {
    // A cue fired while the effects are switched off is not recorded at all, and it does not turn
    // up later: after the second toggle only the new Click is there.
    audio().ToggleSFX();
    AudioManager::Play("Click");
    EXPECT_TRUE(rt().TakeCues().empty());
    audio().ToggleSFX();
    AudioManager::Play("Click");
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click"}));
    audio().SetMusicOn(false);
    EXPECT_TRUE(audio().musicSource->mute());
    // SetMusicOn sets a given state while ToggleMusic flips the current one, so from off this
    // turns the music on.
    audio().ToggleMusic();
    EXPECT_FALSE(audio().musicSource->mute());
    audio().MusicVolume(0.4f);
    audio().SFXVolume(0.7f);
    EXPECT_FLOAT_EQ(audio().musicSource->volume(), 0.4f);
    EXPECT_FLOAT_EQ(audio().sfxSource->volume(), 0.7f);
}

TEST_F(AudioTest, PlayMusicReplacesWhatPlays) {
    // The catalogue holds a single music cue, so a second one is added first. PlayMusic finds it
    // by name, which shows that the list is searched at the time of the call.
    audio().musicSounds.push_back({"MenuTune", rt().resources().LoadClip("MenuTune")});
    audio().PlayMusic("MenuTune");
    EXPECT_EQ(rt().TakeCues(), (Cues{"MenuTune"}));
    EXPECT_EQ(audio().musicSource->clip->name, "MenuTune");
    EXPECT_TRUE(audio().musicSource->isPlaying());
}

class SoundSettingsTest : public DialogFixture {
  protected:
    game::SoundSettingsDlg* OpenSettings() {
        // The dialog is created first, then given its canvas through Init, and one frame runs
        // before a test looks at it. A failed Open is passed on as null for the caller's
        // assertion.
        auto* dialog = Open<game::SoundSettingsDlg>("SoundSettingsDlg");
        if (dialog) dialog->Init(canvas);
        t.Frame();
        return dialog;
    }
    AudioManager& audio() { return *AudioManager::Instance; }
    bool AnySoundKey() {
        for (const char* key : {"MusicOn", "SFXOn", "MusicVolume", "SFXVolume"}) {
            if (t.settings().HasKey(key)) return true;
        }
        return false;
    }
};

TEST_F(SoundSettingsTest, EmptyStoreShowsEverythingOffAppliesItAndWritesNothing) {
    ASSERT_NE(OpenSettings(), nullptr);
    // Missing keys read as zero and off. The fixture's manager had both channels on, so the mutes
    // and the zero volume below come from opening the dialog.
    EXPECT_FLOAT_EQ(Get<engine::Slider>("_musicSlider")->value(), 0.0f);
    EXPECT_FLOAT_EQ(Get<engine::Slider>("_sfxSlider")->value(), 0.0f);
    EXPECT_FALSE(Get<engine::Toggle>("ToggleMusic")->isOn());
    EXPECT_FALSE(Get<engine::Toggle>("ToggleSfx")->isOn());
    EXPECT_TRUE(audio().musicSource->mute());
    EXPECT_TRUE(audio().sfxSource->mute());
    EXPECT_FLOAT_EQ(audio().musicSource->volume(), 0.0f);
    EXPECT_FALSE(AnySoundKey());
    AudioManager::Play("Click");
    EXPECT_TRUE(rt().TakeCues().empty()) << "the effects fell silent";
}

TEST_F(SoundSettingsTest, StoredChoicesAreShownAndApplied) {
    // The choices must be stored before the dialog opens, because it reads and applies them while
    // opening.
    t.settings().SetInt("MusicOn", 1);
    t.settings().SetInt("SFXOn", 2);  // anything but 1 is off
    t.settings().SetFloat("MusicVolume", 0.4f);
    t.settings().SetFloat("SFXVolume", 0.7f);
    ASSERT_NE(OpenSettings(), nullptr);
    EXPECT_TRUE(Get<engine::Toggle>("ToggleMusic")->isOn());
    EXPECT_FALSE(Get<engine::Toggle>("ToggleSfx")->isOn());
    EXPECT_FLOAT_EQ(Get<engine::Slider>("_musicSlider")->value(), 0.4f);
    EXPECT_FALSE(audio().musicSource->mute());
    EXPECT_TRUE(audio().sfxSource->mute());
    EXPECT_FLOAT_EQ(audio().musicSource->volume(), 0.4f);
    EXPECT_FLOAT_EQ(audio().sfxSource->volume(), 0.7f);
    // Had the dialog written its state back, the 2 would have become 0, the value it stores for
    // off.
    EXPECT_EQ(t.settings().GetInt("SFXOn"), 2) << "opening writes nothing back";
}

TEST_F(SoundSettingsTest, EachChangeIsStoredAndAppliedAtOnce) {
    ASSERT_NE(OpenSettings(), nullptr);
    Get<engine::Toggle>("ToggleMusic")->OnClick();
    // The default of -1 tells a missing key from a stored 0. With an empty store the toggle starts
    // off, so the first click stores 1 and the second, at the end, stores 0 instead of removing
    // the key.
    EXPECT_EQ(t.settings().GetInt("MusicOn", -1), 1);
    EXPECT_FALSE(audio().musicSource->mute());
    EXPECT_TRUE(audio().musicSource->isPlaying()) << "unmuting resumes the music";

    Get<engine::Toggle>("ToggleSfx")->OnClick();
    EXPECT_EQ(t.settings().GetInt("SFXOn", -1), 1);
    EXPECT_FALSE(audio().sfxSource->mute());

    Get<engine::Slider>("_musicSlider")->SetValue(0.25f);
    EXPECT_FLOAT_EQ(t.settings().GetFloat("MusicVolume", -1.0f), 0.25f);
    EXPECT_FLOAT_EQ(audio().musicSource->volume(), 0.25f);

    Get<engine::Slider>("_sfxSlider")->SetValue(0.75f);
    EXPECT_FLOAT_EQ(t.settings().GetFloat("SFXVolume", -1.0f), 0.75f);
    EXPECT_FLOAT_EQ(audio().sfxSource->volume(), 0.75f);

    Get<engine::Toggle>("ToggleMusic")->OnClick();
    EXPECT_EQ(t.settings().GetInt("MusicOn", -1), 0);
    EXPECT_TRUE(audio().musicSource->mute());
}

TEST_F(SoundSettingsTest, CloseButtonClicksAndRemovesTheDialogAfterTheDelay) {
    // Opening applies the stored settings, and with an empty store the effects would be mute and
    // the close button's Click would leave no cue.
    t.settings().SetInt("SFXOn", 1);
    t.settings().SetFloat("SFXVolume", 1.0f);
    ASSERT_NE(OpenSettings(), nullptr);
    rt().TakeCues();
    Press("BtnCloseSoundSettings");
    // The second press falls within the closing delay and must be ignored: one Click and one
    // FadeOut are expected for both presses together.
    Press("BtnCloseSoundSettings");
    EXPECT_EQ(rt().TakeCues(), (Cues{"Click"}));
    EXPECT_EQ(rt().TakeTriggers(),
              (std::vector<std::pair<std::string, std::string>>{{"DimPanel", "FadeOut"}}));
    // The dialog is still there after 17 frames and gone after the 18th, which pins the delay to
    // the exact frame.
    t.Frames(kCloseFrames - 1);
    EXPECT_NE(rt().FindAny("SoundSettingsDlg"), nullptr);
    t.Frame();
    EXPECT_EQ(rt().FindAny("SoundSettingsDlg"), nullptr);
}

TEST_F(SoundSettingsTest, WorksWithoutAnAudioManager) {
    // The manager is destroyed and a frame is run before the dialog opens, so the dialog has no
    // manager from the start. Changes must still reach the store even though there is nothing to
    // apply them to.
    rt().Destroy(rt().Find("AudioManager"));
    t.Frame();
    ASSERT_NE(OpenSettings(), nullptr);
    Get<engine::Toggle>("ToggleMusic")->OnClick();
    Get<engine::Slider>("_sfxSlider")->SetValue(0.5f);
    EXPECT_EQ(t.settings().GetInt("MusicOn", -1), 1);
    EXPECT_FLOAT_EQ(t.settings().GetFloat("SFXVolume", -1.0f), 0.5f);
}

}  // namespace

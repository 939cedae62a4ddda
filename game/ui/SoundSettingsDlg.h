#pragma once

#include "game/ui/PopupDialog.h"

namespace engine {
class Animator;
class Button;
class GameObject;
class Slider;
class Toggle;
}  // namespace engine

namespace game {

// Music and effects on or off and their volumes. Shows the stored choices when it opens, applies
// them to the audio manager, and stores every change the moment it is made.
class SoundSettingsDlg : public PopupDialog {
    DK_COMPONENT(SoundSettingsDlg)
  public:
    engine::GameObject* PanelSounds = nullptr;
    engine::Slider* _musicSlider = nullptr;
    engine::Slider* _sfxSlider = nullptr;
    engine::Toggle* ToggleMusic = nullptr;
    engine::Toggle* ToggleSfx = nullptr;
    engine::Button* BtnCloseSoundSettings = nullptr;
    engine::GameObject* PanelSoundCtrl = nullptr;
    engine::Animator* DimPanelAnimator = nullptr;

    void Init(engine::GameObject* canvas);

    void ToggleMusicValueChanged(bool isOn);
    void ToggleSFXValueChanged(bool isOn);
    void SliderMusicValueChanged(float value);
    void SliderSFXValueChanged(float value);
    // Bound to BtnCloseSoundSettings.
    void CloseSoundSettings();

  protected:
    engine::GameObject* Body() const override { return PanelSoundCtrl; }
    engine::Animator* Overlay() const override { return DimPanelAnimator; }
    engine::Button* CancelButton() const override { return BtnCloseSoundSettings; }
    void Open() override;
};

}  // namespace game

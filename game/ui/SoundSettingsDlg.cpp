/*
 * Keeps three things in step: the dialog's controls, the stored settings and the live audio
 * manager. Opening copies settings to controls, then controls to audio, and only then attaches the
 * change listeners. From there each change goes the other way, first into the settings and then to
 * the audio manager if there is one.
 */
#include "game/ui/SoundSettingsDlg.h"

#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/ui/AudioManager.h"

namespace game {

void SoundSettingsDlg::Init(engine::GameObject* canvas) {
    Attach(canvas);
    if (BtnCloseSoundSettings) {
        BtnCloseSoundSettings->onClick.AddListener([this] { CloseSoundSettings(); });
    }
}

void SoundSettingsDlg::Open() {
    const engine::SettingsStore& settings = runtime().settings();
    if (_musicSlider) _musicSlider->SetValueWithoutNotify(settings.GetFloat("MusicVolume", 0.0f));
    if (_sfxSlider) _sfxSlider->SetValueWithoutNotify(settings.GetFloat("SFXVolume", 0.0f));
    // Only a stored 1 counts as on; a missing key or any other number shows as off.
    if (ToggleMusic) ToggleMusic->SetIsOnWithoutNotify(settings.GetInt("MusicOn", 0) == 1);
    if (ToggleSfx) ToggleSfx->SetIsOnWithoutNotify(settings.GetInt("SFXOn", 0) == 1);

    if (AudioManager* audio = AudioManager::Instance) {
        // The values are read back from the controls, so the audio matches what the dialog shows;
        // a missing control leaves its setting in the audio manager untouched.
        if (_sfxSlider) audio->SFXVolume(_sfxSlider->value());
        if (_musicSlider) audio->MusicVolume(_musicSlider->value());
        if (ToggleMusic) audio->SetMusicOn(ToggleMusic->isOn());
        if (ToggleSfx) audio->SetSFXOn(ToggleSfx->isOn());
    }

    // Only now: loading the stored values above must not write them back.
    if (ToggleMusic) {
        ToggleMusic->onValueChanged.AddListener([this](bool on) { ToggleMusicValueChanged(on); });
    }
    if (ToggleSfx) {
        ToggleSfx->onValueChanged.AddListener([this](bool on) { ToggleSFXValueChanged(on); });
    }
    if (_musicSlider) {
        _musicSlider->onValueChanged.AddListener([this](float v) { SliderMusicValueChanged(v); });
    }
    if (_sfxSlider) {
        _sfxSlider->onValueChanged.AddListener([this](float v) { SliderSFXValueChanged(v); });
    }
}

void SoundSettingsDlg::ToggleMusicValueChanged(bool isOn) {
    // Stored whether or not an audio manager is live, so the choice is there the next time the
    // dialog opens.
    runtime().settings().SetInt("MusicOn", isOn ? 1 : 0);
    if (AudioManager::Instance) AudioManager::Instance->SetMusicOn(isOn);
}

void SoundSettingsDlg::ToggleSFXValueChanged(bool isOn) {
    runtime().settings().SetInt("SFXOn", isOn ? 1 : 0);
    if (AudioManager::Instance) AudioManager::Instance->SetSFXOn(isOn);
}

void SoundSettingsDlg::SliderMusicValueChanged(float value) {
    runtime().settings().SetFloat("MusicVolume", value);
    if (AudioManager::Instance) AudioManager::Instance->MusicVolume(value);
}

void SoundSettingsDlg::SliderSFXValueChanged(float value) {
    runtime().settings().SetFloat("SFXVolume", value);
    if (AudioManager::Instance) AudioManager::Instance->SFXVolume(value);
}

void SoundSettingsDlg::CloseSoundSettings() {
    // A repeated press during the close would otherwise play the click again, although Close
    // itself would refuse it.
    if (isClosing()) return;
    AudioManager::Play("Click");
    Close();
}

}  // namespace game

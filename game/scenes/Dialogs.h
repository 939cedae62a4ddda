#pragma once

namespace engine {
class Runtime;
}

namespace game {

// Registers the dialog templates "ConfirmDialog", "GameOverDlg" and "SoundSettingsDlg".
void RegisterDialogTemplates(engine::Runtime& runtime);

}  // namespace game

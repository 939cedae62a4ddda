#pragma once

namespace engine {
class Runtime;
}

namespace game {

// Registers the dialog templates "LoginDialog" and "ProfileSettingsDlg".
void RegisterAccountDialogs(engine::Runtime& runtime);

}  // namespace game

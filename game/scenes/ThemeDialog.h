#pragma once

namespace engine {
class Runtime;
}

namespace game {

// Registers the dialog template "ThemeSettingsDlg".
void RegisterThemeDialog(engine::Runtime& runtime);

}  // namespace game

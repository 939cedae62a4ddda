#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestRuntime.h"
#include "engine/ui/Widgets.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/AudioSetup.h"
#include "game/scenes/Dialogs.h"
#include "game/ui/AudioManager.h"

namespace dialog_tests {

// A screen with a canvas, the real dialog templates and the real audio manager, after the first
// frame (the manager has started its music and the cues are cleared).
class DialogFixture : public ::testing::Test {
  protected:
    DialogFixture() {
        game::RegisterDialogTemplates(rt());
        game::CreateAudioManager(rt());
        canvas = &engine::widgets::Screen(rt(), "GameCanvas");
        t.Frame();
        rt().TakeCues();
        rt().TakeTriggers();
    }
    ~DialogFixture() override {
        game::Dormakel::gameType = game::Dormakel::GOATGAME;
        game::Dormakel::gameMode = game::Dormakel::OFFLINE;
    }

    engine::Runtime& rt() { return t.rt(); }

    // Opens a template over the canvas the way a screen does and gives its component.
    template <typename Dialog>
    Dialog* Open(const std::string& name) {
        engine::GameObject* root = rt().resources().Instantiate(rt(), name, canvas);
        EXPECT_NE(root, nullptr) << name;
        return root ? root->GetComponent<Dialog>() : nullptr;
    }

    // A tap on the named button: it becomes the selected object, then it is clicked.
    void Press(const std::string& name) {
        engine::GameObject* object = rt().Find(name);
        ASSERT_NE(object, nullptr) << name;
        auto* button = object->GetComponent<engine::Button>();
        ASSERT_NE(button, nullptr) << name;
        rt().SetSelected(object);
        button->OnClick();
    }

    template <typename T>
    T* Get(const std::string& name) {
        engine::GameObject* object = rt().FindAny(name);
        return object ? object->GetComponent<T>() : nullptr;
    }

    testing_support::TestRuntime t;
    engine::GameObject* canvas = nullptr;
};

}  // namespace dialog_tests

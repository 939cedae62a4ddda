#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestRuntime.h"
#include "engine/ui/Text.h"
#include "game/offline/OfflineGame.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/Scenes.h"

namespace testing_support {

using game::Dormakel;
using game::OfflineGame;

// An offline match screen of the given game type, set up and running.
class OfflineMatch {
  public:
    void Open(int gameType, const std::string& userData = "", int difficulty = Dormakel::EASY) {
        Dormakel::gameType = gameType;
        Dormakel::gameMode = Dormakel::OFFLINE;
        Dormakel::difficulty = difficulty;
        if (!userData.empty()) t.settings().SetString("userData", userData);
        game::RegisterScenes(t.rt());
        ASSERT_TRUE(t.rt().LoadSceneNow("OfflineGameScene"));
        t.Frame();
        game = t.rt().FindComponent<OfflineGame>();
        ASSERT_NE(game, nullptr);
        t.Advance(0.6);  // panels and tigers in place
        t.rt().TakeCues();
    }
    // A touch on a board point, then time for one slide.
    void Touch(int spot, double wait = 0.55) {
        ASSERT_TRUE(t.Press("spot" + std::to_string(spot))) << spot;
        t.Advance(wait);
    }
    std::string TextOf(const char* name) {
        auto* o = t.rt().FindAny(name);
        auto* text = o ? o->GetComponent<engine::Text>() : nullptr;
        return text ? text->text : "<none>";
    }
    int StatusAt(int spot) { return game->GetGottyStatusAt(spot); }

    TestRuntime t;
    OfflineGame* game = nullptr;
};

class OfflineGameTest : public ::testing::Test, public OfflineMatch {};

}  // namespace testing_support

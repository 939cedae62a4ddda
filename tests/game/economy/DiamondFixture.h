#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestRuntime.h"
#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/economy/DiamondHost.h"
#include "game/economy/PnlDiamondRecharge.h"
#include "game/scenes/AudioSetup.h"
#include "game/scenes/DiamondArea.h"

namespace diamond_tests {

// A screen hosting the diamonds the way the menu does, recording the refill events it is told of
// and the thread that told it.
class TestHost : public game::DiamondHost {
    DK_COMPONENT(TestHost)
  public:
    void Start() override { DiamondStartUp(); }

    std::vector<std::pair<std::string, std::thread::id>> Refills() const {
        std::lock_guard lock(mutex_);
        return refills_;
    }

  protected:
    void OnDiamondRefill(const std::string& type) override {
        std::lock_guard lock(mutex_);
        refills_.emplace_back(type, std::this_thread::get_id());
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::thread::id>> refills_;
};

using Cues = std::vector<std::string>;
using Triggers = std::vector<std::pair<std::string, std::string>>;

inline bool Has(const Triggers& triggers, const std::string& object, const std::string& trigger) {
    return std::find(triggers.begin(), triggers.end(), std::make_pair(object, trigger)) !=
           triggers.end();
}

// The real diamond area on a canvas, with the real audio manager. Settings written before
// Build() are what the screen finds when it starts.
class DiamondFixture : public ::testing::Test {
  protected:
    static constexpr int kSpinFrameLimit = 5000;

    void Build() {
        game::CreateAudioManager(rt());
        {
            engine::Runtime::BuildScope scope(rt());
            canvas = &engine::widgets::Screen(rt(), "MenuCanvas");
            host = &canvas->AddComponent<TestHost>();
            game::BuildDiamondArea(*canvas, *host, {900, 120});
        }
        t.Frame();
        rt().TakeCues();
        rt().TakeTriggers();
        wheel = Get<game::PnlDiamondRecharge>("PnlRechargeDiamond");
        ASSERT_NE(wheel, nullptr);
    }

    // Opens the recharge panel and lets it start and finish growing.
    void OpenPanel() {
        ASSERT_TRUE(t.Press("BtnDiamonds"));
        t.Advance(0.6);
        rt().TakeCues();
        rt().TakeTriggers();
    }

    // Runs frames until the wheel has stopped.
    void FinishSpin() {
        for (int i = 0; i < kSpinFrameLimit && wheel->isSpinning(); ++i)
            t.Frame();
        ASSERT_FALSE(wheel->isSpinning()) << "the spin never ended";
    }

    void SpinAndFinish(int randVal) {
        wheel->Spin(randVal);
        ASSERT_TRUE(wheel->isSpinning()) << "the spin was refused";
        FinishSpin();
    }

    engine::Runtime& rt() { return t.rt(); }
    engine::SettingsStore& settings() { return t.settings(); }

    template <typename T>
    T* Get(const std::string& name) {
        engine::GameObject* object = rt().FindAny(name);
        return object ? object->GetComponent<T>() : nullptr;
    }
    std::string TextOf(const std::string& name) {
        auto* text = Get<engine::Text>(name);
        return text ? text->text : "<missing " + name + ">";
    }
    nlohmann::json State() { return wheel->Inspect(); }
    float WheelAngle() { return rt().FindAny("wheel")->rect.rotation; }

    testing_support::TestRuntime t;
    engine::GameObject* canvas = nullptr;
    TestHost* host = nullptr;
    game::PnlDiamondRecharge* wheel = nullptr;
};

}  // namespace diamond_tests

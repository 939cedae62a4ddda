// One frame of a headless scene whose 500 objects each run a value animation.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Log.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Tween.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Widgets.h"

namespace {

// The object count comes from state.range(0), so one function can serve other sizes if more Arg
// lines are registered below.
void BM_FrameWith500Animations(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    auto clock = std::make_unique<engine::VirtualClock>(0);
    // This reference is taken before the clock moves into the services. The runtime owns the clock
    // from then on, so the reference holds only while rt lives.
    engine::VirtualClock& vclock = *clock;
    engine::Runtime::Services services;
    services.clock = std::move(clock);
    engine::Runtime rt(std::move(services));
    engine::GameObject& screen = engine::widgets::Screen(rt, "Canvas");
    std::vector<engine::GameObject*> pieces;
    for (int i = 0; i < objects; ++i) {
        // Forty pieces make a row, 25 apart, with rows 60 apart. Piece 499 falls in column 19 of
        // row 12, at x 475 and y 720.
        engine::GameObject& o = engine::widgets::Box(
            screen, "piece" + std::to_string(i),
            engine::widgets::At({0, 0}, {float(i % 40) * 25, float(i / 40) * 60}, {20, 20}),
            engine::Color::Rgb(0x884422));
        pieces.push_back(&o);
    }
    // Each animation is longer than the measured run, so every frame moves all 500.
    for (size_t i = 0; i < pieces.size(); ++i) {
        engine::Tween::Move(*pieces[i], {1000.0f - float(i), 1800.0f}, 1e6)
            .SetEase(engine::Ease::InOutSine);
    }
    vclock.Advance(1.0 / 60);
    // One frame runs before the timed loop, so work that only a first frame does stays out of the
    // result.
    rt.RunFrame();
    for (auto _ : state) {
        vclock.Advance(1.0 / 60);
        rt.RunFrame();
    }
    // Read after the loop, so the report shows how many animations the tweener still held when
    // timing ended.
    state.counters["animations"] = static_cast<double>(rt.tweener().Count());
}
BENCHMARK(BM_FrameWith500Animations)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

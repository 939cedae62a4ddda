// Broker messages as the online match screen receives them. After a first byte that picks the
// local player's side, each input is lines taken in pairs: a topic and a payload, delivered the
// way the broker client delivers them to a screen whose match has started, or "touch" and a
// board point the local player presses. Whatever arrives, the screen must not crash and its
// board must stay a board: every spot empty or holding a piece, no piece twice, the four tigers
// always there and the counters within their ranges. Each line is also read as a move code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/core/BackgroundJobs.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/net/MqttClient.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/online/OnlineGame.h"
#include "game/rules/Dormakel.h"
#include "game/rules/Move.h"
#include "game/scenes/Scenes.h"

namespace {

using game::Dormakel;

constexpr size_t kMostMessages = 8;
// Long enough for a capture's two slides.
constexpr int kFramesPerMessage = 70;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "online match invariant broken: %s\n", what);
    std::abort();
}

// Connects at once; hands each delivery to the screen's receiver like the real client.
class LoopClient final : public engine::MqttClient {
  public:
    void SetReceiver(engine::AliveRef alive, Receiver receiver) override {
        alive_ = std::move(alive);
        receiver_ = std::move(receiver);
    }
    void SetConnectionLost(engine::AliveRef, engine::MainThreadQueue::Action) override {}
    bool Connect(const std::string&, int, std::string&) override { return true; }
    bool IsConnected() const override { return true; }
    bool Disconnect(std::string&) override { return true; }
    void Deliver(const std::string& topic, const std::string& payload) {
        if (auto action = receiver_(topic, payload)) {
            engine::MainThreadQueue::Post(alive_, std::move(action));
        }
    }

  private:
    engine::AliveRef alive_;
    Receiver receiver_;
};

struct Screen {
    std::unique_ptr<engine::Runtime> runtime;
    engine::VirtualClock* clock = nullptr;
    game::OnlineGame* game = nullptr;
    std::shared_ptr<LoopClient> client;

    void Frame() {
        clock->Advance(1.0 / 60.0);
        engine::BackgroundJobs::WaitIdle();
        runtime->RunFrame();
    }
};

// A signed-in player whose automatic match against user 9 has started, on `side` ("1" goats,
// "2" tigers).
std::unique_ptr<Screen> OpenMatch(const std::string& side) {
    auto screen = std::make_unique<Screen>();
    Screen& s = *screen;
    engine::MainThreadQueue::Clear();
    auto clock = std::make_unique<engine::VirtualClock>(1767225600);
    s.clock = clock.get();
    engine::Runtime::Services services;
    services.clock = std::move(clock);
    services.settings = std::make_unique<engine::MemorySettingsStore>();
    services.audio = std::make_unique<engine::SilentAudioBackend>();
    services.platform = std::make_unique<engine::HeadlessPlatform>();
    services.assets = DORMAKEL_FUZZ_ASSETS;
    s.runtime = std::make_unique<engine::Runtime>(std::move(services));
    s.runtime->settings().SetString(
        "userData", R"({"user_id":"7","api_access_token":"t","username":"Ann","score":"1"})");
    Dormakel::gameMode = Dormakel::ONLINE_AUTOMATCH;
    game::RegisterScenes(*s.runtime);
    s.runtime->LoadSceneNow("OnlineGameScene");
    s.game = s.runtime->FindComponent<game::OnlineGame>();
    Require(s.game != nullptr, "no screen");
    Screen* target = &s;
    s.game->makeClient = [target](engine::MqttOptions) {
        target->client = std::make_shared<LoopClient>();
        return target->client;
    };
    for (int i = 0; i < 3; ++i)
        s.Frame();
    Require(s.client != nullptr, "no broker client");
    s.game->game_session = "s";
    s.client->Deliver("dk_7/start_game",
                      R"({"msg":"9##Bob##dk1##)" + side + R"(","status":7,"session":"s"})");
    s.Frame();
    return screen;
}

void CheckBoard(const game::OnlineGame& game) {
    std::array<int, Dormakel::PIECE_COUNT> seen{};
    int tigers = 0, goats = 0;
    for (const int entry : game.board.spotsMap) {
        if (entry == Dormakel::BLANK) continue;
        Require(entry >= 0 && entry < Dormakel::PIECE_COUNT, "a spot holds no piece");
        Require(++seen[entry] == 1, "a piece stands on two spots");
        (entry < Dormakel::TIGER_COUNT ? tigers : goats) += 1;
    }
    Require(tigers == Dormakel::TIGER_COUNT, "a tiger is missing");
    Require(game.board.goatsInHand >= 0 && game.board.goatsInHand <= Dormakel::GOAT_COUNT,
            "goats in hand out of range");
    Require(game.board.goatsKilled >= 0, "negative kills");
    Require(goats + game.board.goatsInHand + game.board.goatsKilled == Dormakel::GOAT_COUNT,
            "goats appeared or vanished");
}

void CheckMoveCode(std::string_view text) {
    const auto move = game::Move::Decode(text);
    Require(move.has_value() == (text.size() == 3), "Decode takes exactly three characters");
    if (!move) return;
    const int values[] = {move->FromPositon, move->ToPosition, move->KilledPosition};
    bool letters = true;
    for (size_t i = 0; i < 3; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        Require(values[i] == (c == 'Z' ? -1 : static_cast<int>(c) - 65), "a letter decodes wrong");
        letters = letters && c >= 'A' && c <= 'Z';
    }
    if (letters) Require(move->Encode() == text, "a code in letters does not come back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the local side (odd: goats), the rest are the lines.
    const bool goats = size > 0 && (data[0] & 1) != 0;
    const std::string_view input =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
    std::vector<std::string> lines;
    for (size_t start = 0; start <= input.size() && lines.size() < 2 * kMostMessages;) {
        const size_t end = std::min(input.find('\n', start), input.size());
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines)
        CheckMoveCode(line);

    // A pair "touch", N presses board point N.
    std::unique_ptr<Screen> screen = OpenMatch(goats ? "1" : "2");
    Screen& s = *screen;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i] == "touch") {
            const int spot = std::atoi(lines[i + 1].c_str());
            if (!Dormakel::IsSpot(spot)) continue;
            s.runtime->SetSelected(s.game->spots[spot]);
            s.game->HandleTouchSpot();
        } else {
            s.client->Deliver(lines[i], lines[i + 1]);
        }
        for (int f = 0; f < kFramesPerMessage; ++f)
            s.Frame();
        CheckBoard(*s.game);
    }
    s.runtime.reset();
    engine::BackgroundJobs::WaitIdle();
    engine::MainThreadQueue::Clear();
    return 0;
}

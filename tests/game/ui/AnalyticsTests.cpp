/*
 * Checks the event methods of Analytics alone, with no SDK or start-up: each test sets the ready
 * flag by hand and reads the outcome from the captured log.
 */
#include <gtest/gtest.h>

#include "TestRuntime.h"
#include "game/rules/Dormakel.h"
#include "game/telemetry/Analytics.h"

namespace {

using engine::LogLevel;
using game::Analytics;

struct AnalyticsTest : ::testing::Test {
    // The flag is static and outlives the test, so it is put back for whichever test runs next.
    ~AnalyticsTest() override { game::Dormakel::IsTelemetryReady = false; }
    testing_support::LogCapture log;
};

TEST_F(AnalyticsTest, EventsBeforeTheServiceIsReadyAreDropped) {
    game::Dormakel::IsTelemetryReady = false;
    Analytics::StartSceneEvent("Menu");
    Analytics::DiamondRechargeEvent("Ad");
    Analytics::ClickedButtonEvent("BtnPlay");
    EXPECT_TRUE(log.lines().empty());
    game::Dormakel::IsTelemetryReady = true;
    // No event is sent after the flag turns true, so a line here could only come from a queue.
    EXPECT_TRUE(log.lines().empty()) << "dropped, not queued";
}

TEST_F(AnalyticsTest, EventsWhenReadyCarryTheirOneParameter) {
    game::Dormakel::IsTelemetryReady = true;
    Analytics::StartSceneEvent("OfflineGame");
    Analytics::DiamondRechargeEvent("Spin");
    Analytics::ClickedButtonEvent("BtnQuit");
    EXPECT_EQ(log.lines(), (std::vector<std::pair<LogLevel, std::string>>{
                               {LogLevel::Info, "analytics: StartScene StartedScene=OfflineGame"},
                               {LogLevel::Info, "analytics: DiamondRefill StartedScene=Spin"},
                               {LogLevel::Info, "analytics: ClickButton ClickedButton=BtnQuit"},
                           }));
}

}  // namespace

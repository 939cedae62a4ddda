/*
 * Runs the telemetry start-up for real over a temporary data folder and judges it by what it
 * leaves behind: log lines, the flags other code reads, and `analytics.jsonl`. TelemetryRun hands
 * the SDK to TelemetryInit, then adds the components, and StartUp() runs frames until the shared
 * task is answered. The SDK and the ready flag are reached through static members, so two runs
 * must not overlap; each test ends one before building the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestRuntime.h"
#include "engine/scene/GameObject.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/rules/Dormakel.h"
#include "game/telemetry/Analytics.h"
#include "game/telemetry/CrashReportingInit.h"
#include "game/telemetry/TelemetryInit.h"

namespace {

using engine::LogLevel;
using game::Analytics;
using game::Dormakel;
using game::TelemetryInit;
using testing_support::TempFolder;
using testing_support::TestRuntime;

// Bounds the wait, so a start-up that never completes fails the test instead of hanging it.
constexpr int kStartUpFrameLimit = 10;

// A file that cannot be opened gives no lines, because the first getline already fails. The cases
// that expect nothing written rely on this, as their file need not exist.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts entries of exactly this level that contain `part`; each match adds the bool as 1.
int Count(const TestRuntime& t, LogLevel level, const std::string& part) {
    int n = 0;
    for (const auto& [l, text] : t.log().lines())
        n += l == level && text.find(part) != std::string::npos;
    return n;
}

// A run of the app's telemetry: the SDK over `dataDir` and the three components, as the app
// places them.
class TelemetryRun {
  public:
    explicit TelemetryRun(const std::filesystem::path& dataDir, bool withSdk = true) {
        if (withSdk) {
            sdk_ = std::make_shared<engine::TelemetrySdk>(engine::TelemetrySdk::Options{dataDir});
            // Event times come from the test runtime's clock, which is what lets a test compare
            // whole JSON lines. The lambda holds `this`, so a run must stay where it was built.
            sdk_->SetTimeSource([this] { return t.rt().UnixTimeNow(); });
        }
        // Set before the components exist, so none of them can start without it. Without an SDK
        // `sdk_` is still null here, which is the "no SDK" case.
        TelemetryInit::UseSdk(sdk_);
        engine::GameObject* object = t.rt().CreateObject("Telemetry");
        object->AddComponent<TelemetryInit>();
        object->AddComponent<Analytics>();
        object->AddComponent<game::CrashReportingInit>();
    }
    // Takes the SDK back from the static holder before the members go, so the next run does not
    // inherit it.
    ~TelemetryRun() { TelemetryInit::UseSdk(nullptr); }

    // Frames until the start-up has been answered and its waiters have resumed.
    bool StartUp() {
        const TelemetryInit::Task task = TelemetryInit::InitializeAsync();
        for (int i = 0; i < kStartUpFrameLimit && !task.IsCompleted(); ++i)
            t.Frame();
        // Completion alone is not enough for the checks: this frame gives the components waiting
        // on the task a turn to act on its result.
        t.Frame();
        return task.IsCompleted();
    }

    TestRuntime t;
    // Declared after `t` and so released before it, because the time source reads `t`.
    std::shared_ptr<engine::TelemetrySdk> sdk_;
};

TEST(TelemetryTest, EveryWaiterSharesOneDependencyCheck) {
    TempFolder data;
    TelemetryRun run(data.path());
    // Before the first frame, two more callers besides the components.
    const TelemetryInit::Task first = TelemetryInit::InitializeAsync();
    const TelemetryInit::Task second = TelemetryInit::InitializeAsync();
    ASSERT_TRUE(run.StartUp());
    EXPECT_TRUE(first.Succeeded());
    EXPECT_TRUE(second.Succeeded());
    EXPECT_EQ(Count(run.t, LogLevel::Info, "Telemetry start-up succeeded."), 1);
    EXPECT_TRUE(TelemetryInit::IsInitialized());

    // After success: completed at once, and no check again.
    EXPECT_TRUE(TelemetryInit::InitializeAsync().IsCompleted());
    // Gives a second check, had one been started, time to log its own success line.
    run.t.Frames(3);
    EXPECT_EQ(Count(run.t, LogLevel::Info, "Telemetry start-up succeeded."), 1);
}

TEST(TelemetryTest, AnalyticsIsReadyOnlyAfterASuccessfulStartUp) {
    TempFolder folder;
    // A regular file in the place of a folder: `a-file/data` can then never be created.
    std::ofstream(folder / "a-file") << "x";
    struct Case {
        const char* name;
        std::filesystem::path dataDir;
        bool withSdk;
        bool ready;
        // Null for the case that succeeds; otherwise part of the error expected in the log.
        const char* error;
    };
    const Case cases[] = {
        {"a writable data folder", folder / "data", true, true, nullptr},
        {"a data folder that cannot be made", folder / "a-file" / "data", true, false,
         "dependency status 4"},
        {"no SDK", folder / "unused", false, false, "dependency status 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryRun run(c.dataDir, c.withSdk);
        ASSERT_TRUE(run.StartUp()) << "the start-up completes either way";
        EXPECT_EQ(Dormakel::IsTelemetryReady, c.ready);
        EXPECT_EQ(TelemetryInit::IsInitialized(), c.ready);
        Analytics::StartSceneEvent("Menu");
        EXPECT_EQ(Lines(c.dataDir / "analytics.jsonl").size(), c.ready ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(Count(run.t, LogLevel::Error, c.error), 1);
            EXPECT_EQ(Count(run.t, LogLevel::Warning, "Analytics stays off"), 1);
        }
        // Crash reporting is switched on whatever the outcome.
        EXPECT_EQ(Count(run.t, LogLevel::Info, "Crash reporting initialised."), 1);
    }
}

TEST(TelemetryTest, EventsBeforeReadinessAreDroppedAndLaterOnesKeptInOrder) {
    TempFolder data;
    TelemetryRun run(data.path());
    Analytics::StartSceneEvent("Menu");  // the menu starting before the start-up has finished
    ASSERT_TRUE(run.StartUp());
    Analytics::StartSceneEvent("OfflineGame");
    Analytics::DiamondRechargeEvent("Spin");
    Analytics::ClickedButtonEvent("BtnQuit");
    // "Menu" is missing because it was sent before the first frame. The comparison is on raw text,
    // so the order of the keys counts as well.
    EXPECT_EQ(
        Lines(data / "analytics.jsonl"),
        (std::vector<std::string>{
            R"({"name":"StartScene","params":{"StartedScene":"OfflineGame"},"time":"2026-01-01T00:00:00Z"})",
            R"({"name":"DiamondRefill","params":{"StartedScene":"Spin"},"time":"2026-01-01T00:00:00Z"})",
            R"({"name":"ClickButton","params":{"ClickedButton":"BtnQuit"},"time":"2026-01-01T00:00:00Z"})",
        }));
}

TEST(TelemetryTest, ACrashOfAnEarlierRunIsAnnouncedOnceAndItsReportKept) {
    TempFolder data;
    const auto report = data / "crashes" / "crash-20260101T000000Z-0000000042.txt";
    std::filesystem::create_directories(report.parent_path());
    std::ofstream(report) << "Dormakel crash report\n";
    const std::string announcement =
        "The previous run crashed; its report is kept in " + report.string();
    {
        // The block ends this run before the next one is built over the same folder.
        TelemetryRun run(data.path());
        ASSERT_TRUE(run.StartUp());
        EXPECT_EQ(Count(run.t, LogLevel::Warning, announcement), 1);
    }
    {
        TelemetryRun next(data.path());
        ASSERT_TRUE(next.StartUp());
        // Searches for a shorter text than the full announcement, so a message naming any other
        // path would be counted too.
        EXPECT_EQ(Count(next.t, LogLevel::Warning, "previous run crashed"), 0);
    }
    // The second run's silence therefore does not come from the report having been deleted.
    EXPECT_TRUE(std::filesystem::exists(report));
}

}  // namespace

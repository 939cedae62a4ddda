/*
 * Runs the telemetry SDK against temporary folders and checks what reaches the disk. The
 * dependency check does its work on a background job and answers through the main thread's queue,
 * so its helper has to wait for the job and then drain the queue. The event tests need both the
 * app and collection switched on before logging, then read the files back to check the exact line
 * format, the dropped events and writes from several threads.
 */
#include "engine/telemetry/TelemetrySdk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "TestRuntime.h"

namespace {

using engine::DependencyStatus;
using engine::TelemetrySdk;

constexpr int64_t kTime = 1767225600 + 5;  // 2026-01-01T00:00:05Z

// A file that cannot be opened yields no lines, so callers can't tell a missing file from an empty
// one.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The answer of the check as the main thread gets it: in a later drain of the queue.
std::optional<DependencyStatus> Check(TelemetrySdk& sdk, std::thread::id& answered_on) {
    std::optional<DependencyStatus> answer;
    // The callback writes to locals by reference, so it must have run before this function
    // returns.
    sdk.CheckAndFixDependenciesAsync([&](DependencyStatus status) {
        answer = status;
        answered_on = std::this_thread::get_id();
    });
    EXPECT_FALSE(answer) << "answered inside the call";
    // The order matters: waiting first ensures the job has posted its answer, and the drain then
    // runs it on this thread. Draining first could find an empty queue and return no answer.
    engine::BackgroundJobs::WaitIdle();
    engine::MainThreadQueue::Drain();
    return answer;
}

TEST(TelemetrySdkTest, TheDependencyCheckNeedsAWritableDataFolder) {
    testing_support::TempFolder folder;
    std::ofstream(folder / "a-file") << "x";
    struct Case {
        const char* name;
        std::filesystem::path data_dir;
        DependencyStatus status;
    };
    // A path below a regular file cannot be created whatever the user's rights, so the last case
    // also holds when the tests run as root.
    const Case cases[] = {
        {"no data folder given", {}, DependencyStatus::UnavailableMissing},
        {"a folder that is missing is made", folder / "new" / "data", DependencyStatus::Available},
        {"a file where the folder should be", folder / "a-file" / "data",
         DependencyStatus::UnavailablePermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes callbacks left over from earlier work, which the drain in Check would otherwise
        // run too.
        engine::MainThreadQueue::Clear();
        TelemetrySdk sdk({c.data_dir});
        std::thread::id answered_on;
        EXPECT_EQ(Check(sdk, answered_on), c.status);
        EXPECT_EQ(answered_on, std::this_thread::get_id()) << "answered off the main thread";
        if (c.status == DependencyStatus::Available) {
            EXPECT_TRUE(std::filesystem::is_directory(c.data_dir));
            EXPECT_TRUE(std::filesystem::is_empty(c.data_dir)) << "the probe file stays behind";
        }
    }
}

TEST(TelemetrySdkTest, AnEventIsOneLineOfItsNameParametersAndTime) {
    testing_support::TempFolder folder;
    TelemetrySdk sdk({folder.path()});
    // A fixed clock makes the time field predictable, so whole lines can be compared as text.
    sdk.SetTimeSource([] { return kTime; });
    sdk.CreateDefaultApp();
    sdk.SetAnalyticsCollectionEnabled(true);
    sdk.LogEvent("StartScene", {{"StartedScene", "Menu"}});
    sdk.LogEvent("DiamondRefill", {{"StartedScene", "Spin"}});
    // The byte 0xFF cannot occur in UTF-8. The event is still written, with the replacement
    // character in its place, so one bad value doesn't cost the line.
    sdk.LogEvent("ClickButton", {{"ClickedButton", "Btn\xff"}});  // not UTF-8
    EXPECT_EQ(
        Lines(sdk.EventFile()),
        (std::vector<std::string>{
            R"({"name":"StartScene","params":{"StartedScene":"Menu"},"time":"2026-01-01T00:00:05Z"})",
            R"({"name":"DiamondRefill","params":{"StartedScene":"Spin"},"time":"2026-01-01T00:00:05Z"})",
            R"({"name":"ClickButton","params":{"ClickedButton":"Btn�"},"time":"2026-01-01T00:00:05Z"})",
        }));
}

TEST(TelemetrySdkTest, EventsBeforeTheAppAndCollectionAreDropped) {
    struct Case {
        const char* name;
        bool app;
        bool collection;
        size_t lines;
    };
    const Case cases[] = {
        {"neither", false, false, 0},
        {"collection without the app", false, true, 0},
        {"the app without collection", true, false, 0},
        {"both", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        TelemetrySdk sdk({folder.path()});
        if (c.app) sdk.CreateDefaultApp();
        sdk.SetAnalyticsCollectionEnabled(c.collection);
        sdk.LogEvent("StartScene", {{"StartedScene", "Menu"}});
        EXPECT_EQ(Lines(sdk.EventFile()).size(), c.lines);
    }
}

TEST(TelemetrySdkTest, EventsFromManyThreadsStayWholeLines) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    testing_support::TempFolder folder;
    // The small limit makes files rotate while the threads are writing; the kept count has to be
    // large enough for all 800 events, or the final count would fall short.
    TelemetrySdk sdk({folder.path(), 4096, 50});
    sdk.CreateDefaultApp();
    sdk.SetAnalyticsCollectionEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&sdk, t] {
            // Numbers don't overlap between threads: thread 2 at i = 5 logs 405, and the whole
            // range is 0 to 799.
            for (int i = 0; i < kEach; ++i)
                sdk.LogEvent("ClickButton", {{"ClickedButton", std::to_string(t * kEach + i)}});
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every event once, whole, across the rotated files.
    std::vector<bool> seen(kThreads * kEach, false);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        for (const std::string& line : Lines(entry.path())) {
            // With exceptions turned off, a torn line parses to a discarded value, which fails the
            // object check below with the line printed.
            const auto event = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(event.is_object()) << line;
            const int n = std::stoi(event["params"]["ClickedButton"].get<std::string>());
            ASSERT_FALSE(seen.at(static_cast<size_t>(n))) << "twice: " << n;
            seen[static_cast<size_t>(n)] = true;
        }
    }
    // The loop above rules out duplicates; this count rules out losses.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

}  // namespace

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/telemetry/EventLog.h"

namespace engine {

// What the start-up check found. Every value but Available means analytics cannot run.
enum class DependencyStatus {
    Available = 0,
    UnavailableDisabled = 1,
    UnavailableInvalid = 2,
    UnavailableMissing = 3,     // no data folder was given
    UnavailablePermission = 4,  // the data folder cannot be made or written
    UnavailableUpdating = 5,
    UnavailableUpdaterequired = 6,
    UnavailableOther = 7,
};
const char* DependencyStatusName(DependencyStatus status);

// The analytics and crash-reporting service under the game's telemetry. Events go to a file of
// JSON lines in the data folder ({"name", "params", "time"} and nothing else), rotated at a size
// limit; crash reports are written by the CrashHandler into the folder's crashes/.
class TelemetrySdk {
  public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    static constexpr const char* kEventFile = "analytics.jsonl";
    static constexpr const char* kCrashFolder = "crashes";

    struct Options {
        std::filesystem::path data_dir;  // empty: the dependency check answers UnavailableMissing
        std::uintmax_t max_event_file_bytes = 1024 * 1024;
        int kept_event_files = 3;
    };

    explicit TelemetrySdk(Options options);

    // Makes the data folder if it is missing and checks that a file can be written there, on a
    // worker counted as background work; `done` runs on the main thread, in a later frame.
    // Nothing of the SDK is touched by the worker, so the SDK may go first.
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done);
    // Opens the event file. Events logged before are dropped.
    void CreateDefaultApp();
    void SetAnalyticsCollectionEnabled(bool enabled);
    // Any thread. Dropped unless the app exists and collection is enabled.
    void LogEvent(std::string_view name, const Parameters& parameters);
    // UTC seconds for the events' "time"; the real clock until set.
    void SetTimeSource(std::function<int64_t()> now);

    void SetReportUncaughtExceptionsAsFatal(bool on);
    // Crash reports left by earlier runs and not taken before (CrashHandler::TakeUnreported).
    std::vector<std::filesystem::path> TakeUnreportedCrashReports();

    const std::filesystem::path& dataDir() const { return options_.data_dir; }
    std::filesystem::path EventFile() const { return options_.data_dir / kEventFile; }
    std::filesystem::path CrashFolder() const { return options_.data_dir / kCrashFolder; }

  private:
    const Options options_;
    std::mutex mutex_;
    std::unique_ptr<EventLog> events_;
    bool collection_enabled_ = false;
    std::function<int64_t()> now_;
};

}  // namespace engine

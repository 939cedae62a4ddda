/*
 * Turns named events into JSON lines for an EventLog and finds out whether the data folder can be
 * written. Events are dropped until the log has been made and collection switched on, in either
 * order. One mutex guards the log, the switch and the time source. The folder check stays clear of
 * that state: it runs as a background job and posts its answer to the main thread's queue.
 * Crash-report calls go straight on to CrashHandler, whose state is process-wide.
 */
#include "engine/telemetry/TelemetrySdk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/telemetry/CrashHandler.h"

namespace engine {

namespace {
// Whether a file can be made and written in `folder`, which is made if it is missing.
DependencyStatus CheckFolder(const std::filesystem::path& folder) {
    // Answered before the disk is touched, so that no folder given is told apart from a folder
    // that cannot be made.
    if (folder.empty()) return DependencyStatus::UnavailableMissing;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return DependencyStatus::UnavailablePermission;
    // The pid keeps two processes sharing the folder from removing each other's probe.
    const std::filesystem::path probe = folder / (".telemetry-probe-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return DependencyStatus::UnavailablePermission;
    // Creating a file can succeed on a full disk, so data is written too.
    const bool written = ::write(fd, "ok", 2) == 2;
    ::close(fd);
    std::filesystem::remove(probe, ec);
    return written ? DependencyStatus::Available : DependencyStatus::UnavailablePermission;
}

std::string UtcText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
}  // namespace

// The switch has no default, which lets compilers warn about an enumerator left out; the last
// return serves values outside the enum.
const char* DependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "available";
        case DependencyStatus::UnavailableDisabled:
            return "disabled";
        case DependencyStatus::UnavailableInvalid:
            return "invalid";
        case DependencyStatus::UnavailableMissing:
            return "no data folder";
        case DependencyStatus::UnavailablePermission:
            return "data folder not writable";
        case DependencyStatus::UnavailableUpdating:
            return "updating";
        case DependencyStatus::UnavailableUpdaterequired:
            return "update required";
        case DependencyStatus::UnavailableOther:
            return "other";
    }
    return "unknown";
}

TelemetrySdk::TelemetrySdk(Options options) : options_(std::move(options)) {}

void TelemetrySdk::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
    // Shared because the job and the fallback below both need the callback, and the job's own copy
    // cannot be counted on once Start has refused it.
    auto answer = std::make_shared<std::function<void(DependencyStatus)>>(std::move(done));
    const bool started =
        BackgroundJobs::Start("telemetry dependency check", [folder = options_.data_dir, answer] {
            const DependencyStatus status = CheckFolder(folder);
            MainThreadQueue::Post([answer, status] {
                // Calling an empty std::function throws, so a caller that passes none is simply
                // not answered.
                if (*answer) (*answer)(status);
            });
        });
    if (!started) {
        MainThreadQueue::Post([answer] {
            if (*answer) (*answer)(DependencyStatus::UnavailableOther);
        });
    }
}

void TelemetrySdk::CreateDefaultApp() {
    std::lock_guard lock(mutex_);
    // A repeated call keeps the current log, with its open file and counted size.
    if (events_) return;
    events_ = std::make_unique<EventLog>(
        EventLog::Options{EventFile(), options_.max_event_file_bytes, options_.kept_event_files});
}

void TelemetrySdk::SetAnalyticsCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    collection_enabled_ = enabled;
}

// An empty function brings the real clock back.
void TelemetrySdk::SetTimeSource(std::function<int64_t()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

void TelemetrySdk::LogEvent(std::string_view name, const Parameters& parameters) {
    std::lock_guard lock(mutex_);
    if (!events_ || !collection_enabled_) return;
    // Made an object explicitly so that an event without parameters gets {} and not null.
    nlohmann::json params = nlohmann::json::object();
    // When a key is repeated, the last value wins.
    for (const auto& [key, value] : parameters)
        params[key] = value;
    // The time source runs with mutex_ held, so it must not call back into this object's locking
    // methods.
    const int64_t now = now_ ? now_() : static_cast<int64_t>(std::time(nullptr));
    // Dumped without indentation and with line feeds in values escaped, so an event stays on one
    // line: "start" with level 2 at time 0 gives
    // {"name":"start","params":{"level":"2"},"time":"1970-01-01T00:00:00Z"}.
    const nlohmann::json line{{"name", name}, {"params", params}, {"time", UtcText(now)}};
    // Text that is not UTF-8 is replaced, not a reason to lose the event.
    events_->Append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TelemetrySdk::SetReportUncaughtExceptionsAsFatal(bool on) {
    CrashHandler::SetReportUncaughtExceptionsAsFatal(on);
}

std::vector<std::filesystem::path> TelemetrySdk::TakeUnreportedCrashReports() {
    // With an empty data_dir, CrashFolder() would be the relative path "crashes", looked up in the
    // working directory.
    if (options_.data_dir.empty()) return {};
    return CrashHandler::TakeUnreported(CrashFolder());
}

}  // namespace engine

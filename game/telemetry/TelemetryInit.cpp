/*
 * Runs the SDK's dependency check once and shares the outcome with every component that waits for
 * it. InitializeAsync creates the task state and starts the check, or returns the state it already
 * keeps; Finish then creates the default app, records the outcome and completes the state, which
 * waiters poll through Task. UseSdk drops the kept task, so the next InitializeAsync checks the
 * new SDK. The run's lock does not cover the fields inside a task state, which belong to the main
 * thread.
 */
#include "game/telemetry/TelemetryInit.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/telemetry/TelemetrySdk.h"
#include "game/rules/Dormakel.h"

namespace game {

struct TelemetryInit::Task::State {
    bool completed = false;  // main thread
    // Starts as a failure, so an unfinished task cannot pass for an available one.
    engine::DependencyStatus status = engine::DependencyStatus::UnavailableOther;
};

namespace {
// One per run. The SDK is read from other threads (events of the ad layer), the rest only on
// the main thread; the lock covers all of it for simplicity.
struct Run {
    std::mutex mutex;
    std::shared_ptr<engine::TelemetrySdk> sdk;
    std::shared_ptr<TelemetryInit::Task::State> task;
    bool initialized = false;
};
Run& TheRun() {
    static Run run;
    return run;
}
}  // namespace

bool TelemetryInit::Task::IsCompleted() const {
    return state_ && state_->completed;
}

bool TelemetryInit::Task::Succeeded() const {
    return IsCompleted() && state_->status == engine::DependencyStatus::Available;
}

std::function<bool()> TelemetryInit::Task::Completed() const {
    // The lambda copies the shared pointer, not the Task, so it stays valid after the Task is gone
    // or UseSdk has dropped the state. With an empty state it stays false.
    return [state = state_] { return state && state->completed; };
}

engine::WaitUntil TelemetryInit::Task::Wait() const {
    return engine::WaitUntil{Completed()};
}

bool TelemetryInit::IsInitialized() {
    Run& run = TheRun();
    std::lock_guard lock(run.mutex);
    return run.initialized;
}

void TelemetryInit::UseSdk(std::shared_ptr<engine::TelemetrySdk> sdk) {
    Run& run = TheRun();
    std::lock_guard lock(run.mutex);
    run.sdk = std::move(sdk);
    // Routines waiting for the old task hold their own share of it, and Finish still completes it
    // for them.
    run.task.reset();
    run.initialized = false;
    Dormakel::IsTelemetryReady = false;
}

std::shared_ptr<engine::TelemetrySdk> TelemetryInit::Sdk() {
    Run& run = TheRun();
    std::lock_guard lock(run.mutex);
    return run.sdk;
}

TelemetryInit::Task TelemetryInit::InitializeAsync() {
    Run& run = TheRun();
    std::shared_ptr<Task::State> task;
    std::shared_ptr<engine::TelemetrySdk> sdk;
    {
        // The lock ends with this block, before any call that can lead to Finish. Finish takes the
        // same mutex, which is not recursive, so an answer given while it was still held would
        // deadlock.
        std::lock_guard lock(run.mutex);
        if (run.task) return Task(run.task);
        run.task = std::make_shared<Task::State>();
        task = run.task;
        sdk = run.sdk;
    }
    if (!sdk) {
        // The failure goes through the main-thread queue, so the task is completed on the main
        // thread here as well.
        engine::MainThreadQueue::Post(
            [task] { Finish(task, engine::DependencyStatus::UnavailableOther); });
    } else {
        sdk->CheckAndFixDependenciesAsync(
            [task](engine::DependencyStatus status) { Finish(task, status); });
    }
    return Task(task);
}

void TelemetryInit::Finish(const std::shared_ptr<Task::State>& task,
                           engine::DependencyStatus status) {
    Run& run = TheRun();
    // Stays null when UseSdk has replaced the run or no SDK is set. An "available" answer for a
    // replaced task then ends as UnavailableOther below, and its waiters see Succeeded() return
    // false.
    std::shared_ptr<engine::TelemetrySdk> sdk;
    {
        std::lock_guard lock(run.mutex);
        // The answer of a run that has been replaced changes nothing of the new one.
        if (run.task == task) sdk = run.sdk;
    }
    if (status == engine::DependencyStatus::Available && sdk) {
        // Called outside the lock, so threads that ask for Sdk() meanwhile are not held up.
        sdk->CreateDefaultApp();
        {
            std::lock_guard lock(run.mutex);
            run.initialized = true;
        }
        engine::Log::Info("Telemetry start-up succeeded.");
    } else {
        if (status == engine::DependencyStatus::Available) {
            status = engine::DependencyStatus::UnavailableOther;
        }
        engine::Log::Error("Telemetry start-up failed: dependency status " +
                           std::to_string(static_cast<int>(status)) + " (" +
                           engine::DependencyStatusName(status) + ").");
    }
    // Completion comes last: whoever sees it also finds the final status, the default app and the
    // initialized flag in place.
    task->status = status;
    task->completed = true;
}

void TelemetryInit::Start() {
    InitializeAsync();
}

nlohmann::json TelemetryInit::Inspect() const {
    return {{"IsInitialized", IsInitialized()}};
}

}  // namespace game

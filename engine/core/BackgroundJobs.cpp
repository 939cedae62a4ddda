#include "engine/core/BackgroundJobs.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/core/Log.h"

namespace engine {
namespace {
struct JobState {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};
// Never destroyed: a detached job may still finish while the process runs its exit-time
// destructors, and it must find its lock and condition intact.
JobState& State() {
    static JobState* const state = new JobState;
    return *state;
}
}  // namespace

void BackgroundJobs::Begin() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    ++state.running;
}

void BackgroundJobs::End() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.running > 0) --state.running;
    if (state.running == 0) state.idle.notify_all();
}

int BackgroundJobs::Running() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.running;
}

bool BackgroundJobs::Start(std::string name, std::function<void()> work) {
    Begin();
    try {
        std::thread([name = std::move(name), work = std::move(work)]() mutable {
            try {
                work();
            } catch (const std::exception& e) {
                Log::Error("background job '" + name + "' failed: " + e.what());
            } catch (...) {
                Log::Error("background job '" + name + "' failed");
            }
            // What the work captured goes before the job stops counting, so none of it outlives
            // a wait for idle.
            work = nullptr;
            End();
        }).detach();
    } catch (const std::exception& e) {
        End();
        Log::Error(std::string("could not start a thread: ") + e.what());
        return false;
    }
    return true;
}

bool BackgroundJobs::WaitIdle(double timeout_seconds) {
    auto& state = State();
    std::unique_lock lock(state.mutex);
    if (timeout_seconds < 0) {
        state.idle.wait(lock, [&] { return state.running == 0; });
        return true;
    }
    return state.idle.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                               [&] { return state.running == 0; });
}

}  // namespace engine

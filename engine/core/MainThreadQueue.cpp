#include "engine/core/MainThreadQueue.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/core/Log.h"

namespace engine {
namespace {
struct QueueState {
    std::mutex mutex;
    std::vector<MainThreadQueue::Action> actions;
    // Called under the lock, so that it is never called once it has been replaced.
    std::function<void()> wake;
};
QueueState& State() {
    static QueueState state;
    return state;
}
}  // namespace

void MainThreadQueue::Post(Action action) {
    if (!action) return;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.actions.push_back(std::move(action));
    if (state.wake) state.wake();
}

void MainThreadQueue::Post(AliveRef alive, Action action) {
    if (!action) return;
    Post([alive = std::move(alive), action = std::move(action)] {
        if (!alive.expired()) action();
    });
}

size_t MainThreadQueue::Drain() {
    std::vector<Action> batch;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        batch.swap(state.actions);
    }
    // A failing action is logged and does not take the frame, or the actions after it, down.
    for (auto& action : batch) {
        try {
            action();
        } catch (const std::exception& e) {
            Log::Error(std::string("posted action failed: ") + e.what());
        } catch (...) {
            Log::Error("posted action failed");
        }
    }
    return batch.size();
}

size_t MainThreadQueue::Pending() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.actions.size();
}

void MainThreadQueue::SetWakeHook(std::function<void()> wake) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.wake = std::move(wake);
}

void MainThreadQueue::Clear() {
    std::vector<Action> dropped;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    dropped.swap(state.actions);
}

}  // namespace engine

#include "engine/core/MainThreadQueue.h"

#include <utility>

namespace engine {
namespace {
struct QueueState {
    std::mutex mutex;
    std::vector<MainThreadQueue::Action> actions;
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
    for (auto& action : batch)
        action();
    return batch.size();
}

size_t MainThreadQueue::Pending() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.actions.size();
}

void MainThreadQueue::Clear() {
    std::vector<Action> dropped;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    dropped.swap(state.actions);
}

}  // namespace engine

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

// Liveness token: a component holds the shared part; work that finishes elsewhere holds a weak
// reference and checks it on the main thread before it touches the owner.
using AliveToken = std::shared_ptr<const bool>;
using AliveRef = std::weak_ptr<const bool>;
inline AliveToken MakeAliveToken() {
    return std::make_shared<const bool>(true);
}

// Actions posted from any thread run on the main thread, in posting order, once per frame.
class MainThreadQueue {
  public:
    using Action = std::function<void()>;

    static void Post(Action action);
    // Runs the action only if the owner behind `alive` still exists when it is drained.
    static void Post(AliveRef alive, Action action);
    // Runs what was posted before the call; actions posted while draining wait for the next frame.
    static size_t Drain();
    static size_t Pending();
    static void Clear();
    // Called on the posting thread after each Post, so that a loop asleep until it has work
    // wakes up (the window pushes an event). Empty: none. Set it on the main thread.
    static void SetWakeHook(std::function<void()> wake);
};

}  // namespace engine

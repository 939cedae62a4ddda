#pragma once

#include <functional>
#include <string>

namespace engine {

// Tracks work that runs on threads of its own and reports back through the main-thread queue.
// Headless runs wait for it before a frame begins, so a seeded run is repeatable; shutdown waits
// for it so that no thread outlives what it reports to.
class BackgroundJobs {
  public:
    // Starts `work` on a new thread. The thread is detached but counted until `work` returns.
    // Returns false (and logs) when no thread could be started; `work` then never runs.
    static bool Start(std::string name, std::function<void()> work);
    // Manual tracking for work running on threads the engine does not start (a network library's).
    static void Begin();
    static void End();
    static int Running();
    // Blocks until no tracked work is running. Returns false if `timeout_seconds` passed first
    // (a negative timeout waits forever).
    static bool WaitIdle(double timeout_seconds = -1.0);
};

}  // namespace engine

#pragma once

#include <functional>
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/Routine.h"

namespace engine {
class TelemetrySdk;
enum class DependencyStatus;
}  // namespace engine

namespace game {

// The shared start-up of analytics and crash reporting: one check of the SDK's dependencies per
// run, however many components wait for it. The check runs off the main thread; its answer and
// everything after it run on the main thread.
class TelemetryInit : public engine::Component {
    DK_COMPONENT(TelemetryInit)
  public:
    // The start-up as the components that wait for it see it.
    class Task {
      public:
        struct State;
        bool IsCompleted() const;
        // Completed, with the SDK's dependencies available.
        bool Succeeded() const;
        // IsCompleted() as a condition that keeps its own share of the task.
        std::function<bool()> Completed() const;
        // For a routine: `co_await task.Wait();` resumes once the task has completed.
        engine::WaitUntil Wait() const;

      private:
        friend class TelemetryInit;
        explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // True once the dependency check has answered "available".
    static bool IsInitialized();
    // The kept start-up task, started on the first call. Every caller gets the same one.
    static Task InitializeAsync();
    // The SDK of this run. Setting one starts a new run: the kept task, IsInitialized and
    // Dormakel::IsTelemetryReady are forgotten. Without one the start-up fails.
    static void UseSdk(std::shared_ptr<engine::TelemetrySdk> sdk);
    // Any thread.
    static std::shared_ptr<engine::TelemetrySdk> Sdk();

    void Start() override;
    nlohmann::json Inspect() const override;

  private:
    static void Finish(const std::shared_ptr<Task::State>& task, engine::DependencyStatus status);
};

}  // namespace game

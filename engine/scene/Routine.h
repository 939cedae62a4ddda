#pragma once

#include <coroutine>
#include <functional>
#include <utility>

namespace engine {

// What a routine waits for. A wait always resumes in a later frame, even for 0 seconds.
struct WaitForSeconds {
    double seconds = 0.0;
};
struct WaitUntil {
    std::function<bool()> condition;
};
// Resumes in the next frame.
struct NextFrame {};

// A routine is a C++20 coroutine owned by a component (Component::StartRoutine). When its owner
// is destroyed it never resumes and its frame is freed. Member functions make good routines;
// a capturing lambda does not, because the lambda object dies before the routine resumes.
class Routine {
  public:
    struct Wait {
        double seconds = 0.0;
        std::function<bool()> condition;
    };

    struct promise_type {
        Wait wait;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;

        struct Awaiter {
            promise_type* promise;
            Wait wait;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type>) noexcept {
                promise->wait = std::move(wait);
            }
            void await_resume() const noexcept {}
        };
        Awaiter await_transform(WaitForSeconds w) { return {this, Wait{w.seconds, {}}}; }
        Awaiter await_transform(WaitUntil w) { return {this, Wait{0.0, std::move(w.condition)}}; }
        Awaiter await_transform(NextFrame) { return {this, Wait{}}; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle handle) : handle_(handle) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    Handle Release() { return std::exchange(handle_, {}); }

  private:
    Handle handle_;
};

}  // namespace engine

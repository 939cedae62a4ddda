/*
 * Runs delayed calls and coroutine routines against a clock and a frame number supplied by the
 * caller. StartRoutine runs a body to its first wait at once; Step, meant to be called once per
 * frame, fires due calls and then resumes routines whose wait is over. Callbacks may add or cancel
 * entries during a walk, so cancelling only marks an entry, and Compact erases marked ones once
 * stepping_ is back to zero. The scheduler owns the coroutine frames, and a frame that is running
 * is destroyed only after control returns from it.
 */
#include "engine/scene/Scheduler.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "engine/core/Log.h"

namespace engine {

namespace {
// Virtual frames of 1/60 s add up with rounding error; a wait counts as over within a microsecond.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

// Once this returns, the coroutine goes to its final suspend point, so done() is true and whoever
// resumed it frees the frame as after a normal end.
void Routine::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("routine failed: ") + e.what());
    } catch (...) {
        Log::Error("routine failed");
    }
}

Scheduler::~Scheduler() {
    Clear();
}

void Scheduler::Clear() {
    for (auto& entry : routines_) {
        if (entry.handle && !entry.running) entry.handle.destroy();
        entry.handle = {};
    }
    routines_.clear();
    invokes_.clear();
}

// Sets both gates that Step checks. A 0 second wait armed in frame 10 is already due by time, but
// min_frame = 11 holds it for the next frame.
void Scheduler::ArmWait(RoutineEntry& entry, double now, uint64_t frame) {
    entry.resume_at = now + entry.handle.promise().wait.seconds;
    entry.min_frame = frame + 1;
}

// Returns 0 when there is nothing left to stop: the routine was empty or ended before its first
// wait.
int Scheduler::StartRoutine(Component* owner, Routine routine, double now, uint64_t frame) {
    // From here the Routine no longer frees the frame; the entry's handle must be destroyed by
    // hand.
    Routine::Handle handle = routine.Release();
    if (!handle) return 0;
    const int id = ++next_id_;
    routines_.push_back(RoutineEntry{id, owner, handle, 0.0, 0});
    // The body may start or stop routines: keep compaction off and reach the entry by index.
    const size_t index = routines_.size() - 1;
    ++stepping_;
    routines_[index].running = true;
    handle.resume();
    routines_[index].running = false;
    --stepping_;
    const bool finished = handle.done();
    // The body may have stopped itself; StopRoutine left the frame alone because it was running,
    // so it is freed here.
    if (routines_[index].cancelled || finished) {
        handle.destroy();
        routines_[index].handle = {};
        routines_[index].cancelled = true;
        if (stepping_ == 0) Compact();
        return finished ? 0 : id;
    }
    ArmWait(routines_[index], now, frame);
    return id;
}

// Destroying a coroutine that is not suspended is undefined behaviour, so a running one is only
// marked and the code that resumed it frees it. The entry stays in the vector, which keeps the
// indexes used by Step valid.
void Scheduler::StopRoutine(int id) {
    for (auto& entry : routines_) {
        if (entry.id != id || entry.cancelled) continue;
        entry.cancelled = true;
        if (!entry.running && entry.handle) {
            entry.handle.destroy();
            entry.handle = {};
        }
    }
}

void Scheduler::StopRoutines(const Component* owner) {
    for (auto& entry : routines_) {
        if (entry.owner != owner || entry.cancelled) continue;
        entry.cancelled = true;
        if (!entry.running && entry.handle) {
            entry.handle.destroy();
            entry.handle = {};
        }
    }
}

int Scheduler::Invoke(Component* owner, std::function<void()> call, double seconds, double now,
                      uint64_t frame) {
    const int id = ++next_id_;
    // Even with 0 seconds the call waits for a later frame: made in frame 7, it can run from frame
    // 8 on.
    invokes_.push_back(InvokeEntry{id, owner, now + seconds, frame + 1, std::move(call)});
    return id;
}

void Scheduler::CancelInvokes(const Component* owner) {
    for (auto& entry : invokes_) {
        if (entry.owner == owner) entry.cancelled = true;
    }
}

bool Scheduler::IsInvoking(const Component* owner) const {
    for (const auto& entry : invokes_) {
        // Step marks an entry cancelled before running it, so a call that asks about its own owner
        // gets true only if another call is pending.
        if (entry.owner == owner && !entry.cancelled) return true;
    }
    return false;
}

bool Scheduler::HasRoutines(const Component* owner) const {
    for (const auto& entry : routines_) {
        if (entry.owner == owner && !entry.cancelled) return true;
    }
    return false;
}

size_t Scheduler::RoutineCount() const {
    size_t n = 0;
    for (const auto& entry : routines_)
        n += entry.cancelled ? 0 : 1;
    return n;
}

// Infinity means nothing is waiting. The result can lie before `now`, which
// SceneTree::NextWorkTime clamps.
double Scheduler::NextDue(double now) const {
    double due = std::numeric_limits<double>::infinity();
    for (const auto& entry : invokes_) {
        if (!entry.cancelled) due = std::min(due, entry.due_at);
    }
    for (const auto& entry : routines_) {
        if (entry.cancelled || !entry.handle) continue;
        // When a condition will turn true can't be predicted, so it asks for work right away.
        due = std::min(due, entry.handle.promise().wait.condition ? now : entry.resume_at);
    }
    return due;
}

void Scheduler::Step(double now, uint64_t frame) {
    ++stepping_;
    // Delayed calls first, up to the end saved before the walk.
    const size_t invoke_end = invokes_.size();
    for (size_t i = 0; i < invoke_end; ++i) {
        if (invokes_[i].cancelled || invokes_[i].min_frame > frame) continue;
        if (invokes_[i].due_at > now + kTimeEpsilon) continue;
        invokes_[i].cancelled = true;
        // Moved out first, because the call may add delayed calls and reallocate invokes_ while it
        // runs.
        auto call = std::move(invokes_[i].call);
        // A failing call is logged; the walk goes on, or stepping_ would stay up for good.
        try {
            call();
        } catch (const std::exception& e) {
            Log::Error(std::string("delayed call failed: ") + e.what());
        } catch (...) {
            Log::Error("delayed call failed");
        }
    }
    const size_t routine_end = routines_.size();
    for (size_t i = 0; i < routine_end; ++i) {
        // The cancelled test must come before the handle is used: stopped and finished entries
        // have an empty one.
        if (routines_[i].cancelled || routines_[i].min_frame > frame) continue;
        if (routines_[i].resume_at > now + kTimeEpsilon) continue;
        // This reference points into the coroutine frame, not the vector, so it survives routines_
        // growing during the check.
        const auto& condition = routines_[i].handle.promise().wait.condition;
        if (condition) {
            // The condition may stop the routine or destroy its owner: keep the frame until then.
            routines_[i].running = true;
            const bool ready = condition();
            routines_[i].running = false;
            if (routines_[i].cancelled) {
                routines_[i].handle.destroy();
                routines_[i].handle = {};
                continue;
            }
            // The wait is not armed again, so the condition is tested on each later Step until it
            // holds.
            if (!ready) continue;
        }
        // The vector may grow while the routine runs; work on the entry by index only.
        routines_[i].running = true;
        Routine::Handle handle = routines_[i].handle;
        handle.resume();
        routines_[i].running = false;
        // Covers a routine that was stopped during its own run as well as one that ended.
        if (routines_[i].cancelled || handle.done()) {
            handle.destroy();
            routines_[i].handle = {};
            routines_[i].cancelled = true;
        } else {
            ArmWait(routines_[i], now, frame);
        }
    }
    --stepping_;
    if (stepping_ == 0) Compact();
}

void Scheduler::Compact() {
    // A cancelled routine that still has a handle is kept, since its frame has yet to be freed.
    std::erase_if(routines_, [](const RoutineEntry& e) { return e.cancelled && !e.handle; });
    std::erase_if(invokes_, [](const InvokeEntry& e) { return e.cancelled; });
}

}  // namespace engine

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/scene/Routine.h"

namespace engine {

class Component;

// Routines and delayed calls of components. Entries added while a step runs are looked at in
// the next frame; entries of a stopped owner never run again.
class Scheduler {
  public:
    ~Scheduler();

    // Runs the routine at once up to its first wait; returns its id (0 if it finished at once).
    int StartRoutine(Component* owner, Routine routine, double now, uint64_t frame);
    void StopRoutine(int id);
    int Invoke(Component* owner, std::function<void()> call, double seconds, double now,
               uint64_t frame);
    void CancelInvokes(const Component* owner);
    void StopRoutines(const Component* owner);
    void StopAll(const Component* owner) {
        StopRoutines(owner);
        CancelInvokes(owner);
    }
    bool IsInvoking(const Component* owner) const;
    bool HasRoutines(const Component* owner) const;

    // Runs the due delayed calls, then resumes the routines whose wait is over.
    void Step(double now, uint64_t frame);
    // The earliest time a delayed call or a routine is due; a routine waiting on a condition is
    // due at `now`, since only asking it tells. Infinity when nothing waits.
    double NextDue(double now) const;
    size_t RoutineCount() const;
    void Clear();

  private:
    struct RoutineEntry {
        int id;
        const Component* owner;
        Routine::Handle handle;
        double resume_at;
        uint64_t min_frame;
        bool cancelled = false;
        bool running = false;
    };
    struct InvokeEntry {
        int id;
        const Component* owner;
        double due_at;
        uint64_t min_frame;
        std::function<void()> call;
        bool cancelled = false;
    };

    void ArmWait(RoutineEntry& entry, double now, uint64_t frame);
    void Compact();

    std::vector<RoutineEntry> routines_;
    std::vector<InvokeEntry> invokes_;
    int next_id_ = 0;
    int stepping_ = 0;
};

}  // namespace engine

#include "engine/scene/Component.h"

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/Runtime.h"

namespace engine {

nlohmann::json Component::Inspect() const {
    return nlohmann::json::object();
}

Runtime& Component::runtime() const {
    return owner_->runtime();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !owner_->IsDestroyed() && owner_->activeInHierarchy();
}

int Component::StartRoutine(Routine routine) {
    if (owner_->IsDestroyed()) return 0;
    Runtime& rt = runtime();
    return rt.scheduler().StartRoutine(this, std::move(routine), rt.time(), rt.frameCount());
}

void Component::StopRoutine(int id) {
    runtime().scheduler().StopRoutine(id);
}

void Component::StopAllRoutines() {
    runtime().scheduler().StopRoutines(this);
}

void Component::Invoke(std::function<void()> call, double seconds) {
    if (owner_->IsDestroyed()) return;
    Runtime& rt = runtime();
    rt.scheduler().Invoke(this, std::move(call), seconds, rt.time(), rt.frameCount());
}

void Component::CancelInvoke() {
    runtime().scheduler().CancelInvokes(this);
}

bool Component::IsInvoking() const {
    return runtime().scheduler().IsInvoking(this);
}

}  // namespace engine

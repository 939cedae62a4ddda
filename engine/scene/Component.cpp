/*
 * Reaches the tree through the owning object and files routines and delayed calls with the tree's
 * scheduler under this component. The owner is set on attaching, so calls that need it cannot be
 * made from a component's constructor.
 */
#include "engine/scene/Component.h"

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"

namespace engine {

nlohmann::json Component::Inspect() const {
    return nlohmann::json::object();
}

SceneTree& Component::tree() const {
    return owner_->tree();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !owner_->IsDestroyed() && owner_->activeInHierarchy();
}

int Component::StartRoutine(Routine routine) {
    // Nothing starts on an object already marked for destruction; the caller gets 0 in place of an
    // id.
    if (owner_->IsDestroyed()) return 0;
    SceneTree& rt = tree();
    return rt.scheduler().StartRoutine(this, std::move(routine), rt.time(), rt.frameCount());
}

void Component::StopRoutine(int id) {
    tree().scheduler().StopRoutine(id);
}

void Component::StopAllRoutines() {
    tree().scheduler().StopRoutines(this);
}

void Component::Invoke(std::function<void()> call, double seconds) {
    if (owner_->IsDestroyed()) return;
    SceneTree& rt = tree();
    rt.scheduler().Invoke(this, std::move(call), seconds, rt.time(), rt.frameCount());
}

void Component::CancelInvoke() {
    tree().scheduler().CancelInvokes(this);
}

bool Component::IsInvoking() const {
    return tree().scheduler().IsInvoking(this);
}

}  // namespace engine

#include "engine/scene/SceneTree.h"

#include <algorithm>
#include <exception>

#include "engine/core/Log.h"

namespace engine {

namespace {
// A fault in one component is logged and does not take the frame down.
template <typename F>
void Guarded(const Component& component, const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error(std::string(component.TypeName()) + "." + what + " failed: " + e.what());
    } catch (...) {
        Log::Error(std::string(component.TypeName()) + "." + what + " failed");
    }
}
}  // namespace

namespace {
bool AnyAnimating(const GameObject& object) {
    if (!object.activeSelf() || object.IsDestroyed()) return false;
    for (const auto& c : object.components()) {
        if (c->enabled() && c->awoken() && c->Animating()) return true;
    }
    for (const auto& child : object.children()) {
        if (AnyAnimating(*child)) return true;
    }
    return false;
}
}  // namespace

SceneTree::SceneTree(std::filesystem::path assets) : resources_(std::move(assets)) {}

double SceneTree::NextWorkTime() const {
    if (!destroy_queue_.empty() || !pending_scene_.empty() || quit_requested_ ||
        tweener_.Count() > 0) {
        return time_;
    }
    // A component that is inactive or disabled waits for its Start until it is not.
    for (const Component* c : pending_start_) {
        if (!c->owner_->destroy_pending_ && c->isActiveAndEnabled()) return time_;
    }
    for (const GameObject* root : Roots()) {
        if (AnyAnimating(*root)) return time_;
    }
    return std::max(time_, scheduler_.NextDue(time_));
}

SceneTree::~SceneTree() {
    Teardown();
}

void SceneTree::Teardown() {
    switching_ = true;  // no scene is built while the tree goes
    for (GameObject* root : Roots())
        Destroy(root);
    FlushDestroyed();
    scheduler_.Clear();
    tweener_.Clear();
}

SceneTree::BuildScope::~BuildScope() {
    if (--tree_.build_depth_ > 0) return;
    std::vector<GameObject*> built = std::exchange(tree_.built_, {});
    for (GameObject* object : built) {
        if (!object->IsDestroyed() && object->activeInHierarchy()) tree_.Wake(*object);
    }
}

GameObject* SceneTree::CreateObject(std::string name, GameObject* parent) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    GameObject* raw = object.get();
    if (parent) {
        raw->parent_ = parent;
        parent->children_.push_back(std::move(object));
    } else {
        scene_roots_.push_back(std::move(object));
    }
    if (build_depth_ > 0) built_.push_back(raw);
    return raw;
}

std::unique_ptr<GameObject> SceneTree::TakeRoot(GameObject* object) {
    for (auto* roots : {&scene_roots_, &persistent_roots_}) {
        auto it = std::find_if(roots->begin(), roots->end(),
                               [object](const auto& r) { return r.get() == object; });
        if (it != roots->end()) {
            std::unique_ptr<GameObject> taken = std::move(*it);
            roots->erase(it);
            return taken;
        }
    }
    return nullptr;
}

void SceneTree::DontDestroyOnLoad(GameObject* object) {
    if (!object) return;
    if (object->parent_) object->SetParent(nullptr, true);
    std::unique_ptr<GameObject> root = TakeRoot(object);
    if (!root) return;
    root->persistent_ = true;
    persistent_roots_.push_back(std::move(root));
}

std::vector<GameObject*> SceneTree::Roots() const {
    std::vector<GameObject*> roots;
    roots.reserve(scene_roots_.size() + persistent_roots_.size());
    for (const auto& r : scene_roots_)
        roots.push_back(r.get());
    for (const auto& r : persistent_roots_)
        roots.push_back(r.get());
    return roots;
}

namespace {
GameObject* FindIn(GameObject& object, const std::string& name, bool active_only) {
    if (active_only && !object.activeSelf()) return nullptr;
    if (object.name() == name) return &object;
    return object.FindDescendant(name, active_only);
}
}  // namespace

GameObject* SceneTree::Find(const std::string& name) const {
    for (GameObject* root : Roots()) {
        if (GameObject* found = FindIn(*root, name, true)) return found;
    }
    return nullptr;
}

GameObject* SceneTree::FindAny(const std::string& name) const {
    for (GameObject* root : Roots()) {
        if (GameObject* found = FindIn(*root, name, false)) return found;
    }
    return nullptr;
}

namespace {
Component* FindTypeIn(const GameObject& object, const std::string& type_name) {
    if (Component* c = object.FindComponentByType(type_name)) return c;
    for (const auto& child : object.children()) {
        if (Component* c = FindTypeIn(*child, type_name)) return c;
    }
    return nullptr;
}
}  // namespace

Component* SceneTree::FindComponentByType(const std::string& type_name) const {
    for (GameObject* root : Roots()) {
        if (Component* c = FindTypeIn(*root, type_name)) return c;
    }
    return nullptr;
}

void SceneTree::Awaken(Component& component) {
    if (component.awoken_) return;
    component.awoken_ = true;
    pending_start_.push_back(&component);
    Guarded(component, "Awake", [&] { component.Awake(); });
}

void SceneTree::Wake(GameObject& root) {
    if (build_depth_ > 0) {
        built_.push_back(&root);
        return;
    }
    if (root.destroy_pending_ || !root.active_) return;
    // Components of this object first (parent before children), in the order they were added.
    // Awake may add components or children; walk by index.
    for (size_t i = 0; i < root.components_.size(); ++i) {
        if (root.destroy_pending_) return;
        Awaken(*root.components_[i]);
    }
    // Over a snapshot: a child that moves away as it wakes must not make its next sibling
    // skipped. Children that arrive meanwhile were woken as they came.
    std::vector<GameObject*> children;
    children.reserve(root.children_.size());
    for (const auto& child : root.children_)
        children.push_back(child.get());
    for (GameObject* child : children) {
        if (child->parent_ == &root) Wake(*child);
    }
}

void SceneTree::Forget(GameObject& object) {
    object.destroy_pending_ = true;
    if (selected_ == &object) selected_ = nullptr;
    tweener_.CancelFor(&object);
    for (const auto& c : object.components_) {
        scheduler_.StopAll(c.get());
        std::erase(pending_start_, c.get());
    }
    for (const auto& child : object.children_)
        Forget(*child);
}

void SceneTree::Destroy(GameObject* object) {
    if (!object || object->destroy_pending_) return;
    Forget(*object);
    // Under an object already going (put there after it was destroyed): it is freed with that
    // one, and queueing it as well would free it twice.
    for (const GameObject* o = object->parent_; o; o = o->parent_) {
        if (o->destroy_pending_) return;
    }
    destroy_queue_.push_back(object);
}

void SceneTree::RunOnDestroy(GameObject& object) {
    // Children first, each component once. Over a snapshot, so that a child that moves away in
    // its OnDestroy does not make its next sibling skipped; then those added meanwhile (the ones
    // already done are passed over).
    std::vector<GameObject*> children;
    children.reserve(object.children_.size());
    for (const auto& child : object.children_)
        children.push_back(child.get());
    for (GameObject* child : children)
        RunOnDestroy(*child);
    for (size_t i = 0; i < object.children_.size(); ++i)
        RunOnDestroy(*object.children_[i]);
    for (const auto& c : object.components_) {
        if (!c->awoken_ || c->destroyed_) continue;
        c->destroyed_ = true;
        Guarded(*c, "OnDestroy", [&] { c->OnDestroy(); });
    }
}

void SceneTree::DestroyNow(GameObject& object) {
    RunOnDestroy(object);
    // OnDestroy may have added children to the dying object; they die with it.
    Forget(object);
    if (object.parent_) {
        auto& siblings = object.parent_->children_;
        std::erase_if(siblings, [&](const auto& c) { return c.get() == &object; });
    } else {
        TakeRoot(&object).reset();
    }
}

void SceneTree::FlushDestroyed() {
    while (!destroy_queue_.empty()) {
        std::vector<GameObject*> batch = std::exchange(destroy_queue_, {});
        for (GameObject* object : batch)
            DestroyNow(*object);
    }
}

void SceneTree::RegisterScene(const std::string& name, SceneBuilder builder) {
    scenes_[name] = std::move(builder);
}

bool SceneTree::LoadScene(const std::string& name) {
    if (!HasScene(name)) {
        Log::Error("scene '" + name + "' is not registered");
        return false;
    }
    pending_scene_ = name;
    return true;
}

bool SceneTree::LoadSceneNow(const std::string& name) {
    if (!LoadScene(name)) return false;
    // Asked for while a switch is under way (from Awake or OnDestroy): it follows at the end of
    // the next frame, as LoadScene does, instead of tearing down the scene being built.
    if (!in_frame_ && !switching_) SwitchScene();
    return true;
}

void SceneTree::SwitchScene() {
    if (pending_scene_.empty() || switching_) return;
    // Cleared however the switch ends: a builder that throws must not block later switches.
    struct Switching {
        bool& flag;
        explicit Switching(bool& f) : flag(f) { flag = true; }
        ~Switching() { flag = false; }
    } switching(switching_);
    const std::string name = std::exchange(pending_scene_, {});
    std::vector<GameObject*> old;
    for (const auto& r : scene_roots_)
        old.push_back(r.get());
    for (GameObject* root : old)
        Destroy(root);
    FlushDestroyed();
    selected_ = nullptr;
    scene_name_ = name;
    for (const auto& hook : scene_build_hooks_)
        hook(*this);
    BuildScope scope(*this);
    scenes_[name](*this);
}

void SceneTree::CollectActive(GameObject& object, std::vector<Component*>& out) const {
    if (!object.active_ || object.destroy_pending_) return;
    for (const auto& c : object.components_) {
        if (c->started_ && c->enabled_) out.push_back(c.get());
    }
    for (const auto& child : object.children_)
        CollectActive(*child, out);
}

void SceneTree::BeginFrame(double now) {
    in_frame_ = true;
    ++frame_;
    tweener_.BeginFrame(frame_);
    delta_time_ = std::max(0.0, now - time_);
    time_ = now;
}

void SceneTree::RunStarts() {
    std::vector<Component*> batch = std::exchange(pending_start_, {});
    for (size_t i = 0; i < batch.size(); ++i) {
        Component* c = batch[i];
        if (c->owner_->destroy_pending_) continue;
        if (!c->isActiveAndEnabled()) {
            // Starts when it is first active and enabled.
            pending_start_.push_back(c);
            continue;
        }
        c->started_ = true;
        Guarded(*c, "Start", [&] { c->Start(); });
    }
}

void SceneTree::RunUpdates() {
    walk_.clear();
    for (GameObject* root : Roots())
        CollectActive(*root, walk_);
    for (Component* c : walk_) {
        // Objects destroyed or hidden earlier in this walk are skipped; frees wait for the end.
        if (!c->isActiveAndEnabled()) continue;
        Guarded(*c, "Update", [&] { c->Update(); });
    }
}

void SceneTree::RunDelayedCallsAndRoutines() {
    scheduler_.Step(time_, frame_);
}

void SceneTree::RunValueAnimations() {
    tweener_.Step(delta_time_);
}

std::vector<Component*> SceneTree::AwakeComponents() const {
    std::vector<Component*> all;
    std::function<void(GameObject&)> collect = [&](GameObject& o) {
        for (const auto& c : o.components_) {
            if (c->awoken_ && !c->destroyed_) all.push_back(c.get());
        }
        for (const auto& child : o.children_)
            collect(*child);
    };
    for (GameObject* root : Roots())
        collect(*root);
    return all;
}

void SceneTree::Quit() {
    quit_requested_ = true;
    if (quit_sent_) return;
    quit_sent_ = true;
    for (Component* c : AwakeComponents())
        Guarded(*c, "OnApplicationQuit", [&] { c->OnApplicationQuit(); });
}

void SceneTree::RequestClose() {
    if (quit_requested_) return;
    bool takenOver = false;
    for (Component* c : AwakeComponents()) {
        if (!c->isActiveAndEnabled()) continue;
        Guarded(*c, "OnCloseRequested", [&] { takenOver = c->OnCloseRequested() || takenOver; });
    }
    if (!takenOver) Quit();
}

}  // namespace engine

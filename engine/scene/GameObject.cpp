/*
 * Keeps the object hierarchy and works out where each object lies on the canvas. A parent owns its
 * children, while roots are held in the tree's lists, so moving an object means moving its owning
 * pointer between them. Sizes, transforms, opacity and activity are not cached: each query walks
 * up the parents, so a change to a parent shows at once. Attaching a component, activating an
 * object or moving it can each make it active for the first time, and so each may wake it.
 */
#include "engine/scene/GameObject.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/scene/SceneTree.h"

namespace engine {

void RectTransform::Stretch(float left, float top, float right, float bottom) {
    anchorMin = {0.0f, 0.0f};
    anchorMax = {1.0f, 1.0f};
    pivot = {0.5f, 0.5f};
    // With the pivot centred, the insets become a size change and a shift. In a parent 400 wide,
    // left 10 and right 30 give a width of 400 - 40 = 360 and a centre at 200 - 10 = 190, so the
    // box spans 10 to 370.
    sizeDelta = {-(left + right), -(top + bottom)};
    anchoredPosition = {(left - right) / 2.0f, (top - bottom) / 2.0f};
}

void RectTransform::Place(Vec2 anchor, Vec2 position, Vec2 size) {
    anchorMin = anchor;
    anchorMax = anchor;
    anchoredPosition = position;
    sizeDelta = size;
}

GameObject::GameObject(SceneTree& tree, std::string name) : tree_(tree), name_(std::move(name)) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_) {
        if (!o->active_) return false;
    }
    return true;
}

void GameObject::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // Switched on under an inactive parent, the object is not woken here.
    if (active && !destroy_pending_ && activeInHierarchy()) tree_.Wake(*this);
}

bool GameObject::persistent() const {
    const GameObject* root = this;
    while (root->parent_)
        root = root->parent_;
    return root->persistent_;
}

GameObject* GameObject::CreateChild(std::string name) {
    return tree_.CreateObject(std::move(name), this);
}

void GameObject::SetParent(GameObject* new_parent, bool keep_world_position) {
    // Leaves a root as it is when nullptr is passed, so a persistent root stays persistent.
    if (new_parent == parent_) return;
    for (const GameObject* o = new_parent; o; o = o->parent_) {
        if (o == this) {
            Log::Error("cannot move '" + name_ + "' under its own child");
            return;
        }
    }
    // Measured before the move, as it depends on the old parent.
    const Vec2 world = WorldPosition();
    // Null means the object was not a root, so its parent's child list holds it.
    std::unique_ptr<GameObject> self = tree_.TakeRoot(this);
    if (!self) {
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [this](const auto& c) { return c.get() == this; });
        self = std::move(*it);
        siblings.erase(it);
    }
    parent_ = new_parent;
    if (new_parent) {
        new_parent->children_.push_back(std::move(self));
    } else {
        // The object joins the scene's roots, and the flag must agree: SetAsLastSibling picks the
        // list to search by it.
        persistent_ = false;
        tree_.scene_roots_.push_back(std::move(self));
    }
    if (keep_world_position) SetWorldPosition(world);
    // Leaving an inactive parent may have made the object active.
    if (!destroy_pending_ && activeInHierarchy()) tree_.Wake(*this);
}

void GameObject::SetAsLastSibling() {
    auto& siblings =
        parent_ ? parent_->children_ : (persistent_ ? tree_.persistent_roots_ : tree_.scene_roots_);
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    // Moves this entry to the end and keeps the order of the rest: A in [A, B, C] gives [B, C, A].
    if (it != siblings.end()) std::rotate(it, it + 1, siblings.end());
}

GameObject* GameObject::FindChild(const std::string& name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) return child.get();
    }
    return nullptr;
}

GameObject* GameObject::FindDescendant(const std::string& name, bool active_only) const {
    for (const auto& child : children_) {
        // Tests each child's own flag; whether this object or its ancestors are active plays no
        // part.
        if (active_only && !child->active_) continue;
        if (child->name_ == name) return child.get();
        if (GameObject* found = child->FindDescendant(name, active_only)) return found;
    }
    return nullptr;
}

Vec2 GameObject::ParentSize() const {
    return parent_ ? parent_->Size() : SceneTree::kCanvasSize;
}

Vec2 GameObject::Size() const {
    const Vec2 ps = ParentSize();
    return {ps.x * (rect.anchorMax.x - rect.anchorMin.x) + rect.sizeDelta.x,
            ps.y * (rect.anchorMax.y - rect.anchorMin.y) + rect.sizeDelta.y};
}

Vec2 GameObject::PivotInParent() const {
    const Vec2 ps = ParentSize();
    // The parent's own space has its origin at its pivot; the canvas has it top-left.
    const Vec2 origin = parent_ ? Vec2{-parent_->rect.pivot.x * ps.x, -parent_->rect.pivot.y * ps.y}
                                : Vec2{0.0f, 0.0f};
    const Vec2 lo{origin.x + rect.anchorMin.x * ps.x, origin.y + rect.anchorMin.y * ps.y};
    const Vec2 hi{origin.x + rect.anchorMax.x * ps.x, origin.y + rect.anchorMax.y * ps.y};
    // With equal anchors `lo` and `hi` coincide and the object's own pivot drops out. In a parent
    // 400 wide with pivot 0.5, anchors at 0 and an anchoredPosition of 20 give -200 + 20 = -180.
    return {lo.x + (hi.x - lo.x) * rect.pivot.x + rect.anchoredPosition.x,
            lo.y + (hi.y - lo.y) * rect.pivot.y + rect.anchoredPosition.y};
}

Affine GameObject::ParentToCanvas() const {
    return parent_ ? parent_->LocalToCanvas() : Affine{};
}

Affine GameObject::LocalToCanvas() const {
    // Applied from the right: scale and rotation come first, while the pivot is still the origin,
    // then the move into the parent's space.
    return ParentToCanvas() * Affine::Translate(PivotInParent()) * Affine::Rotate(rect.rotation) *
           Affine::Scale(rect.localScale);
}

void GameObject::SetWorldPosition(Vec2 canvas_position) {
    Affine inverse;
    if (!ParentToCanvas().Invert(inverse)) return;  // a parent scaled to zero: nowhere to go
    const Vec2 target = inverse.Apply(canvas_position);
    // Adds the missing distance instead of assigning the target, so it holds for any anchors: a
    // pivot at 50 with anchoredPosition 20 and target 80 gives 50.
    rect.anchoredPosition = rect.anchoredPosition + (target - PivotInParent());
}

Vec2 GameObject::WorldScale() const {
    Vec2 s{1.0f, 1.0f};
    for (const GameObject* o = this; o; o = o->parent_) {
        s = {s.x * o->rect.localScale.x, s.y * o->rect.localScale.y};
    }
    return s;
}

float GameObject::WorldAlpha() const {
    float a = 1.0f;
    for (const GameObject* o = this; o; o = o->parent_)
        a *= o->alpha;
    return a;
}

Rect GameObject::LocalRect() const {
    const Vec2 s = Size();
    return {-rect.pivot.x * s.x, -rect.pivot.y * s.y, s.x, s.y};
}

Component* GameObject::FindComponentByType(const std::string& type_name) const {
    for (const auto& c : components_) {
        if (type_name == c->TypeName()) return c.get();
    }
    return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    // Set before the component can wake, since its tree() goes through the owner.
    component->owner_ = this;
    Component& ref = *component;
    components_.push_back(std::move(component));
    if (tree_.build_depth_ > 0) {
        // Wakes with the build, even when the object itself was made before it.
        if (tree_.built_.empty() || tree_.built_.back() != this) {
            tree_.built_.push_back(this);
        }
    } else if (!destroy_pending_ && activeInHierarchy()) {
        tree_.Awaken(ref);
    }
}

}  // namespace engine

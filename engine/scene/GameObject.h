#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Math.h"

namespace engine {

// Rectangle transform in the parent's rectangle, y down. Anchors are fractions of the parent's
// rectangle; with both anchors equal the object has a fixed size, with them apart it stretches
// and `sizeDelta` is added to the stretched size. The pivot is the point of the object's own
// rectangle placed at the anchor point plus `anchoredPosition`; scale and rotation are about it.
struct RectTransform {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{};
    Vec2 sizeDelta{100.0f, 100.0f};
    Vec2 localScale{1.0f, 1.0f};
    float rotation = 0.0f;  // degrees, clockwise on screen

    // Stretch to the parent with the given insets (left/top and right/bottom), like offsets.
    void Stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);
    // A fixed-size box whose pivot sits at `anchor` of the parent plus `position`.
    void Place(Vec2 anchor, Vec2 position, Vec2 size);
};

class GameObject {
  public:
    GameObject(SceneTree& tree, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    SceneTree& tree() const { return tree_; }
    // The tree as the whole runtime, services included; defined with Runtime, a layer up.
    Runtime& runtime() const;

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    // Activating an object wakes the components that were never awake.
    void SetActive(bool active);
    bool IsDestroyed() const { return destroy_pending_; }

    GameObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    GameObject* CreateChild(std::string name);
    // Moves the object under `new_parent` (nullptr: a root of its scene). Keeps its canvas
    // position when `keep_world_position`.
    void SetParent(GameObject* new_parent, bool keep_world_position = false);
    void SetAsLastSibling();
    // First descendant (depth first) with the name; `active_only` skips inactive subtrees.
    GameObject* FindDescendant(const std::string& name, bool active_only = false) const;
    GameObject* FindChild(const std::string& name) const;

    RectTransform rect;
    float alpha = 1.0f;  // opacity, multiplied down the tree
    bool persistent() const;

    Vec2 Size() const;
    Affine LocalToCanvas() const;
    Vec2 WorldPosition() const { return LocalToCanvas().Apply({0, 0}); }
    void SetWorldPosition(Vec2 canvas_position);
    Vec2 WorldScale() const;
    float WorldAlpha() const;
    // The object's rectangle in its own space (origin at the pivot).
    Rect LocalRect() const;

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
        }
        return nullptr;
    }
    template <typename T>
    T* GetComponentInChildren() const {
        if (auto* own = GetComponent<T>()) return own;
        for (const auto& child : children_) {
            if (auto* found = child->GetComponentInChildren<T>()) return found;
        }
        return nullptr;
    }
    Component* FindComponentByType(const std::string& type_name) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class SceneTree;
    void Attach(std::unique_ptr<Component> component);
    Affine ParentToCanvas() const;
    Vec2 ParentSize() const;
    Vec2 PivotInParent() const;

    SceneTree& tree_;
    std::string name_;
    bool active_ = true;
    bool destroy_pending_ = false;
    bool persistent_ = false;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <typename T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}

}  // namespace engine

/*
 * Turns clicks at canvas points and typed text into calls on controls. A click is tested against
 * the roots from the topmost down, lifted to the enclosing control, and then ends edits elsewhere
 * before it selects and clicks that control. The keyboard functions search the visible tree for
 * the focused field on each call. Focus is a flag in each field, and no pointer to the field is
 * kept here between calls.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTree.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

bool Visible(const GameObject& object) {
    return object.activeSelf() && !object.IsDestroyed();
}

// Looks at enabled() alone, not at interactable: a greyed-out button is still found, so it absorbs
// the click instead of letting it reach an outer control.
Selectable* EnabledSelectable(const GameObject& object) {
    for (const auto& c : object.components()) {
        auto* selectable = dynamic_cast<Selectable*>(c.get());
        if (selectable && selectable->enabled()) return selectable;
    }
    return nullptr;
}

bool BlocksRays(const GameObject& object) {
    for (const auto& c : object.components()) {
        if (!c->enabled()) continue;
        if (dynamic_cast<const Selectable*>(c.get())) return true;
        if (const auto* image = dynamic_cast<const Image*>(c.get()); image && image->raycastTarget)
            return true;
        if (const auto* text = dynamic_cast<const Text*>(c.get()); text && text->raycastTarget)
            return true;
    }
    return false;
}

// Children over their parent, later siblings over earlier ones.
GameObject* TopmostBlocker(GameObject& object, Vec2 point) {
    // A hidden object takes its whole subtree out of the test.
    if (!Visible(object)) return nullptr;
    const auto& children = object.children();
    // Children are tried before the parent's own rectangle is looked at, so a child that sticks
    // out of its parent can still be hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (GameObject* hit = TopmostBlocker(**it, point)) return hit;
    }
    if (BlocksRays(object) && ContainsPoint(object, point)) return &object;
    return nullptr;
}

void CollectInputFields(GameObject& object, std::vector<InputField*>& out) {
    if (!Visible(object)) return;
    // The field is added before its children are visited, which gives the order that
    // FocusNextInputField steps through. Fields that are not interactable are left out and so get
    // no typed text.
    if (auto* field = object.GetComponent<InputField>(); field && field->IsInteractable())
        out.push_back(field);
    for (const auto& child : object.children())
        CollectInputFields(*child, out);
}

std::vector<InputField*> InputFields(const SceneTree& tree) {
    std::vector<InputField*> fields;
    for (GameObject* root : RootsInDrawOrder(tree))
        CollectInputFields(*root, fields);
    return fields;
}

// Losing focus ends the edit, as Enter does.
void Unfocus(InputField& field) {
    if (!field.focused()) return;
    // The flag is cleared first: listeners of onEndEdit find the field unfocused, and a nested
    // Unfocus returns at once instead of ending the edit twice.
    field.SetFocused(false);
    field.EndEdit();
}

}  // namespace

std::vector<GameObject*> RootsInDrawOrder(const SceneTree& tree) {
    std::vector<GameObject*> roots = tree.Roots();
    auto order = [](const GameObject* root) {
        const auto* canvas = root->GetComponent<Canvas>();
        return canvas ? canvas->sortingOrder : 0;
    };
    // The sort must be stable to keep ties in tree order: roots A (0), B (10), C (0) come out as
    // A, C, B.
    std::stable_sort(roots.begin(), roots.end(),
                     [&](const GameObject* l, const GameObject* r) { return order(l) < order(r); });
    return roots;
}

bool ContainsPoint(const GameObject& object, Vec2 canvasPoint) {
    Affine inverse;
    // The point is brought into the object's own space, where the rectangle is upright even if the
    // object is rotated.
    if (!object.LocalToCanvas().Invert(inverse)) return false;  // scaled to nothing
    return object.LocalRect().Contains(inverse.Apply(canvasPoint));
}

GameObject* HitTest(const SceneTree& tree, Vec2 canvasPoint) {
    const std::vector<GameObject*> roots = RootsInDrawOrder(tree);
    GameObject* hit = nullptr;
    for (auto it = roots.rbegin(); it != roots.rend() && !hit; ++it)
        hit = TopmostBlocker(**it, canvasPoint);
    for (GameObject* o = hit; o; o = o->parent()) {
        if (EnabledSelectable(*o)) return o;
    }
    return hit;
}

void DispatchClicks(SceneTree& tree) {
    // A click may change the tree; each click is tested against the tree as it then stands.
    const std::vector<Vec2> clicks = tree.input().clicks();
    for (const Vec2 point : clicks) {
        GameObject* target = HitTest(tree, point);
        Selectable* control = target ? EnabledSelectable(*target) : nullptr;
        // Edits end before the click acts, so onEndEdit listeners run ahead of a button's handler.
        // This also happens when the click hits no control.
        for (InputField* field : InputFields(tree)) {
            if (field != control) Unfocus(*field);
        }
        // Read after the edits have ended, so a listener that switches the control off also stops
        // this click.
        if (!control || !control->IsInteractable()) continue;
        // Slider::OnClick is empty; the move happens here, where the point is known.
        if (auto* slider = dynamic_cast<Slider*>(control)) SlideTo(*slider, point);
        tree.SetSelected(target);
        // A failing handler is logged, as a failing Update is; it must not end the run.
        try {
            control->OnClick();
        } catch (const std::exception& e) {
            Log::Error(std::string(control->TypeName()) + ".OnClick failed: " + e.what());
        } catch (...) {
            Log::Error(std::string(control->TypeName()) + ".OnClick failed");
        }
    }
}

void SlideTo(Slider& slider, Vec2 canvasPoint) {
    const GameObject& object = slider.gameObject();
    Affine inverse;
    if (!object.LocalToCanvas().Invert(inverse)) return;
    const Rect r = object.LocalRect();
    const float inset = r.h * kSliderKnobRadius;
    const float length = r.w - 2.0f * inset;
    // A slider no wider than 0.9 of its height has no track left, and its value stays.
    if (length <= 0.0f) return;
    // With x 0, width 200 and height 40, the inset is 18 and the length 164; a local x of 100
    // gives 82 / 164 = 0.5.
    const float t = std::clamp((inverse.Apply(canvasPoint).x - r.x - inset) / length, 0.0f, 1.0f);
    slider.SetValue(slider.minValue + t * (slider.maxValue - slider.minValue));
}

InputField* FocusedInputField(const SceneTree& tree) {
    for (InputField* field : InputFields(tree)) {
        if (field->focused()) return field;
    }
    return nullptr;
}

void TypeText(SceneTree& tree, const std::string& utf8) {
    // Text is added at the end, and SetText filters the whole, so characters beyond the limit are
    // dropped.
    if (InputField* field = FocusedInputField(tree)) field->SetText(field->text() + utf8);
}

void DeleteLastCharacter(SceneTree& tree) {
    InputField* field = FocusedInputField(tree);
    if (!field || field->text().empty()) return;
    std::string text = field->text();
    size_t end = text.size() - 1;
    // Steps back over continuation bytes to the start of the last character: for "aé" (61 C3 A9),
    // end goes from 2 to 1 and "a" remains.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    field->SetText(text);
}

void FocusNextInputField(SceneTree& tree) {
    const std::vector<InputField*> fields = InputFields(tree);
    if (fields.empty()) return;
    auto current = std::find_if(fields.begin(), fields.end(),
                                [](const InputField* f) { return f->focused(); });
    InputField* next =
        current == fields.end() || current + 1 == fields.end() ? fields.front() : *(current + 1);
    if (current != fields.end()) {
        // A single field that already has focus keeps it; going on would end its edit.
        if (*current == next) return;
        Unfocus(**current);
    }
    tree.SetSelected(&next->gameObject());
    next->OnClick();
}

void EndEdit(SceneTree& tree) {
    if (InputField* field = FocusedInputField(tree)) Unfocus(*field);
}

}  // namespace engine

/*
 * Turns the clicks, wheel turns and key presses queued in the tree's input into actions on the
 * controls. Pointer input finds its target by a hit test from the topmost canvas down; keys go to
 * the field being edited, or else to the selected control. The selection is kept in the SceneTree
 * and the editing flag in each InputField, and both are looked up afresh for every event, because
 * handlers may change the tree. Code that moves focus ends the edit in other fields before it
 * focuses a new one, so that one field at a time has the keyboard.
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
#include "engine/ui/Modal.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace engine {

namespace {

// Looks at the object alone. The walks below start at the roots and stop at the first object that
// fails, which covers hidden ancestors.
bool Visible(const GameObject& object) {
    return object.activeSelf() && !object.IsDestroyed();
}

// Enabled is not the same as interactable: a greyed-out control is returned too, so that it still
// stops a click. Callers check IsInteractable before acting.
Selectable* EnabledSelectable(const GameObject& object) {
    for (const auto& c : object.components()) {
        auto* selectable = dynamic_cast<Selectable*>(c.get());
        if (selectable && selectable->enabled()) return selectable;
    }
    return nullptr;
}

// An enabled control blocks even with nothing drawn on it; pictures and texts block only when
// marked as raycast targets.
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
    if (!Visible(object)) return nullptr;
    // What a scroll view has scrolled out of sight cannot be pressed.
    if (const auto* scroll = object.GetComponent<ScrollView>();
        scroll && scroll->enabled() && !ContainsPoint(object, point)) {
        return nullptr;
    }
    const auto& children = object.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (GameObject* hit = TopmostBlocker(**it, point)) return hit;
    }
    // Tested after the children, whose hits are not limited to this rectangle: outside a scroll
    // view, a child that sticks out of its parent can still be pressed.
    if (BlocksRays(object) && ContainsPoint(object, point)) return &object;
    return nullptr;
}

// Parents come before children and siblings in their order, which is the order FocusNextInputField
// steps through.
void CollectInputFields(GameObject& object, std::vector<InputField*>& out) {
    if (!Visible(object)) return;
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

void CollectModals(GameObject& object, Modal*& topmost) {
    if (!Visible(object)) return;
    // Each later find replaces the one before. The walk follows draw order, so the modal drawn on
    // top is left at the end, and one nested in another wins over it.
    if (auto* modal = object.GetComponent<Modal>(); modal && modal->enabled()) topmost = modal;
    for (const auto& child : object.children())
        CollectModals(*child, topmost);
}

void CollectFocusable(GameObject& object, std::vector<Selectable*>& out) {
    if (!Visible(object)) return;
    if (Selectable* control = EnabledSelectable(object); control && control->IsInteractable())
        out.push_back(control);
    for (const auto& child : object.children())
        CollectFocusable(*child, out);
}

// The control's outline on the canvas, its corners through rotation and scale.
Rect CanvasBounds(const GameObject& object) {
    const Rect r = object.LocalRect();
    const Affine m = object.LocalToCanvas();
    const Vec2 corners[] = {m.Apply({r.x, r.y}), m.Apply({r.x + r.w, r.y}),
                            m.Apply({r.x, r.y + r.h}), m.Apply({r.x + r.w, r.y + r.h})};
    // After a rotation or a negative scale any corner may be the extreme one, so all four are
    // compared. A 100 by 40 control turned a quarter gives bounds of 40 by 100.
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Vec2 c : corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void Press(Selectable& control) {
    // A failing handler is logged, as a failing Update is; it must not end the run.
    try {
        control.OnClick();
    } catch (const std::exception& e) {
        Log::Error(std::string(control.TypeName()) + ".OnClick failed: " + e.what());
    } catch (...) {
        Log::Error(std::string(control.TypeName()) + ".OnClick failed");
    }
}

Selectable* FocusedControl(const SceneTree& tree) {
    // A field being edited has the keyboard, whoever was selected last.
    if (InputField* field = FocusedInputField(tree)) return field;
    GameObject* selected = tree.selected();
    // The selected object may have been hidden or destroyed since it was selected. No walk from
    // the root leads here, so its ancestors must be checked too.
    if (!selected || !selected->activeInHierarchy() || selected->IsDestroyed()) return nullptr;
    Selectable* control = EnabledSelectable(*selected);
    return control && control->IsInteractable() ? control : nullptr;
}

// DispatchKeys handles Escape, Tab and Enter before this. Pasted text can go in like typed text
// because the field filters what it is given; keys without a case, such as Up, are swallowed.
void EditKey(InputField& field, const KeyPress& press) {
    switch (press.key) {
        case Key::Text:
        case Key::Paste:
            field.Insert(press.text);
            break;
        case Key::Space:
            field.Insert(" ");
            break;
        case Key::SelectAll:
            field.SelectAll();
            break;
        case Key::Left:
        case Key::Right:
            field.MoveCaret(press.key == Key::Left ? -1 : 1, press.shift);
            break;
        case Key::Home:
        case Key::End:
            field.MoveCaretToEnd(press.key == Key::End, press.shift);
            break;
        case Key::Backspace:
            field.DeleteBackward();
            break;
        case Key::Delete:
            field.DeleteForward();
            break;
        default:
            break;
    }
}

void ScrollKey(ScrollView& scroll, const KeyPress& press) {
    switch (press.key) {
        case Key::Up:
            scroll.ScrollBy(-scroll.step);
            break;
        case Key::Down:
            scroll.ScrollBy(scroll.step);
            break;
        case Key::PageUp:
            scroll.PageBy(-1);
            break;
        case Key::PageDown:
        case Key::Space:
            scroll.PageBy(1);
            break;
        case Key::Home:
            scroll.ScrollTo(0.0f);
            break;
        case Key::End:
            scroll.ScrollTo(scroll.maxOffset());
            break;
        default:
            break;
    }
}

// The arrows move a slider a tenth of its range, Home and End to its ends.
void SliderKey(Slider& slider, const KeyPress& press) {
    // Negative for a reversed range, so Right still moves towards maxValue: from 10 to 0, a tenth
    // is -1 and Right takes 7 to 6. SetValue clamps steps past the ends.
    const float tenth = (slider.maxValue - slider.minValue) / 10.0f;
    switch (press.key) {
        case Key::Left:
        case Key::Down:
            slider.SetValue(slider.value() - tenth);
            break;
        case Key::Right:
        case Key::Up:
            slider.SetValue(slider.value() + tenth);
            break;
        case Key::Home:
            slider.SetValue(slider.minValue);
            break;
        case Key::End:
            slider.SetValue(slider.maxValue);
            break;
        default:
            break;
    }
}

// Losing focus ends the edit, as Enter does.
void Unfocus(InputField& field) {
    // Callers pass fields without checking them; this guard keeps EndEdit from running on a field
    // that was not being edited.
    if (!field.focused()) return;
    // Cleared first, so the field is already out of focus while EndEdit runs.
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
    // Stable, so canvases with equal sortingOrder keep the order the tree gives them. Roots
    // without a canvas count as 0.
    std::stable_sort(roots.begin(), roots.end(),
                     [&](const GameObject* l, const GameObject* r) { return order(l) < order(r); });
    return roots;
}

// Takes the point into the object's own space instead of comparing canvas bounds, so a rotated
// control is hit only within its real outline.
bool ContainsPoint(const GameObject& object, Vec2 canvasPoint) {
    Affine inverse;
    if (!object.LocalToCanvas().Invert(inverse)) return false;  // scaled to nothing
    return object.LocalRect().Contains(inverse.Apply(canvasPoint));
}

GameObject* HitTest(const SceneTree& tree, Vec2 canvasPoint) {
    const std::vector<GameObject*> roots = RootsInDrawOrder(tree);
    GameObject* hit = nullptr;
    for (auto it = roots.rbegin(); it != roots.rend() && !hit; ++it)
        hit = TopmostBlocker(**it, canvasPoint);
    // The hit is often a label or picture inside a control, so the nearest ancestor with an
    // enabled control takes the click. If there is none, the blocker itself is returned: it does
    // nothing, but what lies beneath stays covered.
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
        // Edits end before the press, so a button's handler finds the edited field already
        // finished. This happens for a click on empty space too.
        for (InputField* field : InputFields(tree)) {
            if (field != control) Unfocus(*field);
        }
        // Checked after the edits have ended, since ending one may have changed whether the
        // control can be used.
        if (!control || !control->IsInteractable()) continue;
        // The slider moves to the point before its OnClick runs.
        if (auto* slider = dynamic_cast<Slider*>(control)) SlideTo(*slider, point);
        tree.SetSelected(target);
        Press(*control);
    }
}

Modal* TopmostModal(const SceneTree& tree) {
    Modal* topmost = nullptr;
    for (GameObject* root : RootsInDrawOrder(tree))
        CollectModals(*root, topmost);
    return topmost;
}

std::vector<Selectable*> FocusOrder(const SceneTree& tree) {
    std::vector<Selectable*> controls;
    // While a modal is open only the controls inside it can be reached, which keeps Tab from
    // leaving the dialog.
    if (Modal* modal = TopmostModal(tree)) {
        CollectFocusable(modal->gameObject(), controls);
    } else {
        for (GameObject* root : RootsInDrawOrder(tree))
            CollectFocusable(*root, controls);
    }
    struct Placed {
        Selectable* control;
        Rect bounds;
    };
    std::vector<Placed> placed;
    placed.reserve(controls.size());
    for (Selectable* c : controls)
        placed.push_back({c, CanvasBounds(c->gameObject())});
    // Rows: by the middle's height; a control whose middle lies within the upper half of the
    // first control of a row, measured down from its middle, belongs to that row.
    auto middle = [](const Rect& r) { return r.y + r.h / 2; };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        return middle(a.bounds) < middle(b.bounds);
    });
    std::vector<Selectable*> order;
    order.reserve(placed.size());
    for (size_t row = 0; row < placed.size();) {
        size_t end = row + 1;
        // Measured from the row's first control only, so a row cannot creep down from one control
        // to the next. With a middle at 100 and a height of 40 the limit is 120: a middle at 115
        // joins the row, one at 125 starts another.
        const float limit = middle(placed[row].bounds) + placed[row].bounds.h / 2;
        while (end < placed.size() && middle(placed[end].bounds) < limit)
            ++end;
        // Within a row the order is by left edge. The earlier sort by height would otherwise put a
        // slightly higher control on the right first.
        std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(row),
                         placed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Placed& a, const Placed& b) { return a.bounds.x < b.bounds.x; });
        for (size_t i = row; i < end; ++i)
            order.push_back(placed[i].control);
        row = end;
    }
    return order;
}

ScrollView* ScrollViewAt(const SceneTree& tree, Vec2 canvasPoint) {
    // Climbs from what is hit to the innermost usable scroll view around it. A dialog over a list
    // therefore keeps the wheel from the list, and a point where nothing is hit scrolls nothing.
    for (GameObject* o = HitTest(tree, canvasPoint); o; o = o->parent()) {
        if (auto* scroll = o->GetComponent<ScrollView>(); scroll && scroll->IsInteractable())
            return scroll;
    }
    return nullptr;
}

void DispatchWheels(SceneTree& tree) {
    const std::vector<Input::Wheel> wheels = tree.input().wheels();
    for (const Input::Wheel& wheel : wheels) {
        // The sign is turned because offsets grow downwards: two notches at a step of 50 scroll by
        // -100, towards the start.
        if (ScrollView* scroll = ScrollViewAt(tree, wheel.point))
            scroll->ScrollBy(-wheel.notches * scroll->step);
    }
}

void FocusNext(SceneTree& tree, bool backwards) {
    const std::vector<Selectable*> order = FocusOrder(tree);
    if (order.empty()) return;
    Selectable* current = FocusedControl(tree);
    auto it = std::find(order.begin(), order.end(), current);
    Selectable* next = nullptr;
    // Nothing focused, or a control outside the order such as one behind a modal: start from the
    // first, or from the last when going backwards. Otherwise the ends wrap round.
    if (it == order.end()) {
        next = backwards ? order.back() : order.front();
    } else if (backwards) {
        next = it == order.begin() ? order.back() : *(it - 1);
    } else {
        next = it + 1 == order.end() ? order.front() : *(it + 1);
    }
    // Other edits end before the new field takes focus, since FocusedInputField returns the first
    // focused field it meets.
    for (InputField* field : InputFields(tree)) {
        if (field != next) Unfocus(*field);
    }
    tree.SetSelected(&next->gameObject(), true);
    if (auto* field = dynamic_cast<InputField*>(next)) {
        field->SetFocused(true);
        field->SelectAll();  // as a desktop field does when tabbed into
    }
}

void DispatchKeys(SceneTree& tree) {
    // Each key sees the tree as the keys before it left it.
    const std::vector<KeyPress> keys = tree.input().keys();
    for (const KeyPress& press : keys) {
        // Comes before the field's own keys, so Escape cancels the dialog even during an edit.
        // Without a modal it is passed on as the back key.
        if (press.key == Key::Escape) {
            if (Modal* modal = TopmostModal(tree)) {
                modal->OnCancel();
            } else {
                tree.input().SetBackKeyDown();
            }
            continue;
        }
        // Also ahead of the field, which would otherwise swallow Tab as a key it has no use for.
        if (press.key == Key::Tab) {
            FocusNext(tree, press.shift);
            continue;
        }
        if (InputField* field = FocusedInputField(tree)) {
            if (press.key == Key::Enter) {
                // The edit ends before onSubmit, and the text is read afterwards, so a change made
                // while ending it is submitted too.
                Unfocus(*field);
                field->onSubmit.Invoke(field->text());
            } else {
                EditKey(*field, press);
            }
            // The field keeps every key that gets here, so a typed space does not also press the
            // selected control.
            continue;
        }
        Selectable* control = FocusedControl(tree);
        // Scroll views and sliders also keep their keys: Enter does nothing on a slider, and Space
        // turns a page instead of pressing.
        if (auto* scroll = dynamic_cast<ScrollView*>(control)) {
            ScrollKey(*scroll, press);
            continue;
        }
        if (auto* slider = dynamic_cast<Slider*>(control)) {
            SliderKey(*slider, press);
            continue;
        }
        if (press.key != Key::Enter && press.key != Key::Space) continue;
        // An input field without focus takes it by Enter.
        if (!control) continue;
        Press(*control);
    }
}

// The reverse of Slider::Draw, which keeps the knob's radius free at both ends of the track. With
// a width of 440 and an inset of 20 the track is 400 long; a point 120 from the left gives (120 -
// 20) / 400 = 0.25, or 2.5 on a range of 0 to 10. Points beyond the track give its ends.
void SlideTo(Slider& slider, Vec2 canvasPoint) {
    const GameObject& object = slider.gameObject();
    Affine inverse;
    if (!object.LocalToCanvas().Invert(inverse)) return;
    const Rect r = object.LocalRect();
    const float inset = r.h * kSliderKnobRadius;
    const float length = r.w - 2.0f * inset;
    // Too narrow to hold a track: the value stays as it is, and nothing is divided by zero.
    if (length <= 0.0f) return;
    const float t = std::clamp((inverse.Apply(canvasPoint).x - r.x - inset) / length, 0.0f, 1.0f);
    slider.SetValue(slider.minValue + t * (slider.maxValue - slider.minValue));
}

// Searches only visible, interactable fields, so a field that is hidden while focused gets no
// keys.
InputField* FocusedInputField(const SceneTree& tree) {
    for (InputField* field : InputFields(tree)) {
        if (field->focused()) return field;
    }
    return nullptr;
}

void TypeText(SceneTree& tree, const std::string& utf8) {
    if (InputField* field = FocusedInputField(tree)) field->Insert(utf8);
}

// Removes the whole selection instead when there is one.
void DeleteLastCharacter(SceneTree& tree) {
    if (InputField* field = FocusedInputField(tree)) field->DeleteBackward();
}

void FocusNextInputField(SceneTree& tree) {
    const std::vector<InputField*> fields = InputFields(tree);
    if (fields.empty()) return;
    auto current = std::find_if(fields.begin(), fields.end(),
                                [](const InputField* f) { return f->focused(); });
    InputField* next =
        current == fields.end() || current + 1 == fields.end() ? fields.front() : *(current + 1);
    if (current != fields.end()) {
        // The only field, already being edited: stepping on would end its edit just to start it
        // again.
        if (*current == next) return;
        Unfocus(**current);
    }
    tree.SetSelected(&next->gameObject());
    // Focuses through OnClick, which leaves the caret where it was; FocusNext selects the whole
    // text instead.
    next->OnClick();
}

void EndEdit(SceneTree& tree) {
    if (InputField* field = FocusedInputField(tree)) Unfocus(*field);
}

}  // namespace engine

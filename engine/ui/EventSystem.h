#pragma once

#include <string>
#include <vector>

#include "engine/scene/Math.h"

namespace engine {

class GameObject;
class InputField;
class Modal;
class Painter;
class SceneTree;
class ScrollView;
class Selectable;
class Slider;

// Routes clicks, keys and keyboard text to controls. Shared by the window and headless runs, so
// that tests exercise the same hit test the player does.

// Scene roots in draw order: by their canvas's `sortingOrder` (0 without a canvas), ties in
// tree order. Later roots draw over earlier ones.
std::vector<GameObject*> RootsInDrawOrder(const SceneTree& tree);

// True when the canvas point lies in the object's rectangle, rotation and scale included.
bool ContainsPoint(const GameObject& object, Vec2 canvasPoint);

// The object a click at the canvas point goes to: the topmost active object under it that blocks
// rays (a control, or an image or text that is a raycast target), lifted to the control that
// encloses it (a click on a button's label goes to the button). A blocking object outside any
// control is returned as it is, so a backdrop shields what lies under it. nullptr: nothing there.
GameObject* HitTest(const SceneTree& tree, Vec2 canvasPoint);

// Handles this frame's clicks: the control hit becomes the selected object and is clicked;
// focused input fields that were not clicked end their edit.
void DispatchClicks(SceneTree& tree);

// A slider's track is inset at both ends by its knob's radius, this share of its height, so the
// knob stays inside the slider at either end.
inline constexpr float kSliderKnobRadius = 0.45f;

// Moves a slider's value to the point's place along its track (left end: minimum).
void SlideTo(Slider& slider, Vec2 canvasPoint);

// The topmost open dialog or panel (last in draw order), or nullptr.
Modal* TopmostModal(const SceneTree& tree);

// The controls the keyboard can reach, in reading order (top to bottom, then left to right on
// one row): interactable and active, inside the topmost modal when one is open.
std::vector<Selectable*> FocusOrder(const SceneTree& tree);

// The scroll view under a canvas point (the one that holds what is hit there), or nullptr.
ScrollView* ScrollViewAt(const SceneTree& tree, Vec2 canvasPoint);
// Handles this frame's mouse wheel: the scroll view under the pointer moves a step a notch.
void DispatchWheels(SceneTree& tree);

// Handles this frame's keys, in order. Escape goes to the topmost modal, or else becomes the
// back key. Tab and Shift+Tab move the focus through FocusOrder, wrapping round, with the focus
// ring shown. The arrows, the page keys, Home and End move a focused scroll view; the arrows,
// Home and End a focused slider. Enter and
// Space press the focused button or toggle; Enter in a text field ends
// its edit and submits it. Typed text, paste, select all, the arrows, Home, End, Backspace and
// Delete edit the focused text field.
void DispatchKeys(SceneTree& tree);

// The ring around the control the keyboard moved to, in its local units; the platform draws it
// over the control and its children.
void DrawFocusRing(Painter& painter, const Rect& local);

// Keyboard editing of the focused input field.
InputField* FocusedInputField(const SceneTree& tree);
void TypeText(SceneTree& tree, const std::string& utf8);
void DeleteLastCharacter(SceneTree& tree);  // one character, not one byte
void FocusNextInputField(SceneTree& tree);  // in tree order, wrapping round
// Moves the focus to the next (or previous) control of FocusOrder, wrapping round.
void FocusNext(SceneTree& tree, bool backwards = false);
void EndEdit(SceneTree& tree);

}  // namespace engine

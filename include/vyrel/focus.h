// Keyboard focus for a widget tree: keys routed to one focused widget, Tab order, arrow moves and
// a focus ring. The tree stays the host's; the library only remembers which widget has the focus
// and forgets it when that widget or the root is destroyed. UI thread (the one that feeds input).
#pragma once

#include "vyrel/export.h"
#include "vyrel/keys.h"

class CContainerWidget;
class CWidget;

// Directions of VyMoveFocus: the Tab order forwards and backwards, and the four arrows.
enum : int {
    VYFOCUS_NEXT = 1,
    VYFOCUS_PREVIOUS = 2,
    VYFOCUS_LEFT = 3,
    VYFOCUS_UP = 4,
    VYFOCUS_RIGHT = 5,
    VYFOCUS_DOWN = 6,
};

extern "C" {

// Off (the default): every key reaches every widget of the tree. On: a key pressed (0x1008)
// goes to the focused widget's HandleKeyDown, then to each container above it up to the root,
// until one handles it; a widget handles a key when HandleKeyDown returns true without calling
// CWidget::HandleKeyDown (the base version counts as "not mine"). A key nobody handles moves the
// focus: Tab and Shift+Tab through the Tab order, the arrows to the nearest focusable widget that
// way. Key values are those of vyrel/keys.h {virtual key, VYKEY_MOD_* modifiers, flags}. A key
// release (0x1009) reaches only the focused widget. A press of the pointer on a focusable widget
// gives it the focus. Turning it off forgets the focus, leaving the widgets' focus flags as they
// are.
VYREL_API void VySetKeyboardFocus(CContainerWidget* root, int on);
// Moves the focus as the key would; 1 when another widget took it. Nothing without routing on.
VYREL_API int VyMoveFocus(CContainerWidget* root, int direction);
// The widget that has the focus (null: none, or routing is off).
VYREL_API CWidget* VyGetKeyboardFocus(CContainerWidget* root);
// Gives widget the focus, as a click would (no ring); null clears it. 1 when it is in the tree.
VYREL_API int VySetFocusWidget(CContainerWidget* root, CWidget* widget);
// The ring drawn 2 pixels wide inside the focused widget's visible area, above everything the
// root draws, while the last input was a key; the first pointer press hides it. colour is
// 0x00BBGGRR.
VYREL_API void VySetFocusRingColour(CContainerWidget* root, int colour);
VYREL_API int VyIsFocusRingShown(CContainerWidget* root);

} // extern "C"

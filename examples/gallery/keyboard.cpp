// The gallery driven by the keyboard alone, in the window once the session has played: Tab and
// Shift+Tab walk the menu's entries, the list and the cards; the arrows move between entries and
// through the list's rows; Delete removes the selected row; the scene's own keys work wherever
// the focus is, since keys nobody nearer takes end at the root.
#include <vyrel/focus.h>

#include "scene.h"

namespace gallery {

namespace {

constexpr COLORREF kRingColour = RGB(255, 140, 0);

bool is_scene_key(unsigned key) {
    switch (key) {
    case kKeyMove:
    case kKeySlip:
    case kKeyFlip:
    case kKeyZoom:
    case kKeyAdd:
    case kKeyRemove:
    case kKeyQuit:
        return true;
    default:
        return false;
    }
}

} // namespace

bool Root::HandleKeyDown(unsigned key, unsigned modifiers, unsigned flags) {
    if (!is_scene_key(key))
        return CContainerWidget::HandleKeyDown(key, modifiers, flags); // not ours: focus moves
    m_scene.OnKey(key);
    return true;
}

void Scene::EnableKeyboard() {
    // The menu's entries and the list are focusable already; the cards join them.
    m_cardA.SetFocusable(true);
    m_cardB.SetFocusable(true);
    m_root.RouteKeys();
    VySetKeyboardFocus(&m_root, 1);
    VySetFocusRingColour(&m_root, int(kRingColour));
}

} // namespace gallery

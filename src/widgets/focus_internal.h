// What the widget sources call into the keyboard focus (focus.cpp) for.
// Nothing here owns widgets: the focus table only points at them and forgets them as they go.
// Input and drawing on the UI thread; forget may come from any thread that destroys a widget.
#pragma once

#include <cstdint>

class CContainerWidget;
class CDC;
class CDirtyTable;
class CDisplayManage;
class CFrameSurface;
class CWidget;

namespace vyrel::widgets {

// The root's dispatch asks first: true when the focus took the event (a key, with routing on),
// so the tree must not see it. A pointer press also hides the ring and focuses what it hits.
bool focus_takes_event(CContainerWidget* root, int code, intptr_t data, int extra);
// The base HandleKeyDown tells that it was reached: the widget did not handle the key.
void note_base_key_down();
// A widget gained the focus through GainFocus; with routing on it becomes the only focus.
void focus_gained(CWidget* widget);
// A widget is being destroyed: it is neither a root nor the focus any more.
void focus_forget(const CWidget* widget);
// Drawn by a root after everything it holds.
void draw_focus_ring(CContainerWidget* root, CFrameSurface* surface);
// Drawn again by a flush into the back buffer where it changed pixels under a ring: pictures an
// animation composes are no part of the tree's paint.
void overlay_focus_rings(CDisplayManage* display, CDC* bufferDC, CDirtyTable* changed);
// Whether keys reach widget through the focus (its root routes keys): widgets that act on keys
// only when focused ask this.
bool focus_routes_keys(CWidget* widget);
// A fresh insertion number, for the Tab order among siblings.
uint64_t next_insert_serial();

} // namespace vyrel::widgets

// Frame scopes: between VyBeginFrame and VyEndFrame, the repaints a thread asks of a display
// manager are collected and painted together at the end, over their merged areas, in one
// cycle. The scopes live in one process-wide list under its own lock, which is never held while
// painting or while taking another lock.
#pragma once

#include "src/display/paint_cycle.h"

class CDisplayManage;

namespace vyrel::display {

// Collects area of tree into the scope the calling thread holds open on display: true when it
// did, and the caller paints nothing now.
bool collect_in_frame(CDisplayManage* display, const PaintTree& tree, const _WRect& area);
// Paints what the calling thread's scope on display collected so far; the scope stays open.
// Called before a flush, so that nothing composed in the flush ends up under a later paint.
void paint_collected(CDisplayManage* display);
// The display manager or the root of a tree is going: its scope, or its collected areas, go.
void frame_display_going(CDisplayManage* display);
void frame_tree_going(void* root);

} // namespace vyrel::display

// The paint cycle's internals: thread identifiers, the surface lock's scope and direct paints
// into the back buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "vyrel/geometry.h"

class CDC;
class CDirtyTable;
class CDisplayManage;
class CFrameSurface;
class CMemBitmap;
class CMemoryFrameSurface;
class CScreenBuffer;

namespace vyrel::display {

struct BitmapView;

// The calling thread's kernel id; fits the 32-bit field surfaces keep.
uint32_t current_thread_id();

// Holds a display manager's surface lock (none for null) and counts it for the calling thread,
// so that the timer can tell drawing code from other callers: there it must not wait for a
// listener that may itself be waiting for this lock.
class SurfaceLockScope {
  public:
    explicit SurfaceLockScope(std::recursive_mutex* lock);
    ~SurfaceLockScope();
    SurfaceLockScope(const SurfaceLockScope&) = delete;
    SurfaceLockScope& operator=(const SurfaceLockScope&) = delete;

  private:
    std::recursive_mutex* m_pLock;
};
// True inside a paint cycle or a flush on the calling thread.
bool holds_surface_lock();

// Direct paints. A root paint may draw straight into the back buffer (the paint cycle decides,
// src/display/paint_cycle.h): its surface bitmap is then a view of the area it repaints, owning
// no pixels, and the flush copies nothing for it. The window receives what a bitmap of its own
// gives: a view reads as black until drawn, and only its nodes' areas reach the window (the rest
// of the area keeps its pixels).
// Whether the back buffer can take a paint of rect drawn in place: the area lies inside it and
// no other surface waits for the flush.
bool back_buffer_takes(CDisplayManage* display, const _WRect* rect);
// A new surface's bitmap: a view when the paint cycle under way asks for one, or a bitmap of
// its own.
CMemBitmap* new_surface_bitmap(CScreenBuffer* screen, _WRect* rect);
// True for a bitmap that is a view of the back buffer (owning no pixels): the one test of
// whether a surface draws in place.
bool is_view(const CMemBitmap* bitmap);
// Gives a view pixels of its own holding what was drawn so far, for callers that reach the
// bitmap itself (its DC or image): what they draw must stay out of the window until composed.
void promote_view(CMemBitmap* bitmap);
void delete_view(BitmapView* view);
// Takes back the DC a view keeps for drawing calls (its ReleaseMemDC); false for any other DC.
bool return_view_dc(CMemBitmap* bitmap, CDC* dc);
// A DC for one drawing call on a bitmap (its CreateMemDC when not a view; release with its
// ReleaseMemDC). For a view, the call promises to write every pixel of overwrite and may read
// or partly write touch (screen coordinates, either null); nothing outside the view is drawn.
CDC* drawing_dc(CMemBitmap* bitmap, const _WRect* overwrite, const _WRect* touch);
// Makes black the pixels of area a view has not drawn yet; nothing for other bitmaps.
void settle_view(CMemBitmap* bitmap, const _WRect& area);
// A view painted only in these disjoint pieces of its area: the rest is never drawn nor composed, so
// only the pieces are owed black.
void view_blank_only(CMemBitmap* bitmap, const std::vector<_WRect>& pieces);
// Replaces the overlapping content nodes of a picture's paint, composed at one alpha, by the
// disjoint pieces of their union (src/display/framesurface.cpp).
void disjoin_content(CDirtyTable* table, CMemBitmap* bitmap, int surfaceAlpha);
// The pixels of area a view has not drawn yet, which read as black (left as they are); none for
// other bitmaps.
void view_blanks(const CMemBitmap* bitmap, const _WRect& area, std::vector<_WRect>& out);
// The view's paint is over (its EndPaint, with the window's pixel lock held for the flush that
// follows): hosts no longer wait for it.
void end_view_paint(CMemBitmap* bitmap);

} // namespace vyrel::display

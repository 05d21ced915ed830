// Direct paints: a root paint draws straight into the back buffer through a surface bitmap that
// is a view of the area it repaints, so the flush has nothing to copy for it. The window still
// receives what a bitmap of its own would have given: a new bitmap is black, so the pixels of a
// view that nothing drew are made black, but only inside the areas its dirty nodes compose.
#include <cstring>
#include <memory>

#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/window/window_pixels.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"
#include "src/display/region.h"

namespace vyrel::display {

struct BitmapView {
    CMemBitmap* target = nullptr; // the back buffer
    bool promoted = false;        // the bitmap has pixels of its own now
    RectList blank;               // pixels nothing drew yet: black to readers, not yet written
    HDC window = nullptr;         // the window DC whose pixels the back buffer is, if it is
    bool ended = false;           // its flush writes under the pixel lock it holds itself
    // Marked from the first write on, so hosts see the window's pixels before or after this
    // paint, never halfway. A mark is no lock: widget code runs between the writes.
    std::unique_ptr<window::PaintScope> paint;
    // One DC kept for the drawing calls of the paint, each given it as it was made (its first
    // saved state); another is made for a call made while it is lent out.
    CDC* dc = nullptr;
    bool dcLent = false;
};

namespace {

gdi::Bitmap* pixels_of(CMemBitmap* bitmap) {
    CVyBitmap* image = bitmap ? bitmap->GetBMP() : nullptr;
    return image ? gdi::to_bitmap(image->GetSafeHandle()) : nullptr;
}

// Called before the view's pixels are first written.
void mark_paint(BitmapView* view) {
    if (view->window && !view->paint && !view->ended)
        view->paint = std::make_unique<window::PaintScope>(view->window);
}

// Makes black the pixels inside area that nothing drew yet.
void settle(BitmapView* view, const _WRect& area) {
    if (view->blank.Empty())
        return;
    thread_local std::vector<_WRect> owed;
    owed.clear();
    view->blank.Within(area, owed);
    if (owed.empty())
        return;
    mark_paint(view);
    {
        // Written here rather than through a drawing call, which would take the lock itself.
        window::PixelLockScope hold(view->window);
        gdi::Bitmap* b = pixels_of(view->target);
        for (const _WRect& r : owed)
            for (int y = r.y; b && y < r.y + r.h; ++y)
                std::memset(b->row(y) + size_t(r.x) * 4, 0, size_t(r.w) * 4);
    }
    view->blank.Subtract(area);
}

// Area is about to be written in full: it need not be made black any more.
void claim(BitmapView* view, const _WRect& area) {
    if (!view->blank.Empty())
        view->blank.Subtract(area);
}

} // namespace

bool back_buffer_takes(CDisplayManage* display, const _WRect* rect) {
    CScreenBuffer* screen = display ? display->GetScreenBuffer() : nullptr;
    gdi::Bitmap* pixels = pixels_of(screen ? screen->GetBackBuffer() : nullptr);
    bool takes = rect && pixels && pixels->bits_per_pixel == 32 && rect->x >= 0 && rect->y >= 0 &&
                 rect->w > 0 && rect->h > 0 && int64_t(rect->x) + rect->w <= pixels->width &&
                 int64_t(rect->y) + rect->h <= pixels->height;
    // A surface still waiting for the flush is composed before this one and so lies under it;
    // drawing first would put this paint under that surface instead.
    if (takes) {
        std::lock_guard<std::recursive_mutex> guard(display->GetSurfaceLock());
        for (CFrameSurface* s = display->GetFirstSurface(); s && takes; s = s->next)
            takes = !s->IsUpdated();
    }
    return takes;
}

CMemBitmap* new_surface_bitmap(CScreenBuffer* screen, _WRect* rect) {
    PaintCycle* cycle = PaintCycle::Current();
    CMemBitmap* target = cycle ? cycle->TakeViewTarget() : nullptr;
    if (!target || !rect || !screen || screen->GetBackBuffer() != target)
        return new CMemBitmap(screen ? screen->GetScreenCDC() : nullptr, rect);
    auto* bitmap = new CMemBitmap;
    bitmap->x = rect->x;
    bitmap->y = rect->y;
    bitmap->w = rect->w;
    bitmap->h = rect->h;
    bitmap->m_pRefDC = target->m_pRefDC;
    auto* view = new BitmapView;
    view->target = target;
    view->blank.Assign(*rect);
    // The window's DC holds the very pixels the back buffer shares.
    if (screen->m_bSharesWindow && screen->GetScreenCDC())
        view->window = screen->GetScreenCDC()->GetSafeHdc();
    bitmap->m_pView = view;
    return bitmap;
}

void delete_view(BitmapView* view) {
    if (view && view->dc) {
        view->dc->DeleteDC();
        delete view->dc;
    }
    delete view;
}

bool return_view_dc(CMemBitmap* bitmap, CDC* dc) {
    BitmapView* view = bitmap ? bitmap->m_pView : nullptr;
    if (!view || !dc || dc != view->dc)
        return false;
    view->dcLent = false;
    return true;
}

CDC* drawing_dc(CMemBitmap* bitmap, const _WRect* overwrite, const _WRect* touch) {
    if (!is_view(bitmap))
        return bitmap->CreateMemDC();
    BitmapView* view = bitmap->m_pView;
    mark_paint(view);
    if (touch)
        settle(view, *touch);
    if (overwrite)
        claim(view, *overwrite);
    CDC* dc = nullptr;
    if (view->dc && !view->dcLent) {
        dc = view->dc;
        ::RestoreDC(dc->GetSafeHdc(), 1);
        ::SaveDC(dc->GetSafeHdc());
    } else {
        dc = new CDC;
        dc->CreateCompatibleDC(view->target->m_pRefDC);
        ::SelectObject(dc->GetSafeHdc(), view->target->GetBMP()->GetSafeHandle());
        // Bitmap coordinates of the view are pixels of its area in the back buffer, and nothing
        // outside that area is drawn, as nothing lies outside a bitmap of its own.
        ::SetWindowOrgEx(dc->GetSafeHdc(), -bitmap->x, -bitmap->y, nullptr);
        ::IntersectClipRect(dc->GetSafeHdc(), 0, 0, bitmap->w, bitmap->h);
        if (!view->dc) {
            view->dc = dc;
            ::SaveDC(dc->GetSafeHdc());
        }
    }
    view->dcLent = view->dcLent || dc == view->dc;
    // Drawn as one of several pieces of the view, nothing lands beyond the piece, as nothing
    // would beyond a view of that piece alone.
    _WRect clip;
    if (const PaintCycle* cycle = PaintCycle::Current(); cycle && cycle->PieceClip(bitmap, clip))
        ::IntersectClipRect(dc->GetSafeHdc(), clip.x - bitmap->x, clip.y - bitmap->y,
                            clip.x - bitmap->x + clip.w, clip.y - bitmap->y + clip.h);
    return dc;
}

bool is_view(const CMemBitmap* bitmap) {
    return bitmap && bitmap->m_pView && !bitmap->m_pView->promoted;
}

void promote_view(CMemBitmap* bitmap) {
    BitmapView* view = bitmap->m_pView;
    if (!view)
        GroupLayer::Complete(bitmap);
    if (!view || view->promoted)
        return;
    view->promoted = true;
    if (!bitmap->m_pBitmap->CreateCompatibleBitmap(bitmap->m_pRefDC, bitmap->w, bitmap->h))
        return;
    // What was drawn so far lies in the back buffer; the blank rest is black in a new bitmap.
    std::vector<_WRect> drawn;
    view->blank.Outside({bitmap->x, bitmap->y, bitmap->w, bitmap->h}, drawn);
    if (!drawn.empty()) {
        CDC source, target;
        source.CreateCompatibleDC(view->target->m_pRefDC);
        target.CreateCompatibleDC(bitmap->m_pRefDC);
        source.SelectObject(view->target->GetBMP());
        target.SelectObject(bitmap->m_pBitmap);
        for (const _WRect& r : drawn)
            target.BitBlt(r.x - bitmap->x, r.y - bitmap->y, r.w, r.h, &source, r.x, r.y, SRCCOPY);
    }
}

void view_blanks(const CMemBitmap* bitmap, const _WRect& area, std::vector<_WRect>& out) {
    out.clear();
    if (is_view(bitmap))
        bitmap->m_pView->blank.Within(area, out);
}

void settle_view(CMemBitmap* bitmap, const _WRect& area) {
    if (is_view(bitmap))
        settle(bitmap->m_pView, area);
}

void view_blank_only(CMemBitmap* bitmap, const std::vector<_WRect>& pieces) {
    if (is_view(bitmap))
        bitmap->m_pView->blank.KeepOnly(pieces);
}

void end_view_paint(CMemBitmap* bitmap) {
    if (BitmapView* view = bitmap ? bitmap->m_pView : nullptr) {
        view->ended = true;
        view->paint.reset();
    }
}

} // namespace vyrel::display

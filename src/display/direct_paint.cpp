// Direct paints: a root paint draws straight into the back buffer through a surface bitmap that
// is a view of the area it repaints, so the flush has nothing to copy for it. The window still
// receives what a bitmap of its own would have given: a new bitmap is black, so the pixels of a
// view that nothing drew are made black, but only inside the areas its dirty nodes compose.
#include <cstring>
#include <memory>

#include <pixman.h>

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
    pixman_region32_t blank;      // pixels nothing drew yet: black to readers, not yet written
    HDC window = nullptr;         // the window DC whose pixels the back buffer is, if it is
    bool ended = false;           // its flush writes under the pixel lock it holds itself
    // Marked from the first write on, so hosts see the window's pixels before or after this
    // paint, never halfway. A mark is no lock: widget code runs between the writes.
    std::unique_ptr<window::PaintScope> paint;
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
    if (!pixman_region32_not_empty(&view->blank))
        return;
    pixman_box32_t box;
    if (!box_of(area, box))
        return;
    pixman_region32_t owed;
    pixman_region32_init_rect(&owed, box.x1, box.y1, unsigned(box.x2 - box.x1),
                              unsigned(box.y2 - box.y1));
    pixman_region32_intersect(&owed, &owed, &view->blank);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&owed, &count);
    if (count > 0) {
        mark_paint(view);
        // Written here rather than through a drawing call, which would take the lock itself.
        window::PixelLockScope hold(view->window);
        gdi::Bitmap* b = pixels_of(view->target);
        for (int i = 0; b && i < count; ++i)
            for (int y = boxes[i].y1; y < boxes[i].y2; ++y)
                std::memset(b->row(y) + size_t(boxes[i].x1) * 4, 0,
                            size_t(boxes[i].x2 - boxes[i].x1) * 4);
        pixman_region32_subtract(&view->blank, &view->blank, &owed);
    }
    pixman_region32_fini(&owed);
}

// Area is about to be written in full: it need not be made black any more.
void claim(BitmapView* view, const _WRect& area) {
    pixman_box32_t box;
    if (!pixman_region32_not_empty(&view->blank) || !box_of(area, box))
        return;
    const pixman_box32_t* blank = pixman_region32_extents(&view->blank);
    if (box.x1 <= blank->x1 && box.y1 <= blank->y1 && box.x2 >= blank->x2 && box.y2 >= blank->y2) {
        pixman_region32_clear(&view->blank);
        return;
    }
    pixman_region32_t written;
    pixman_region32_init_rect(&written, box.x1, box.y1, unsigned(box.x2 - box.x1),
                              unsigned(box.y2 - box.y1));
    pixman_region32_subtract(&view->blank, &view->blank, &written);
    pixman_region32_fini(&written);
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
    pixman_region32_init_rect(&view->blank, rect->x, rect->y, unsigned(rect->w), unsigned(rect->h));
    // The window's DC holds the very pixels the back buffer shares.
    if (screen->m_bSharesWindow && screen->GetScreenCDC())
        view->window = screen->GetScreenCDC()->GetSafeHdc();
    bitmap->m_pView = view;
    return bitmap;
}

void delete_view(BitmapView* view) {
    if (!view)
        return;
    pixman_region32_fini(&view->blank);
    delete view;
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
    auto* dc = new CDC;
    dc->CreateCompatibleDC(view->target->m_pRefDC);
    dc->SelectObject(view->target->GetBMP());
    // Bitmap coordinates of the view are pixels of its area in the back buffer, and nothing
    // outside that area is drawn, as nothing lies outside a bitmap of its own.
    ::SetWindowOrgEx(dc->GetSafeHdc(), -bitmap->x, -bitmap->y, nullptr);
    ::IntersectClipRect(dc->GetSafeHdc(), 0, 0, bitmap->w, bitmap->h);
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
    pixman_region32_t drawn;
    pixman_region32_init_rect(&drawn, bitmap->x, bitmap->y, unsigned(bitmap->w),
                              unsigned(bitmap->h));
    pixman_region32_subtract(&drawn, &drawn, &view->blank);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&drawn, &count);
    if (count > 0) {
        CDC source, target;
        source.CreateCompatibleDC(view->target->m_pRefDC);
        target.CreateCompatibleDC(bitmap->m_pRefDC);
        source.SelectObject(view->target->GetBMP());
        target.SelectObject(bitmap->m_pBitmap);
        for (int i = 0; i < count; ++i)
            target.BitBlt(boxes[i].x1 - bitmap->x, boxes[i].y1 - bitmap->y,
                          boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1, &source,
                          boxes[i].x1, boxes[i].y1, SRCCOPY);
    }
    pixman_region32_fini(&drawn);
}

void view_blanks(const CMemBitmap* bitmap, const _WRect& area, std::vector<_WRect>& out) {
    out.clear();
    pixman_box32_t box;
    if (!is_view(bitmap) || !pixman_region32_not_empty(&bitmap->m_pView->blank) ||
        !box_of(area, box))
        return;
    pixman_region32_t owed;
    pixman_region32_init_rect(&owed, box.x1, box.y1, unsigned(box.x2 - box.x1),
                              unsigned(box.y2 - box.y1));
    pixman_region32_intersect(&owed, &owed, &bitmap->m_pView->blank);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&owed, &count);
    for (int i = 0; i < count; ++i)
        out.push_back(
            {boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
    pixman_region32_fini(&owed);
}

void settle_view(CMemBitmap* bitmap, const _WRect& area) {
    if (is_view(bitmap))
        settle(bitmap->m_pView, area);
}

void view_blank_only(CMemBitmap* bitmap, const std::vector<_WRect>& pieces) {
    if (!is_view(bitmap))
        return;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(pieces.size());
    for (const _WRect& piece : pieces) {
        pixman_box32_t box;
        if (box_of(piece, box))
            boxes.push_back(box);
    }
    pixman_region32_t only;
    pixman_region32_init_rects(&only, boxes.data(), int(boxes.size()));
    pixman_region32_intersect(&bitmap->m_pView->blank, &bitmap->m_pView->blank, &only);
    pixman_region32_fini(&only);
}

void end_view_paint(CMemBitmap* bitmap) {
    if (BitmapView* view = bitmap ? bitmap->m_pView : nullptr) {
        view->ended = true;
        view->paint.reset();
    }
}

} // namespace vyrel::display

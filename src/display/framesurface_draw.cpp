// Frame-surface drawing primitives: text, fills, lines, bitmaps and tiled resources. Text, fills
// and lines draw only inside the clip rectangle; DrawBmp draws its whole area.
#include "vyrel/displaymanage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vyrel/drawhtml.h"
#include "vyrel/vybitmap.h"
#include "src/display/display_internal.h"
#include "src/display/image_layout.h"
#include "src/display/paint_cycle.h"
#include "src/display/scaled_numbers.h"
#include "src/geometry/coords.h"
#include "src/imaging/vybitmap_internal.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/sys/display_scale.h"
#include "platform/sys/trace.h"

namespace {

// A DC that lives for one call, with a bitmap selected; deselected and deleted on scope exit.
class ScopedDC {
  public:
    ScopedDC(CDC* reference, CBitmap* bitmap) {
        m_dc.CreateCompatibleDC(reference);
        if (bitmap && bitmap->GetSafeHandle())
            m_dc.SelectObject(bitmap);
    }
    ScopedDC(CDC* reference, HBITMAP bitmap) {
        m_dc.CreateCompatibleDC(reference);
        if (bitmap)
            ::SelectObject(m_dc.GetSafeHdc(), bitmap);
    }
    CDC* get() { return &m_dc; }

  private:
    CDC m_dc;
};

// Far beyond any bitmap, yet far from wrapping whatever the next entry adds.
int64_t clamp_position(int64_t v) {
    constexpr int64_t limit = int64_t(1) << 40;
    return v < -limit ? -limit : v > limit ? limit : v;
}

// A piece's source point moved by the visible offset; one past the int range lies outside every
// bitmap, and saturating keeps it there.
int source_at(int start, int offset) {
    return vyrel::coords::saturate(int64_t(start) + offset);
}

// Keeps what a call draws inside the surface's clip rectangle (screen coordinates), so that
// nothing outside it lies in the bitmap when another node of the same paint covers the place.
void clip_to(CDC* dc, const CMemBitmap* bitmap, const _WRect& clip) {
    auto narrow = [](int64_t v) {
        return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    const int64_t left = int64_t(clip.x) - bitmap->x, top = int64_t(clip.y) - bitmap->y;
    const int64_t right = left + (clip.w > 0 ? clip.w : 0);
    const int64_t bottom = top + (clip.h > 0 ? clip.h : 0);
    dc->IntersectClipRect(narrow(left), narrow(top), narrow(right), narrow(bottom));
}

bool has_area(const _WRect* r) {
    return r && r->w > 0 && r->h > 0;
}

bool intersect(_WRect* out, const _WRect* a, const _WRect* b) {
    if (!has_area(a) || !has_area(b))
        return false;
    return ::IntersectRect(out, a, b);
}

} // namespace

void CFrameSurface::DrawTextA(const char* text, int length, _WRect* rect, unsigned int format) {
    if (!rect)
        return;
    // Measuring draws nothing, so the clip does not matter to it.
    const bool measuring = (format & DT_CALCRECT) != 0;
    // A clip with no area (a widget drawn in a band it does not reach) shows nothing of the
    // text: it is not laid out.
    if (!measuring && !has_area(&m_rcClip)) {
        AddClippedContent(rect);
        return;
    }
    _WRect touched{0, 0, 0, 0};
    intersect(&touched, rect, &m_rcClip);
    CDC* dc = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, nullptr, &touched);
    clip_to(dc, m_pSurfaceBitmap, m_rcClip);
    if (m_pTextFont)
        dc->SelectObject(m_pTextFont);
    else if (m_pScreenBuffer && m_pScreenBuffer->GetFont())
        dc->SelectObject(m_pScreenBuffer->GetFont());
    dc->SetTextColor(static_cast<COLORREF>(m_nTextColour));
    _WRect local = *rect;
    int originX = m_pSurfaceBitmap->x, originY = m_pSurfaceBitmap->y;
    if (vyrel::display::text_origin(m_pSurfaceBitmap, originX, originY)) {
        using vyrel::coords::wrap;
        local.x = wrap(int64_t(local.x) - originX);
        local.y = wrap(int64_t(local.y) - originY);
        // Logical coordinates from the origin, pixels where the bitmap lies (a view's DC maps
        // bitmap coordinates already).
        POINT base{0, 0};
        ::GetWindowOrgEx(dc->GetSafeHdc(), &base);
        ::SetWindowOrgEx(dc->GetSafeHdc(), wrap(int64_t(m_pSurfaceBitmap->x) - originX + base.x),
                         wrap(int64_t(m_pSurfaceBitmap->y) - originY + base.y), nullptr);
    } else {
        m_pSurfaceBitmap->ScreenToClient(&local);
    }
    using vyrel::coords::end;
    using vyrel::coords::saturate;
    RECT box{local.x, local.y, saturate(end(local.x, local.w)), saturate(end(local.y, local.h))};
    if (text)
        ::DrawHTML(dc->GetSafeHdc(), text, length, &box, format);
    m_pSurfaceBitmap->ReleaseMemDC(dc);
    if (measuring) {
        // The text's size written back; the corner stays where the caller put it.
        rect->w = text ? saturate(int64_t(box.right) - box.left) : 0;
        rect->h = text ? saturate(int64_t(box.bottom) - box.top) : 0;
        return;
    }
    AddClippedContent(rect);
}

int CFrameSurface::FillRect(_WRect* rect, int colour) {
    if (!rect)
        return 0;
    _WRect filled{0, 0, 0, 0};
    intersect(&filled, rect, &m_rcClip);
    CDC* dc = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, &filled, nullptr);
    clip_to(dc, m_pSurfaceBitmap, m_rcClip);
    _WRect local = *rect;
    m_pSurfaceBitmap->ScreenToClient(&local);
    dc->FillSolidRect(local.x, local.y, local.w, local.h, static_cast<COLORREF>(colour));
    m_pSurfaceBitmap->ReleaseMemDC(dc);
    AddClippedContent(rect);
    return 0;
}

int CFrameSurface::MoveTo(int px, int py) {
    m_nPenX = px;
    m_nPenY = py;
    return 0;
}

int CFrameSurface::LineTo(int px, int py, int colour) {
    const int64_t w = std::llabs(int64_t(px) - m_nPenX) + 1;
    const int64_t h = std::llabs(int64_t(py) - m_nPenY) + 1;
    _WRect box{m_nPenX < px ? m_nPenX : px, m_nPenY < py ? m_nPenY : py,
               static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w),
               static_cast<int32_t>(h > INT32_MAX ? INT32_MAX : h)};
    _WRect touched{0, 0, 0, 0};
    intersect(&touched, &box, &m_rcClip);
    CDC* dc = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, nullptr, &touched);
    clip_to(dc, m_pSurfaceBitmap, m_rcClip);
    {
        CPen pen(PS_SOLID, 1, static_cast<COLORREF>(colour));
        HGDIOBJ previous = ::SelectObject(dc->GetSafeHdc(), pen.GetSafeHandle());
        int fromX = m_nPenX, fromY = m_nPenY, toX = px, toY = py;
        m_pSurfaceBitmap->ScreenToClient(fromX, fromY);
        m_pSurfaceBitmap->ScreenToClient(toX, toY);
        dc->MoveTo(fromX, fromY);
        dc->LineTo(toX, toY);
        ::SelectObject(dc->GetSafeHdc(), previous);
    }
    m_pSurfaceBitmap->ReleaseMemDC(dc);
    AddClippedContent(&box);
    m_nPenX = px;
    m_nPenY = py;
    return 0;
}

int CFrameSurface::DrawRectangle(_WRect* rect, int colour) {
    if (!rect)
        return 0;
    using vyrel::coords::end;
    using vyrel::coords::saturate;
    const int x = rect->x, y = rect->y, r = saturate(end(x, rect->w)),
              b = saturate(end(y, rect->h));
    MoveTo(x, y);
    LineTo(x, b, colour);
    LineTo(r, b, colour);
    LineTo(r, y, colour);
    LineTo(x, y, colour);
    return 0;
}

int CFrameSurface::DrawLine(int x0, int y0, int x1, int y1) {
    MoveTo(x0, y0);
    LineTo(x1, y1, 0x555555);
    return 0;
}

void CFrameSurface::DrawBmp(CVyBitmap* image, _WRect* rect) {
    if (!rect)
        return;
    if (image && image->GetSafeHandle()) {
        ScopedDC source(GetScreenCDC(), image);
        // The copy writes the part of the area the picture reaches.
        const vyrel::gdi::Bitmap* picture = vyrel::gdi::to_bitmap(image->GetSafeHandle());
        _WRect copied{rect->x, rect->y, picture ? std::min(rect->w, picture->width) : 0,
                      picture ? std::min(rect->h, picture->height) : 0};
        CDC* dc = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, &copied, nullptr);
        _WRect local = *rect;
        m_pSurfaceBitmap->ScreenToClient(&local);
        dc->BitBlt(local.x, local.y, local.w, local.h, source.get(), 0, 0, SRCCOPY);
        m_pSurfaceBitmap->ReleaseMemDC(dc);
    }
    AddDirtyRect(rect, -1, nullptr, false, true, false);
}

namespace {

// Copies the piece, makes its mask for key (-1: the piece's first pixel) and draws it through
// the mask. The mask is made on a copy: making it blackens the key pixels of the image it is
// given, and a resource must look the same at its next draw (a blackened key would turn every
// black pixel transparent).
void draw_piece_through_mask(CDC* screen, CDC* dc, CBitmap* image, int sx, int sy, int w, int h,
                             int dx, int dy, DWORD key) {
    CVyBitmap piece(0xFFFFFF);
    if (!piece.CreateCompatibleBitmap(screen, w, h))
        return;
    {
        ScopedDC source(screen, image);
        ScopedDC target(screen, &piece);
        target.get()->BitBlt(0, 0, w, h, source.get(), sx, sy, SRCCOPY);
    }
    HBITMAP mask = piece.CreateBitmapMask(key, 0, 0, w, h);
    if (mask) {
        ScopedDC maskDC(screen, mask);
        ScopedDC pieceDC(screen, &piece);
        dc->BitBlt(dx, dy, w, h, maskDC.get(), 0, 0, SRCAND);
        dc->BitBlt(dx, dy, w, h, pieceDC.get(), 0, 0, SRCPAINT);
    }
    ::DeleteObject(mask);
}

// Key-coloured transparency for any bitmap, the key being the piece's first pixel.
void draw_keyed_piece(CDC* screen, CDC* dc, CBitmap* image, int sx, int sy, int w, int h, int dx,
                      int dy) {
    if (!dc || !image || !image->GetSafeHandle() || w <= 0 || h <= 0)
        return;
    if (vyrel::gdi::keyed_blit(dc->GetSafeHdc(), dx, dy, w, h,
                               static_cast<HBITMAP>(image->GetSafeHandle()), sx, sy))
        return;
    draw_piece_through_mask(screen, dc, image, sx, sy, w, h, dx, dy, static_cast<DWORD>(-1));
}

// The same with the transparent colour taken from the image's pixel at (kx, ky) (black past its
// edge, as the one-call way takes it).
void draw_keyed_piece_keyed_at(CDC* screen, CDC* dc, CBitmap* image, int sx, int sy, int w, int h,
                               int dx, int dy, int kx, int ky) {
    if (!dc || !image || !image->GetSafeHandle() || w <= 0 || h <= 0)
        return;
    if (vyrel::gdi::keyed_blit(dc->GetSafeHdc(), dx, dy, w, h,
                               static_cast<HBITMAP>(image->GetSafeHandle()), sx, sy, kx, ky))
        return;
    const vyrel::gdi::Bitmap* picture = vyrel::gdi::to_bitmap(image->GetSafeHandle());
    COLORREF key = 0;
    if (picture && kx >= 0 && ky >= 0 && kx < picture->width && ky < picture->height) {
        ScopedDC source(screen, image);
        key = source.get()->GetPixel(kx, ky);
    }
    draw_piece_through_mask(screen, dc, image, sx, sy, w, h, dx, dy, key);
}

} // namespace

void CFrameSurface::DrawSelfMaskBmp(CDC* dc, CVyBitmap* image, int sx, int sy, int w, int h, int dx,
                                    int dy, int, int) {
    draw_keyed_piece(GetScreenCDC(), dc, image, sx, sy, w, h, dx, dy);
}

void CFrameSurface::DrawNormalBmp(CDC*, int, int, int w, int h, int, int, int, int) {
    CDC dc;
    dc.CreateCompatibleDC(GetScreenCDC());
    CBitmap bitmap;
    if (w > 0 && h > 0 && bitmap.CreateCompatibleBitmap(GetScreenCDC(), w, h)) {
        HGDIOBJ previous = ::SelectObject(dc.GetSafeHdc(), bitmap.GetSafeHandle());
        ::SelectObject(dc.GetSafeHdc(), previous);
    }
}

void CFrameSurface::BitBlt(CMemBitmap*, _WRect*) {}

CMemBitmap* CFrameSurface::GetMemBitmap(_WRect*) {
    return new CMemBitmap();
}

void CFrameSurface::DrawImage(void* resource, _WRect* tile, _WRect* visible, bool bmpMask,
                              bool selfMask, bool, int sx, int sy, int sw, int sh) {
    auto* res = static_cast<CWidgetResource*>(resource);
    if (!res || !tile || !has_area(visible))
        return;
    // A resource whose file did not load has no pixels to show: nothing is drawn or reported.
    if (!res->m_pImage || !res->m_pImage->GetSafeHandle())
        return;
    using vyrel::coords::saturate;
    const int ox = saturate(std::abs(int64_t(visible->x) - tile->x)),
              oy = saturate(std::abs(int64_t(visible->y) - tile->y));
    const int vw = visible->w, vh = visible->h;
    const int px = source_at(sx, ox), py = source_at(sy, oy);
    int dx = visible->x, dy = visible->y;
    m_pSurfaceBitmap->ScreenToClient(dx, dy);
    CDC* screen = GetScreenCDC();
    // A plain copy from inside the picture writes all of the visible area; anything else may
    // leave pixels as they were.
    const vyrel::gdi::Bitmap* picture = vyrel::gdi::to_bitmap(res->m_pImage->GetSafeHandle());
    const auto* blended = dynamic_cast<const vyrel::imaging::BlendedImage*>(res->m_pImage);
    if (blended && !blended->Blends())
        blended = nullptr;
    const bool covers = !bmpMask && !selfMask && !blended && picture && px >= 0 && py >= 0 &&
                        int64_t(px) + vw <= picture->width && int64_t(py) + vh <= picture->height;
    CDC* dc = vyrel::display::GroupLayer::DrawingDC(m_pSurfaceBitmap, covers ? visible : nullptr,
                                                    covers ? nullptr : visible);
    if (bmpMask) {
        // The temporary piece holds only the part of {sx, sy, sw, sh} the visible area shows:
        // a layout's piece may be far larger than any bitmap, and the rest is never read.
        const int tw = int(std::min<int64_t>(int64_t(sw) - ox, vw)),
                  th = int(std::min<int64_t>(int64_t(sh) - oy, vh));
        CBitmap temp;
        const bool piece = tw > 0 && th > 0;
        if (sw > 0 && sh > 0 && (!piece || temp.CreateCompatibleBitmap(screen, tw, th))) {
            ScopedDC tempDC(screen, &temp);
            if (piece) {
                ScopedDC imageDC(screen, res->m_pImage);
                tempDC.get()->BitBlt(0, 0, tw, th, imageDC.get(), px, py, SRCCOPY);
            }
            if (piece && res->m_pMask2) {
                ScopedDC maskDC(screen, res->m_pMask2);
                tempDC.get()->BitBlt(0, 0, tw, th, maskDC.get(), ox, oy, SRCAND);
            }
            if (res->m_pMask1) {
                ScopedDC maskDC(screen, res->m_pMask1);
                dc->BitBlt(dx, dy, vw, vh, maskDC.get(), ox, oy, SRCAND);
            }
            if (piece)
                dc->BitBlt(dx, dy, tw, th, tempDC.get(), 0, 0, SRCPAINT);
        }
    } else if (selfMask) {
        // The transparent colour is the piece's own first pixel, however the clip cuts the
        // piece: keyed where the drawn part starts, a repaint of a small area (or a band, or a
        // scrolled viewport) would take a colour from inside the picture and show a different
        // picture than a repaint of the whole piece.
        if (ox != 0 || oy != 0)
            draw_keyed_piece_keyed_at(screen, dc, res->m_pImage, px, py, vw, vh, dx, dy, sx, sy);
        else if (auto* image = dynamic_cast<CVyBitmap*>(res->m_pImage))
            DrawSelfMaskBmp(dc, image, px, py, vw, vh, dx, dy, vw, vh);
        else
            draw_keyed_piece(screen, dc, res->m_pImage, px, py, vw, vh, dx, dy);
    } else if (blended) {
        blended->DrawBlended(dc->GetSafeHdc(), px, py, vw, vh, dx, dy);
    } else {
        ScopedDC imageDC(screen, res->m_pImage);
        dc->BitBlt(dx, dy, vw, vh, imageDC.get(), px, py, SRCCOPY);
    }
    m_pSurfaceBitmap->ReleaseMemDC(dc);
    AddDirtyRect(visible, -1, nullptr, false, true, false);
}

void CFrameSurface::DrawImage(void* resource, _WRect* rect, bool flag, char* layout) {
    if (!rect || !layout)
        return;
    _WRect visible;
    if (!intersect(&visible, rect, &m_rcClip))
        return;
    // Kept by the cache while this draw lasts: what it draws below parses no layout.
    const vyrel::display::ImageLayout* parsed = &vyrel::display::image_layout(layout);
    if (!parsed->names) {
        // The commonest reason a picture does not appear: setImage was given no layout.
        VY_TRACE_ONCE((std::string("layout:") + layout).c_str(),
                      "vyrel: image layout \"%s\" names no piece to draw (it starts H, or V, a "
                      "count and then five numbers per piece); nothing is drawn\n",
                      layout);
        return;
    }
    const bool bmpMask = parsed->bmpMask, selfMask = parsed->selfMask;
    const char direction = parsed->direction;
    // The running position is kept wide: a long layout must not wrap it around.
    int64_t tileX = rect->x, tileY = rect->y;
    const int64_t visibleRight = int64_t(visible.x) + visible.w;
    const int64_t visibleBottom = int64_t(visible.y) + visible.h;
    const float scale = vyrel::sys::display_scale();
    for (const vyrel::display::ImageLayout::Piece& piece : parsed->pieces) {
        int sx = piece.sx, sy = piece.sy, sw = piece.sw, sh = piece.sh;
        const int repeat = piece.repeat;
        // Pieces name pixels of the picture as drawn at scale 1; it was loaded at the display's.
        if (scale != 1) {
            sx = vyrel::display::scaled_length(sx, scale),
            sy = vyrel::display::scaled_length(sy, scale);
            sw = vyrel::display::scaled_length(sw, scale),
            sh = vyrel::display::scaled_length(sh, scale);
        }
        const int64_t stepX = direction == 'H' ? sw : 0;
        const int64_t stepY = direction == 'V' ? sh : 0;
        for (int64_t k = 0; k < repeat;) {
            // Tiles wholly before the visible area are stepped over in one go.
            int64_t skip = 0;
            if (stepX > 0 && tileX + stepX <= visible.x)
                skip = (visible.x - tileX - stepX) / stepX + 1;
            if (stepY > 0 && tileY + stepY <= visible.y)
                skip = (visible.y - tileY - stepY) / stepY + 1;
            if (skip > 0) {
                skip = skip < repeat - k ? skip : repeat - k;
                tileX += stepX * skip;
                tileY += stepY * skip;
                k += skip;
                continue;
            }
            const bool representable = tileX >= INT32_MIN && tileX <= INT32_MAX &&
                                       tileY >= INT32_MIN && tileY <= INT32_MAX;
            _WRect tile{static_cast<int32_t>(tileX), static_cast<int32_t>(tileY), sw, sh};
            _WRect part;
            if (representable && intersect(&part, &tile, &visible))
                DrawImage(resource, &tile, &part, bmpMask, selfMask, flag, sx, sy, sw, sh);
            ++k;
            // A tile that does not move repeats the same pixels; one that moved past the visible
            // area, or moves backwards with no size, cannot meet it again in this entry.
            const bool still = stepX == 0 && stepY == 0;
            const bool past = (stepX > 0 && tileX + stepX >= visibleRight) ||
                              (stepY > 0 && tileY + stepY >= visibleBottom) || stepX < 0 ||
                              stepY < 0;
            if (still || past) {
                tileX += stepX * (repeat - k + 1);
                tileY += stepY * (repeat - k + 1);
                break;
            }
            tileX += stepX;
            tileY += stepY;
        }
        tileX = clamp_position(tileX);
        tileY = clamp_position(tileY);
    }
}

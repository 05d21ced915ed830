// Device contexts: creation, selection, saved states, colours, clip, origin and capabilities.
#include <algorithm>

#include "platform/gdi/gdi_internal.h"
#include "platform/window/window_drawing.h"

namespace vyrel::gdi {
namespace {

// Nominal screen size: GetClipBox reports it for a screen DC, and GetDeviceCaps for every DC that
// is not a window DC with a bitmap.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Saturates a 64-bit coordinate into the LONG of a RECT.
LONG to_long(int64_t v) {
    // Shifting by an origin can leave the 32-bit range: 2147483647 + 10 stays 2147483647 here
    // instead of wrapping negative.
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Touching or inverted edges count as empty, so {5, 5, 5, 9} gives NULLREGION. The result is never
// 0, which callers keep for a bad handle.
int region_kind(const RECT& r) {
    return (r.right > r.left && r.bottom > r.top) ? SIMPLEREGION : NULLREGION;
}

} // namespace
} // namespace vyrel::gdi

using namespace vyrel::gdi;

extern "C" {

// Each successful call makes a new DC, which the caller gives back through ReleaseDC or DeleteDC.
HDC GetDC(HWND window) {
    if (!window) {
        DC* dc = new_dc();
        if (!dc)
            return nullptr;
        dc->screen = true;
        dc->state.bitmap = nullptr; // the screen is only a reference for DIB access
        return reinterpret_cast<HDC>(dc);
    }
    return GetWindowDC(window);
}

int ReleaseDC(HWND window, HDC handle) {
    (void)window;
    // Also frees a window DC whose window is already gone, and tolerates memory DCs.
    DC* dc = to_dc(handle);
    if (!dc)
        return 0;
    free_dc(dc);
    return 1;
}

HDC GetWindowDC(HWND window) {
    if (!vyrel::window::from_handle(window))
        return nullptr;
    DC* dc = new_dc();
    if (!dc)
        return nullptr;
    // Attaching can still fail after the window check above. The handle has not been handed out
    // yet, so the DC must be freed here.
    if (!vyrel::window::attach_dc(window, dc)) {
        free_dc(dc);
        return nullptr;
    }
    return reinterpret_cast<HDC>(dc);
}

HDC CreateCompatibleDC(HDC reference) {
    (void)reference; // every memory DC holds BGRX or mono bitmaps alike
    return reinterpret_cast<HDC>(new_dc());
}

BOOL DeleteDC(HDC handle) {
    DC* dc = to_dc(handle);
    if (!dc)
        return FALSE;
    free_dc(dc);
    return TRUE;
}

// Swaps in an object of whatever kind the handle has and returns the one it replaces, so the
// caller can select that back later. On null the DC is unchanged.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    DC* dc = to_dc(handle);
    Object* o = lookup(object);
    if (!dc || !o)
        return nullptr;
    DCState& s = dc->state;
    Object* previous = nullptr;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        // Window and screen DCs own their surface; a window's pixels belong to its DCs only.
        if (dc->window || dc->screen || b->window)
            return nullptr;
        previous = s.bitmap;
        // The new object is retained before the old one is released at the end. Reselecting the
        // current object thus goes from one reference to two and back, never to zero, where a
        // pending deletion would free it.
        retain_selection(b);
        s.bitmap = b;
        break;
    }
    case Kind::Pen:
        previous = s.pen;
        retain_selection(o);
        s.pen = static_cast<Pen*>(o);
        break;
    case Kind::Brush:
        previous = s.brush;
        retain_selection(o);
        s.brush = static_cast<Brush*>(o);
        break;
    case Kind::Font:
        previous = s.font;
        retain_selection(o);
        s.font = static_cast<Font*>(o);
        break;
    // DCs live in the same registry as the other objects, so a DC handle passes the lookup and has
    // to be refused here.
    case Kind::DC:
        return nullptr;
    }
    // The previous object may die here (a deleted pen); its handle is then already invalid.
    HGDIOBJ result = previous;
    release_selection(previous);
    return result;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    DC* dc = to_dc(handle);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_BITMAP:
        return dc->state.bitmap;
    case OBJ_PEN:
        return dc->state.pen;
    case OBJ_BRUSH:
        return dc->state.brush;
    case OBJ_FONT:
        return dc->state.font;
    default:
        return nullptr;
    }
}

int SaveDC(HDC handle) {
    DC* dc = to_dc(handle);
    if (!dc)
        return 0;
    // The saved copy takes references of its own, so a pen deleted after being replaced in the
    // current state survives until its saved state goes. The returned number counts from 1, as
    // RestoreDC expects.
    dc->saved.push_back(dc->state);
    retain_state(dc->saved.back());
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
    DC* dc = to_dc(handle);
    if (!dc)
        return FALSE;
    const int depth = static_cast<int>(dc->saved.size());
    // Positive: that save number; negative: relative to the latest (-1 is the latest).
    const int target = saved < 0 ? depth + saved + 1 : saved;
    // With three saved states, -1 gives target 3 and -3 gives 1, while -4 gives 0 and is refused.
    if (saved == 0 || target < 1 || target > depth)
        return FALSE;
    // Copied out first, because the resize below removes this entry as well as the later ones. For
    // depth 3 and target 1, states 3 and 2 are released and the list ends up empty.
    DCState restored = dc->saved[target - 1];
    // The restored state takes over the reference its saved copy held.
    for (int i = depth - 1; i >= target; --i)
        release_state(dc->saved[i]);
    dc->saved.resize(target - 1);
    // Objects common to both states survive this, since the restored copy still holds its own
    // reference to them.
    release_state(dc->state);
    dc->state = restored;
    return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    DC* dc = to_dc(handle);
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->state.text_colour;
    // Dropping the top byte also keeps a stored colour from ever equalling CLR_INVALID, so a
    // returned previous colour cannot look like a failure.
    dc->state.text_colour = colour & 0x00FFFFFFu;
    return previous;
}

COLORREF GetTextColor(HDC handle) {
    DC* dc = to_dc(handle);
    return dc ? dc->state.text_colour : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    DC* dc = to_dc(handle);
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->state.bk_colour;
    dc->state.bk_colour = colour & 0x00FFFFFFu;
    return previous;
}

COLORREF GetBkColor(HDC handle) {
    DC* dc = to_dc(handle);
    return dc ? dc->state.bk_colour : CLR_INVALID;
}

int SetBkMode(HDC handle, int mode) {
    DC* dc = to_dc(handle);
    // An unknown mode leaves the state alone; 0 is neither of the two modes, so it is unambiguous
    // as an error.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = dc->state.bk_mode;
    dc->state.bk_mode = mode;
    return previous;
}

int GetBkMode(HDC handle) {
    DC* dc = to_dc(handle);
    return dc ? dc->state.bk_mode : 0;
}

int GetClipBox(HDC handle, LPRECT rect) {
    DC* dc = to_dc(handle);
    if (!dc || !rect)
        return 0;
    RECT area = drawable_area(dc);
    if (!dc->state.bitmap && dc->screen)
        area = RECT{0, 0, kScreenWidth, kScreenHeight};
    const int64_t ox = dc->state.origin.x, oy = dc->state.origin.y;
    // Device to logical adds the origin: with origin.x 10, device column 0 is reported as 10.
    rect->left = to_long(area.left + ox);
    rect->top = to_long(area.top + oy);
    rect->right = to_long(area.right + ox);
    rect->bottom = to_long(area.bottom + oy);
    // Judged on the device rectangle, since saturation could flatten the shifted one.
    return region_kind(area);
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    DC* dc = to_dc(handle);
    if (!dc)
        return 0;
    DCState& s = dc->state;
    const int64_t ox = s.origin.x, oy = s.origin.y;
    // Logical to device subtracts the origin: left 50 with origin.x 10 is stored as 40.
    RECT wanted{to_long(left - ox), to_long(top - oy), to_long(right - ox), to_long(bottom - oy)};
    // An existing clip can only shrink here; SelectClipRect is the way to widen it.
    if (s.has_clip) {
        wanted.left = std::max(wanted.left, s.clip.left);
        wanted.top = std::max(wanted.top, s.clip.top);
        wanted.right = std::min(wanted.right, s.clip.right);
        wanted.bottom = std::min(wanted.bottom, s.clip.bottom);
    }
    // Disjoint ranges cross over: clip 0..10 with wanted 20..30 gives left 20, right 10. Pulling
    // right up to 20 stores a plain empty clip.
    if (wanted.right < wanted.left)
        wanted.right = wanted.left;
    if (wanted.bottom < wanted.top)
        wanted.bottom = wanted.top;
    s.clip = wanted;
    s.has_clip = true;
    // The result also depends on the bitmap: a clip entirely outside it is stored but reported as
    // NULLREGION.
    return region_kind(drawable_area(dc));
}

int SelectClipRect(HDC handle, const RECT* rect) {
    DC* dc = to_dc(handle);
    if (!dc)
        return 0;
    DCState& s = dc->state;
    if (!rect) {
        s.has_clip = false;
        return region_kind(drawable_area(dc));
    }
    // Without this, the call below would intersect with the old clip instead of replacing it.
    s.has_clip = false;
    return IntersectClipRect(handle, rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetWindowOrgEx(HDC handle, int x, int y, LPPOINT previous) {
    DC* dc = to_dc(handle);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->state.origin;
    // The clip stays in device coordinates, so moving the origin keeps the same pixels clipped but
    // changes the numbers GetClipBox reports.
    dc->state.origin = POINT{x, y};
    return TRUE;
}

BOOL GetWindowOrgEx(HDC handle, LPPOINT origin) {
    DC* dc = to_dc(handle);
    if (!dc || !origin)
        return FALSE;
    *origin = dc->state.origin;
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    DC* dc = to_dc(handle);
    if (!dc)
        return 0;
    switch (index) {
    case HORZRES:
    case VERTRES: {
        int width = kScreenWidth, height = kScreenHeight;
        // Only window DCs report their surface's size; a memory DC gives the nominal screen size
        // whatever bitmap it holds.
        if (dc->window && dc->state.bitmap) {
            width = dc->state.bitmap->width;
            height = dc->state.bitmap->height;
        }
        return index == HORZRES ? width : height;
    }
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

BOOL GetCurrentPositionEx(HDC handle, LPPOINT position) {
    DC* dc = to_dc(handle);
    if (!dc || !position)
        return FALSE;
    *position = dc->state.position;
    return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
    DC* dc = to_dc(handle);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->state.position;
    // Kept in logical coordinates: LineTo applies the origin in force when it draws, then moves
    // the position to its own end point.
    dc->state.position = POINT{x, y};
    return TRUE;
}

} // extern "C"

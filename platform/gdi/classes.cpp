// The object classes hosts know (CGdiObject, CBitmap, CPen, CFont, CDC, CString) over the
// handle functions.
#include <cstdio>
#include <cstring>

#include "platform/gdi/gdi_internal.h"
#include "vyrel/gdi.h"

// --- CString ----------------------------------------------------------------------------------

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up args, so the second pass that writes the text needs a list of its own,
    // copied before the first one is read.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // vsnprintf gives a negative length when it cannot format the text; the string is then left
    // empty rather than keeping its old text.
    if (length < 0) {
        va_end(again);
        m_text.clear();
        return;
    }
    // The extra byte is for the terminator vsnprintf writes: "%d" with 123 measures 3, gets a
    // buffer of 4 and is cut back to 3. The text is built apart from m_text, so an argument may
    // point into this very string.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(length));
    m_text = std::move(text);
}

// Only ever grows the text, padding with zero bytes; a smaller minLength changes nothing. The
// pointer lasts until the string is next resized or replaced, and ReleaseBuffer must then cut off
// the padding.
char* CString::GetBuffer(int minLength) {
    if (minLength > 0 && static_cast<size_t>(minLength) > m_text.size())
        m_text.resize(static_cast<size_t>(minLength), '\0');
    return m_text.data();
}

// A negative length means "up to the first zero byte": after GetBuffer(260) and writing "abc", the
// size goes from 260 to 3. A length beyond the current size is ignored, so this call never
// lengthens the text.
void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_text.c_str()));
    if (static_cast<size_t>(newLength) < m_text.size())
        m_text.resize(static_cast<size_t>(newLength));
}

// --- GDI objects ------------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
    // Does nothing when the handle is already null, as after Detach or in a borrowed wrapper.
    DeleteObject();
}

// Takes over the handle: the destructor will delete it. A wrapper that already holds one refuses,
// since replacing it would leak the old object; the Create methods therefore call DeleteObject
// first.
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    BOOL done = ::DeleteObject(m_hObject);
    // Forgotten even when the deletion failed, so the destructor does not try the same handle
    // again.
    m_hObject = nullptr;
    return done;
}

CBitmap::~CBitmap() = default;

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    DeleteObject();
    // A failed creation yields a null handle, which Attach turns into FALSE. The old bitmap is
    // gone by then, so the wrapper ends up empty.
    return Attach(::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                           const void* bits) {
    DeleteObject();
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

namespace {
// FromHandle hands out wrappers that never own their handle: each forgets it before the base
// destructor could delete it. Each thread keeps a small ring of them, enough for the
// expressions that use one.
template <typename T> struct Borrowed final : T {
    ~Borrowed() override { this->m_hObject = nullptr; }
};

// Each wrapper type has its own ring per thread. A returned pointer keeps its meaning for the next
// 15 calls with the same T on that thread; the 16th after it reuses the slot for another handle.
// Keep the raw handle, not the wrapper, for longer use.
template <typename T> T* temporary_wrapper(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    constexpr int kSlots = 16;
    thread_local Borrowed<T> slots[kSlots];
    thread_local int next = 0;
    T& slot = slots[next];
    next = (next + 1) % kSlots;
    slot.m_hObject = handle;
    return &slot;
}
} // namespace

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return temporary_wrapper<CBitmap>(bitmap);
}

CPen::~CPen() = default;

BOOL CPen::CreatePen(int style, int width, COLORREF colour) {
    DeleteObject();
    return Attach(::CreatePen(style, width, colour));
}

CFont::~CFont() = default;

BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
    DeleteObject();
    return Attach(::CreateFontIndirectA(font));
}

CFont* CFont::FromHandle(HFONT font) {
    return temporary_wrapper<CFont>(font);
}

// --- CDC --------------------------------------------------------------------------------------

CDC::~CDC() {
    // Only a DC made by CreateCompatibleDC is owned; one that was attached or came from FromHandle
    // is left to whoever created it.
    if (m_bOwned)
        DeleteDC();
}

// Refuses while a DC is held instead of replacing it, unlike the Create methods of the objects
// above.
BOOL CDC::CreateCompatibleDC(CDC* reference) {
    if (m_hDC)
        return FALSE;
    m_hDC = ::CreateCompatibleDC(reference ? reference->GetSafeHdc() : nullptr);
    m_bOwned = m_hDC != nullptr;
    return m_hDC ? TRUE : FALSE;
}

// Ownership is not checked here: an explicit call deletes an attached DC as well.
BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    BOOL done = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_bOwned = false;
    return done;
}

// Borrows the DC, where CGdiObject::Attach takes ownership.
BOOL CDC::Attach(HDC dc) {
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    m_bOwned = false;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_bOwned = false;
    return dc;
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc)
        return nullptr;
    constexpr int kSlots = 16;
    // Plain CDC objects serve as slots because m_bOwned stays false for a borrowed handle, so
    // their destructors at thread exit delete nothing.
    thread_local CDC slots[kSlots];
    thread_local int next = 0;
    CDC& slot = slots[next];
    next = (next + 1) % kSlots;
    slot.m_hDC = dc;
    slot.m_bOwned = false;
    return &slot;
}

// The result is a borrowed wrapper from the ring, or null when the selection was refused. Code
// that selects the old bitmap back later must do so before the ring comes round again.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    HGDIOBJ previous = ::SelectObject(m_hDC, bitmap ? bitmap->GetSafeHandle() : nullptr);
    return CBitmap::FromHandle(static_cast<HBITMAP>(previous));
}

CPen* CDC::SelectObject(CPen* pen) {
    HGDIOBJ previous = ::SelectObject(m_hDC, pen ? pen->GetSafeHandle() : nullptr);
    return temporary_wrapper<CPen>(previous);
}

CFont* CDC::SelectObject(CFont* font) {
    HGDIOBJ previous = ::SelectObject(m_hDC, font ? font->GetSafeHandle() : nullptr);
    return CFont::FromHandle(static_cast<HFONT>(previous));
}

CPoint CDC::SetWindowOrg(int x, int y) {
    // Stays (0, 0) when the call refuses the DC, so a failure looks the same as an origin of zero.
    POINT previous{0, 0};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

CPoint CDC::GetWindowOrg() const {
    POINT origin{0, 0};
    ::GetWindowOrgEx(m_hDC, &origin);
    return CPoint(origin.x, origin.y);
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    // A null source is passed on as a null handle, for raster operations that read no source, such
    // as PATBLT.
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->GetSafeHdc() : nullptr, sx, sy, rop);
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    ::SetBkColor(m_hDC, c);
    // The background colour set above stays changed, even without a rectangle. An inverted
    // rectangle gives a negative width or height, which the fill refuses.
    if (r)
        ::VyFillSolidRect(m_hDC, r->left, r->top, r->right - r->left, r->bottom - r->top, c);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT previous{0, 0};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

CPoint CDC::GetCurrentPosition() const {
    POINT position{0, 0};
    ::GetCurrentPositionEx(m_hDC, &position);
    return CPoint(position.x, position.y);
}

CSize CDC::GetTextExtent(const char* text, int count) const {
    // Left at zero if the measurement fails, so the caller gets an empty size.
    SIZE size{0, 0};
    ::GetTextExtentPoint32A(m_hDC, text, count, &size);
    return CSize(size);
}

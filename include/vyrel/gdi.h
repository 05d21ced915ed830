// Device-context, bitmap, pen, font, string and rectangle classes in the shape hosts know.
// Each object owns the handle it created or attached and frees it on destruction.
// An object is used by one thread at a time.
#pragma once

#include <cstdarg>
#include <string>

#include "vyrel/platform.h"

// Gives the raw structures and handles of the GDI calls a class form whose layout or conversion
// operators let objects be passed straight to those calls. Sizes, points and rectangles derive
// from the plain structures and add arithmetic only. Bitmaps, pens and fonts share one base that
// keeps a single handle, while the device context keeps its own and forwards most drawing to the
// global function of the same name. Drawing follows the usual GDI order: get a context, select
// objects into it, draw, then select the previous objects back before the new ones are freed.
class VYREL_API CSize : public SIZE {
  public:
    CSize() { cx = cy = 0; }
    CSize(int x, int y) { cx = x, cy = y; }
    CSize(SIZE s) { cx = s.cx, cy = s.cy; }
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const CSize& o) const { return !(*this == o); }
};

class VYREL_API CPoint : public POINT {
  public:
    CPoint() { x = y = 0; }
    CPoint(int px, int py) { x = px, y = py; }
};

// Right and bottom lie just outside the area, and corners are stored as given, never swapped.
// CRect(10, 0, 4, 8) therefore has width -6 and counts as empty.
class VYREL_API CRect : public RECT {
  public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    // The cast makes this a plain RECT assignment. Without it, r would first be converted to a
    // CRect by this same constructor, which would recurse without end.
    CRect(const RECT& r) { *static_cast<RECT*>(this) = r; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// A null text pointer is taken as the empty text in construction, assignment, appending and
// comparison.
class VYREL_API CString {
  public:
    CString() = default;
    CString(const char* s) : m_text(s ? s : "") {}
    // Copies exactly length bytes, embedded NULs included, so s must hold that many. ("abc", 2)
    // gives "ab"; a negative length gives an empty text and does not mean "up to the NUL" as it
    // does for DrawText.
    CString(const char* s, int length) : m_text(s ? std::string(s, length > 0 ? length : 0) : "") {}
    CString(const CString&) = default;
    CString& operator=(const CString&) = default;
    CString& operator=(const char* s) {
        m_text = s ? s : "";
        return *this;
    }
    CString& operator+=(const char* s) {
        m_text += s ? s : "";
        return *this;
    }
    bool operator==(const char* s) const { return m_text == (s ? s : ""); }
    // The attribute counts the hidden object pointer as argument 1, hence 2 for the format and 3
    // for the first value.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    // Room for at least minLength characters; ReleaseBuffer ends the text at its NUL.
    char* GetBuffer(int minLength = 0);
    // Writing through the buffer does not change the length held by m_text, which GetLength and
    // the comparison rely on, so call this after writing and before using the text again.
    void ReleaseBuffer(int newLength = -1);
    // The pointer belongs to this object and is good only until the text is changed or destroyed.
    operator const char*() const { return m_text.c_str(); }

  private:
    std::string m_text;
};

class VYREL_API CGdiObject {
  public:
    CGdiObject() = default;
    // A copy duplicates the handle value, not the GDI object behind it. As copying is declared and
    // moving is not, std::move on such an object copies the handle too and leaves the source
    // holding it.
    CGdiObject(const CGdiObject&) = default; // member-wise, as exported; owners never copy
    CGdiObject& operator=(const CGdiObject&) = default;
    virtual ~CGdiObject();

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Returns the number of bytes written, 0 on failure; out must have room for size bytes.
    int GetObject(int size, LPVOID out) const { return ::GetObjectA(m_hObject, size, out); }

    HGDIOBJ m_hObject = nullptr;
};

class VYREL_API CBitmap : public CGdiObject {
  public:
    CBitmap() = default;
    ~CBitmap() override;
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
    static CBitmap* FromHandle(HBITMAP bitmap);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class VYREL_API CPen : public CGdiObject {
  public:
    CPen() = default;
    // The result of CreatePen is dropped here; call CreatePen directly where failure must be
    // noticed.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    ~CPen() override;
    BOOL CreatePen(int style, int width, COLORREF colour);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class VYREL_API CFont : public CGdiObject {
  public:
    CFont() = default;
    ~CFont() override;
    BOOL CreateFontIndirect(const LOGFONTA* font);
    int GetLogFont(LOGFONTA* out) const { return GetObject(sizeof(LOGFONTA), out); }
    static CFont* FromHandle(HFONT font);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class VYREL_API CDC {
  public:
    CDC() = default;
    CDC(const CDC&) = default; // member-wise, as exported; owners never copy
    CDC& operator=(const CDC&) = default;
    virtual ~CDC(); // deletes a DC it created (CreateCompatibleDC), never an attached one

    BOOL CreateCompatibleDC(CDC* reference);
    BOOL DeleteDC();
    BOOL Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // True for a DC standing in for a printer: double buffering draws straight into it.
    BOOL IsPrinting() const { return m_bPrinting ? TRUE : FALSE; }
    static CDC* FromHandle(HDC dc);

    CBitmap* SelectObject(CBitmap* bitmap);
    CPen* SelectObject(CPen* pen);
    CFont* SelectObject(CFont* font);
    // Takes raw handles; pointers to the wrapper classes pick the typed overloads above. Keep the
    // returned handle and select it back before deleting the new object, since an object must not
    // be deleted while selected.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int which) { return ::SelectObject(m_hDC, ::GetStockObject(which)); }

    // The returned number goes to RestoreDC, which brings back the selected objects, colours and
    // clipping of that moment and drops states saved later.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    // Returns the previous colour for restoring. The text colour also matters to blits from a
    // monochrome bitmap to a colour one: 0 bits take it and 1 bits take the background colour.
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    // Can only shrink the clip area, so bracket it with SaveDC and RestoreDC when later drawing
    // needs the wider one.
    int IntersectClipRect(int l, int t, int r, int b) {
        return ::IntersectClipRect(m_hDC, l, t, r, b);
    }
    CPoint SetWindowOrg(int x, int y);
    CPoint GetWindowOrg() const;
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
    // Both leave the fill colour as the DC's background colour, which later mono blits use.
    void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
        ::SetBkColor(m_hDC, c);
        ::VyFillSolidRect(m_hDC, x, y, w, h, c);
    }
    void FillSolidRect(LPCRECT r, COLORREF c);
    CPoint MoveTo(int x, int y);
    // Draws up to but not including (x, y), then makes that the current position, so chained calls
    // join without painting a corner twice.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    CPoint GetCurrentPosition() const;

    int DrawText(const char* text, int count, LPRECT rect, UINT format) {
        return ::DrawTextA(m_hDC, text, count, rect, format);
    }
    // Passes the stored length, so the text is not measured again by searching for its NUL.
    int DrawText(const CString& text, LPRECT rect, UINT format) {
        return ::DrawTextA(m_hDC, text, text.GetLength(), rect, format);
    }
    CSize GetTextExtent(const char* text, int count) const;

    HDC m_hDC = nullptr;
    bool m_bOwned = false; // created here, deleted here
    bool m_bPrinting = false;
};

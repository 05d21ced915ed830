// Display pipeline: memory bitmaps, the screen back buffer, frame surfaces and the display manager.
// A memory bitmap owns its image; a surface owns its bitmap and dirty table, never its backgrounds;
// the display manager owns the window DC, screen buffer, resources and still-registered surfaces.
// A surface belongs to its creating thread until registered; registered surfaces and every flush
// are guarded by the display manager's surface lock (GetSurfaceLock), which any thread may take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "vyrel/commonobject.h"
#include "vyrel/export.h"
#include "vyrel/gdi.h"
#include "vyrel/geometry.h"

class CVyBitmap;

namespace vyrel::display {
struct BitmapView;
class Region;
} // namespace vyrel::display

namespace vyrel {
// Two text arguments of which at least one is read-only (or null): the mixes that the plain
// char* signatures take only with a cast.
template <class A, class B>
concept ReadOnlyTexts =
    std::is_convertible_v<A, const char*> && std::is_convertible_v<B, const char*> &&
    !(std::is_same_v<std::decay_t<A>, char*> && std::is_same_v<std::decay_t<B>, char*>);

// For calls that only read the text: the signatures keep char* but never write through it.
inline char* AsText(const char* text) {
    return const_cast<char*>(text);
}
} // namespace vyrel
class CFrameSurface;
class CMemoryFrameSurface;
class CDisplayManage;

// ---------------------------------------------------------------------------------------------
// A screen-compatible bitmap that knows where it lies on the screen.
class VYREL_API CMemBitmap : public CCommonObject {
  public:
    CMemBitmap(CDC* dc, _WRect* rect);
    CMemBitmap(); // an image without pixels, nowhere on the screen
    ~CMemBitmap() override;

    CVyBitmap* GetBMP();
    void ScreenToClient(int& px, int& py);
    void ScreenToClient(_WRect* rect);
    void SetAlpha(int alpha) { m_nAlpha = alpha; }
    // Pair every call with ReleaseMemDC.
    CDC* CreateMemDC();
    void ReleaseMemDC(CDC* dc);
    void FlipBmp(int amount);
    // A copy of the area {x, y, w, h} (bitmap coordinates) of the image; the caller owns it.
    CVyBitmap* CloneBmp(int x, int y, int w, int h);

    CVyBitmap* m_pBitmap = nullptr;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t m_nAlpha = 255;
    CMemBitmap* next = nullptr; // background-list links
    CMemBitmap* prev = nullptr;
    CDC* m_pRefDC = nullptr;
    bool m_bMerged = false;
    // Set while the bitmap owns no pixels and stands for the area {x, y, w, h} of the back
    // buffer, which a paint then draws into directly.
    vyrel::display::BitmapView* m_pView = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The back buffer of the window's size and the list of its areas the window must receive. On a
// window surface of the same size the back buffer is the window's own memory, and flushing only
// tells the window which areas changed; otherwise the areas are copied.
class VYREL_API CScreenBuffer : public CCommonObject {
  public:
    CScreenBuffer(CDC* screenDC, int width, int height);
    ~CScreenBuffer() override;

    virtual void AddDirtyRect(_WRect* rect);

    CFont* GetFont() { return m_pFont; }
    void SetFont(CFont* font) { m_pFont = font; }
    CDC* GetScreenCDC() { return m_pScreenDC; }
    // Pair every call with ReleaseBufferDC.
    CDC* CreateBufferDC();
    void ReleaseBufferDC(CDC* dc);
    void FlushToScreen();

    CMemBitmap* GetBackBuffer() { return m_pBackBuffer; }
    CDirtyTable* GetDirtyTable() { return m_pDirtyTable; }

    int32_t m_nWidth = 0, m_nHeight = 0;
    CFont* m_pFont = nullptr;
    CDC* m_pScreenDC = nullptr;
    CMemBitmap* m_pBackBuffer = nullptr;
    CDirtyTable* m_pDirtyTable = nullptr;
    bool m_bSharesWindow = false;
    // While the back buffer has stopped being the window's memory so that the window could show
    // something else (EraseScreen): the pixels that differ. It shares again once all of them have
    // been flushed anew.
    vyrel::display::Region* m_pUnshown = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Whoever can be asked to redraw a screen area: widgets and the display manager.
class VYREL_API CWidgetDisplayInterface {
  public:
    virtual void InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) = 0;

  protected:
    ~CWidgetDisplayInterface() = default; // never deleted through the interface
};

// ---------------------------------------------------------------------------------------------
// The canvas of one paint: a surface bitmap at a screen place and the areas to compose from it.
class VYREL_API CFrameSurface : public CCommonObject {
  public:
    CFrameSurface(CScreenBuffer* sb, _WRect* rect);
    ~CFrameSurface() override;

    virtual void RemoveBackGroundDirtyRect();
    virtual void AddDirtyRect(_WRect* rect, int alpha, CMemBitmap* bitmap, bool toHead,
                              bool plusOffset, bool background);
    virtual void DrawSelfMaskBmp(CDC* dc, CVyBitmap* image, int sx, int sy, int w, int h, int dx,
                                 int dy, int, int);
    virtual void SetViewPort(_WRect* rect);
    virtual bool GetViewPort(_WRect* rect);
    virtual void RemoveRect(CMemBitmap* bmp);
    virtual void BeginPaint() {}
    virtual CMemBitmap* GetSurfaceBitmap() { return m_pSurfaceBitmap; }
    virtual CMemBitmap* SetSurfaceBitmap(CMemBitmap* bmp);
    virtual CDC* GetScreenCDC();
    virtual void EndPaint();
    virtual bool IsPaintFinished() { return m_bPaintFinished; }
    virtual void SetRect(_WRect* rect);
    virtual void Stretch(float sx, float sy);
    virtual void Rotate(float a, float b);
    virtual void GetRect(_WRect* rect);
    virtual void DrawImage(void* resource, _WRect* tile, _WRect* visible, bool bmpMask,
                           bool selfMask, bool flag, int sx, int sy, int sw, int sh);
    virtual void DrawImage(void* resource, _WRect* rect, bool flag, char* layout);
    // Markup text (DrawHTML's rules) in rect, screen coordinates. With DT_CALCRECT nothing is
    // drawn: rect's width and height become the text's, its corner stays.
    virtual void DrawTextA(const char* text, int length, _WRect* rect, unsigned int format);
    virtual CMemBitmap* GetMemBitmap(_WRect* rect);
    virtual CMemBitmap* GetSurfaceMemBitmap() { return m_pSurfaceBitmap; }
    virtual void BitBlt(CMemBitmap* bmp, _WRect* rect);
    virtual void DrawBmp(CVyBitmap* image, _WRect* rect);
    virtual void SetAlpha(int alpha) { m_nAlpha = alpha; }
    virtual int GetAlpha() { return m_nAlpha; }
    virtual void GetClipRect(_WRect* rect);
    virtual void SetClipRect(_WRect* rect);
    virtual int MoveTo(int px, int py);
    virtual int LineTo(int px, int py, int colour);
    virtual int FillRect(_WRect* rect, int colour);
    virtual int DrawRectangle(_WRect* rect, int colour);
    virtual int DrawLine(int x0, int y0, int x1, int y1);
    virtual bool IsMemorySurface() { return m_bMemorySurface; }
    virtual void GetBitBltOffset(int& ox, int& oy);
    virtual void SetBitBltOffset(int ox, int oy);
    virtual bool IsUpdated() { return m_bUpdated; }
    virtual void SetUpdated(bool updated) { m_bUpdated = updated; }
    virtual void SetPainFinish(bool finished);
    virtual bool IsRemove() { return m_bRemove; }
    virtual bool IsDestroy() { return m_bDestroy; }
    virtual void SetRemoveFlag(bool remove) { m_bRemove = remove; }
    virtual void SetDestroyFlag(bool destroy) { m_bDestroy = destroy; }
    virtual void DrawNormalBmp(CDC* dc, int, int, int w, int h, int, int, int, int);
    virtual void ReCalSurfaceByExcludeRect(_WRect* excl);

    void SetWidget(void* widget) { m_pWidget = widget; }
    void* GetWidget() { return m_pWidget; }

    void Aggregate();
    void MergeDirtyRect();
    void Save();
    void Restore();

    // The caller owns the returned bitmap.
    CMemBitmap* AddBackGround(_WRect* rect, CMemBitmap* bmp);
    CMemBitmap* GetBestFitBackGround(_WRect* rect);
    void MergeBackGroundBmp();

    void DrawTransparentBmp(CMemBitmap* bmp, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                            int sh, int alpha);

    void Zoom(unsigned int mode, float factor);
    CMemBitmap* FilpSurface(float amount);
    void Move(unsigned int px, unsigned int py);
    // The caller owns the returned bitmap.
    CMemBitmap* CopySurface(_WRect* rect);

    // Anti-aliased shapes, in screen coordinates as the other primitives take them. Pixel (x, y)
    // is the square from (x, y) to (x + 1, y + 1); a pixel an edge passes through takes the
    // colour in the share of its area the shape covers. alpha (0 to 255) makes the whole shape
    // translucent. Like fills, they draw inside the clip rectangle and report what they cover
    // there. Radii run top-left, top-right, bottom-right, bottom-left; radii too large for the
    // rectangle all shrink by one factor until they fit.
    int FillRoundRect(_WRect* rect, const int radii[4], int colour, int alpha = 255);
    int FillRoundRect(_WRect* rect, int radius, int colour, int alpha = 255);
    // The outline `width` pixels wide, inside rect.
    int DrawRoundRect(_WRect* rect, const int radii[4], int width, int colour, int alpha = 255);
    int DrawRoundRect(_WRect* rect, int radius, int width, int colour, int alpha = 255);
    // The disc, or the ring `width` wide inside its edge, of the given radius about the point
    // (cx, cy): the corner four pixels share, so the circle fills the square of side 2 x radius.
    int FillCircle(int cx, int cy, int radius, int colour, int alpha = 255);
    int DrawCircle(int cx, int cy, int radius, int width, int colour, int alpha = 255);
    // A stroke `width` wide centred on the segment, cut square at both ends. Points are exact:
    // (x + 0.5, y + 0.5) is the centre of pixel (x, y), so a horizontal stroke 1 wide along
    // y + 0.5 covers row y whole.
    int DrawSmoothLine(float x0, float y0, float x1, float y1, float width, int colour,
                       int alpha = 255);
    // A soft shadow under the rounded rectangle rect (radius on every corner) moved by
    // (dx, dy): the shape blurred by a Gaussian of deviation blur / 2, in colour at opacity
    // (0 to 255) where it is whole. It reaches 1.5 x blur pixels (rounded up) beyond the moved
    // rectangle and no further. Radii and blurs above 128 are drawn as 128.
    int DrawShadow(_WRect* rect, int radius, int blur, int dx, int dy, int colour, int opacity);

    // The colour DrawTextA starts its text in (0x00BBGGRR; black unless set), and the font it
    // starts from instead of the screen buffer's (null: the screen buffer's; not owned: keep it
    // alive while it is set).
    void SetTextColour(int colour) { m_nTextColour = colour; }
    int GetTextColour() { return m_nTextColour; }
    void SetTextFont(CFont* font) { m_pTextFont = font; }
    CFont* GetTextFont() { return m_pTextFont; }

    CDirtyTable* GetDirtyTable() { return m_pDirtyTable; }
    CScreenBuffer* GetScreenBuffer() { return m_pScreenBuffer; }
    uint32_t GetOwnerThread() { return m_nOwnerThread; }
    void SetOwnerThread(uint32_t thread) { m_nOwnerThread = thread; }
    CMemBitmap* GetFirstBackGround() { return m_pFirstBackGround; }
    int GetBackGroundCount() { return m_nBackGroundCount; }

    _WRect m_rcViewPort{0, 0, 0, 0};
    bool m_bViewPortSet = false;
    CScreenBuffer* m_pScreenBuffer = nullptr;
    CDirtyTable* m_pDirtyTable = nullptr;
    CMemBitmap* m_pSurfaceBitmap = nullptr;
    CFrameSurface* next = nullptr; // display-manager list links
    CFrameSurface* prev = nullptr;
    uint32_t m_nOwnerThread = 0;
    bool m_bPaintFinished = false;
    _WRect m_rcClip{0, 0, 0, 0};
    int32_t m_nPenX = 0, m_nPenY = 0;
    int32_t m_nAlpha = 255;
    bool m_bMemorySurface = false;
    int32_t m_nBitBltOffsetX = 0, m_nBitBltOffsetY = 0;
    bool m_bUpdated = false;
    bool m_bDestroy = false;
    bool m_bRemove = false;
    CMemBitmap* m_pFirstBackGround = nullptr;
    CMemBitmap* m_pLastBackGround = nullptr;
    int32_t m_nBackGroundCount = 0;
    void* m_pWidget = nullptr;
    int32_t m_nTextColour = 0;
    CFont* m_pTextFont = nullptr;

  private:
    // Bounded by the clip rectangle, as text, fills and lines report.
    void AddClippedContent(_WRect* rect);
};

// The off-screen picture of an animated widget; it survives flushes until flagged.
class VYREL_API CMemoryFrameSurface : public CFrameSurface {
  public:
    CMemoryFrameSurface(CScreenBuffer* sb, _WRect* rect);
    ~CMemoryFrameSurface() override;

    void BeginPaint() override {}
    void EndPaint() override;
    void SetPainFinish(bool finished) override;
};

// ---------------------------------------------------------------------------------------------
// A named image with up to two masks cut from it.
class VYREL_API CWidgetResource : public CCommonObject {
  public:
    CWidgetResource(char* name, void* image);
    ~CWidgetResource() override;

    int isMe(char* name);

    char m_szName[256];
    CBitmap* m_pImage = nullptr;
    CBitmap* m_pMask1 = nullptr;
    CBitmap* m_pMask2 = nullptr;
    int32_t m_nWidth = 0, m_nHeight = 0;
    // Where the masks were cut from the image (width 0: no mask). A request for the same name
    // whose mask specification cuts other masks gets a resource of its own.
    _WRect m_rcMask1{0, 0, 0, 0}, m_rcMask2{0, 0, 0, 0};
    CWidgetResource* next = nullptr;
    CWidgetResource* prev = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The one object through which the library reaches the host's window.
class VYREL_API CDisplayManage : public CWidgetDisplayInterface, public CCommonObject {
  public:
    CDisplayManage(HWND hwnd, int width, int height);
    CDisplayManage();
    ~CDisplayManage() override;

    void InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) override;
    virtual CFrameSurface* BeginPaint(_WRect* rect);
    virtual void EndPaint(CFrameSurface* s);
    virtual CMemoryFrameSurface* BeginMemoryPaint(_WRect* rect);
    virtual void EndMemoryPaint(CMemoryFrameSurface* s);
    virtual CFrameSurface* GetCurFrameSurface();

    void RegisterRootContainer(CWidgetDisplayInterface* root);
    void SetBackGroundColor(int colour) { m_crBackGround = static_cast<COLORREF>(colour); }
    void EraseScreen(_WRect* rect);
    void GetClipRect(_WRect* rect);
    void SetClipRect(_WRect* rect);

    CFrameSurface* CreateNewOfflineSurface(_WRect* rect);
    CMemoryFrameSurface* CreateNewMemorySurface(_WRect* rect);
    CFrameSurface* GetCurrentThreadFrameSurface(bool existingOnly, _WRect* rect);
    CFrameSurface* CreateFrameSurface(_WRect* rect);
    int IsFrameSurfaceAlreadyIn(CFrameSurface* s);
    CFrameSurface* AddFrameSurface(CFrameSurface* s);
    int RemoveFrameSurface(CFrameSurface* s);
    int FlushSurface();

    CWidgetResource* GetResource(char* name);
    CWidgetResource* AddResource(char* name, void* image, void* mask1, void* mask2);
    void* LoadImageA(char* name, char* spec);
    // The name and the mask specification are only read, so read-only texts serve as well.
    CWidgetResource* GetResource(const char* name) { return GetResource(const_cast<char*>(name)); }
    CWidgetResource* GetResource(std::nullptr_t) {
        return GetResource(static_cast<char*>(nullptr));
    }
    template <class Name, class Spec>
    requires vyrel::ReadOnlyTexts<Name, Spec>
    void* LoadImageA(Name name, Spec spec) {
        return LoadImageA(vyrel::AsText(name), vyrel::AsText(spec));
    }

    // Recursive; held by every flush. Animation code holds it around each surface update.
    std::recursive_mutex& GetSurfaceLock() { return *m_pLock; }
    CScreenBuffer* GetScreenBuffer() { return m_pScreenBuffer; }
    CDC* GetWindowDC() { return m_pWindowDC; }
    CFont* GetDefaultFont() { return &m_Font; }
    int GetSurfaceCount() { return m_nSurfaceCount; }
    CFrameSurface* GetFirstSurface() { return m_pFirstSurface; }
    int GetResourceCount() { return m_nResourceCount; }

    CWidgetDisplayInterface* m_pRootContainer = nullptr;
    CDC* m_pWindowDC = nullptr;
    CWidgetResource* m_pFirstResource = nullptr;
    CWidgetResource* m_pLastResource = nullptr;
    int32_t m_nResourceCount = 0;
    CFont m_Font;
    CFrameSurface* m_pFirstSurface = nullptr;
    CFrameSurface* m_pLastSurface = nullptr;
    int32_t m_nSurfaceCount = 0;
    std::recursive_mutex* m_pLock = nullptr;
    COLORREF m_crBackGround = 0xFFFFFF;
    CScreenBuffer* m_pScreenBuffer = nullptr;

  private:
    void UnlinkSurface(CFrameSurface* s);
    void ComposeSurface(CFrameSurface* s, CDC* bufferDC);
};

// The display manager created last, or null.
extern VYREL_API CDisplayManage* g_pDisplayManage;

// Both do nothing while no display manager exists.
VYREL_API void FlushDisplay();
VYREL_API void AddFrameSurfaceToDisplay(CFrameSurface* s);

// Frame scopes for hosts: between VyBeginFrame and VyEndFrame (on the same thread), the repaints
// that thread asks of display are collected and painted at VyEndFrame, in the order asked (an
// area a later one covers is painted once), giving the pixels painting each at once would give;
// the window's presenter then hears of each changed pixel once. A flush inside the
// scope paints what was collected first. Repaints of other threads stay immediate, as do all
// repaints outside a scope. A scope left open is reported and closed by the next VyBeginFrame.
extern "C" {
VYREL_API void VyBeginFrame(CDisplayManage* display);
VYREL_API void VyEndFrame(CDisplayManage* display);
// The window changed size: display draws from now on into window, a window surface of width x
// height (usually a new one; the old one may be destroyed once this returns), with a back buffer
// of that size. Widgets, resources and running animations stay. Nothing is painted: the host
// then sets the root's rectangle and repaints the whole window. 1 on success; on failure the
// display manager keeps its window.
VYREL_API int VyResizeDisplay(CDisplayManage* display, HWND window, int width, int height);
}

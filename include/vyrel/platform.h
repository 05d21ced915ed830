// Platform stand-in types: the window-system names the interface is written in, on Linux.
// Handles name objects owned by the platform layer; whoever creates one deletes it.
// Bitmaps and DCs are used by one thread at a time; window surfaces may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyrel/export.h"

// Scalar types, sized as the interface expects on every build.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint32_t COLORREF;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handles. HGDIOBJ is untyped so that every GDI handle converts to it.
typedef void* HGDIOBJ;
typedef void* HANDLE;
typedef struct VyWindow__* HWND;
typedef struct VyDC__* HDC;
typedef struct VyBitmap__* HBITMAP;
typedef struct VyPen__* HPEN;
typedef struct VyFont__* HFONT;
typedef struct VyBrush__* HBRUSH;
typedef struct VyModule__* HINSTANCE;
typedef HINSTANCE HMODULE;

struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
    LONG x, y;
};
typedef POINT* LPPOINT;

struct SIZE {
    LONG cx, cy;
};
typedef SIZE* LPSIZE;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes on disk");

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define LF_FACESIZE 32
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA LOGFONT;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
static_assert(sizeof(TIMECAPS) == 8, "TIMECAPS is two 32-bit words");

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// Colours are 0x00BBGGRR.
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

// Raster operations.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

#define PS_SOLID 0

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0

#define IMAGE_BITMAP 0
#define LR_LOADFROMFILE 0x00000010u
#define LR_CREATEDIBSECTION 0x00002000u

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Device capabilities.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// DrawTextA formats.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_TABSTOP 0x00000080u
#define DT_NOCLIP 0x00000100u
#define DT_EXTERNALLEADING 0x00000200u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_WORD_ELLIPSIS 0x00040000u

// Font weights and character sets.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0

// Timer service.
#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
typedef unsigned long DWORD_PTR; // wide enough for an address, as the timer's user value must be
typedef void (*LPTIMECALLBACK)(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                               DWORD_PTR reserved2);

// Resource names: small integers travel inside the pointer.
#define MAKEINTRESOURCEA(i) ((LPSTR)((uintptr_t)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

// Asynchronous-select events.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

// An asyncSelect notification carries the socket in wparam and (error << 16 | event) in lparam.
#define WSAMAKESELECTREPLY(event, error)                                                           \
    ((LPARAM)(((DWORD)(event)&0xFFFFu) | ((DWORD)(error) << 16)))
#define WSAGETSELECTEVENT(lparam) ((WORD)((DWORD)(lparam)&0xFFFFu))
#define WSAGETSELECTERROR(lparam) ((WORD)(((DWORD)(lparam) >> 16) & 0xFFFFu))

extern "C" {

// --- Window surfaces (the window a host owns) ---------------------------------------------
typedef void (*VyPresentProc)(void* context, HWND window, const RECT* area);
typedef void (*VyMessageProc)(void* context, HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam);

VYREL_API HWND VyCreateWindowSurface(int width, int height);
VYREL_API void VyDestroyWindowSurface(HWND window);
// Top-down BGRX, stride = width. Valid until the surface is destroyed. Returned between two
// flushes, but a flush on another thread may change the pixels while they are read: a host
// whose timer paints reads inside VyLockWindowPixels ... VyUnlockWindowPixels.
VYREL_API const uint32_t* VyWindowPixels(HWND window, int* width, int* height);
// The pixels, stable until VyUnlockWindowPixels on the same thread: no flush or drawing call
// writes them meanwhile, so a host never uploads a half-composed frame. A repaint drawing
// straight into the window on another thread is waited for, but only for a fifth of a second,
// since its widgets' drawing code may be waiting for the caller. The lock is innermost:
// while holding it, do not paint, flush, set a presenter or wait for a thread that does; keep it
// for a copy, not for an upload that may block. Locks nest; unlock before destroying.
VYREL_API const uint32_t* VyLockWindowPixels(HWND window, int* width, int* height);
VYREL_API void VyUnlockWindowPixels(HWND window);
// The presenter is told of each changed area on the thread that drew it, often with the display
// manager's lock held and never with the pixel lock held: it may lock the pixels, read them or
// take damage, but must not wait for another thread that paints (record the area and wake the
// thread that uploads). Both setters return (as VyDestroyWindowSurface does) only once no other
// thread is still inside the previous callback, so its context may be freed right after; a
// callback must therefore not wait for a thread that replaces it.
VYREL_API void VySetPresenter(HWND window, VyPresentProc present, void* context);
VYREL_API void VySetMessageHandler(HWND window, VyMessageProc handler, void* context);
// Bounding box of everything drawn to the window since the last call; returns 0 when nothing was.
VYREL_API BOOL VyTakeWindowDamage(HWND window, RECT* area);
// Delivers a message to the window's handler on the calling thread; 0 when there is no handler.
VYREL_API BOOL VyPostWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
VYREL_API BOOL IsWindow(HWND window);
// Saves the pixels as they are between two flushes.
VYREL_API int VySavePNG(HWND window, const char* path);
VYREL_API int VySaveBitmapPNG(HBITMAP bitmap, const char* path);

// --- Module resources ---------------------------------------------------------------------
// name and type may be MAKEINTRESOURCEA(id). The data is copied.
VYREL_API int VyRegisterResource(HINSTANCE module, const char* name, const char* type,
                                 const void* data, size_t size);
// Returns the registered bytes or null. The pointer stays valid until the resource is registered
// again, and on the calling thread at least until that thread's next VyFindResource: copy what
// is to be kept. A replaced block is freed once neither holds it.
VYREL_API const void* VyFindResource(HINSTANCE module, const char* name, const char* type,
                                     size_t* size);
// The module (executable or shared library) holding an address. The main program is null,
// which is also how the resource calls name it; vyrel_add_resources registers under this.
VYREL_API HINSTANCE VyModuleHandle(const void* address);

// --- Picture decoding limits ----------------------------------------------------------------
// Pictures larger than maxPixels in all or maxSide on either side are refused before their
// pixels are allocated. By default a picture may have 2^28 pixels and each side may be as long
// as its format allows. A value of 0 or less keeps the default; larger values are cut to it.
// VYREL_IMAGE_LIMITS="PIXELS" or "PIXELS,SIDE" in the environment sets the same before the
// first picture is decoded. Any thread may call it.
VYREL_API void VySetImageLimits(long long maxPixels, int maxSide);

// Threads a frame may use for its large fills, copies and blends (a million pixels or more),
// the painting or flushing thread included, at most 8: 0 or less restores the default, 1, which
// keeps all the work on that thread (on 2 cores more threads sped frames up little and unevenly,
// for more CPU time).
// Widget code always runs on the painting thread; only the rows of one large call are shared
// out. Workers sleep between large calls, and each call wakes the ones it uses. Any thread may
// call these.
VYREL_API void VySetComposeThreads(int count);
VYREL_API int VyGetComposeThreads(void);

// --- Device contexts and GDI objects ------------------------------------------------------
VYREL_API HDC GetDC(HWND window); // null window: the screen DC
VYREL_API int ReleaseDC(HWND window, HDC dc);
VYREL_API HDC GetWindowDC(HWND window);
VYREL_API HDC CreateCompatibleDC(HDC reference);
VYREL_API BOOL DeleteDC(HDC dc);
VYREL_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
VYREL_API BOOL DeleteObject(HGDIOBJ object);
VYREL_API HGDIOBJ GetStockObject(int which);
VYREL_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
VYREL_API DWORD GetObjectType(HGDIOBJ object);
VYREL_API int GetObjectA(HGDIOBJ object, int size, LPVOID out);
VYREL_API int SaveDC(HDC dc);
VYREL_API BOOL RestoreDC(HDC dc, int saved);
VYREL_API COLORREF SetTextColor(HDC dc, COLORREF colour);
VYREL_API COLORREF GetTextColor(HDC dc);
VYREL_API COLORREF SetBkColor(HDC dc, COLORREF colour);
VYREL_API COLORREF GetBkColor(HDC dc);
VYREL_API int SetBkMode(HDC dc, int mode);
VYREL_API int GetBkMode(HDC dc);
VYREL_API COLORREF GetPixel(HDC dc, int x, int y);
VYREL_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
VYREL_API int GetClipBox(HDC dc, LPRECT rect);
VYREL_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
VYREL_API int SelectClipRect(HDC dc, const RECT* rect); // null: no clip beyond the bitmap
VYREL_API BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
VYREL_API BOOL GetWindowOrgEx(HDC dc, LPPOINT origin);
VYREL_API int GetDeviceCaps(HDC dc, int index);

VYREL_API HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);
VYREL_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                               const void* bits);
VYREL_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                   HANDLE section, DWORD offset);
VYREL_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                        BITMAPINFO* info, UINT usage);
VYREL_API int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                        const BITMAPINFO* info, UINT usage);
VYREL_API HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height,
                            UINT flags);

VYREL_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                      DWORD rop);
VYREL_API BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                          int srcWidth, int srcHeight, BLENDFUNCTION blend);
VYREL_API BOOL VyFillSolidRect(HDC dc, int x, int y, int width, int height, COLORREF colour);
VYREL_API HPEN CreatePen(int style, int width, COLORREF colour);
VYREL_API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
VYREL_API BOOL LineTo(HDC dc, int x, int y);
VYREL_API BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);

// --- Fonts and text -----------------------------------------------------------------------
VYREL_API HFONT CreateFontIndirectA(const LOGFONTA* font);
VYREL_API int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
VYREL_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);

} // extern "C"

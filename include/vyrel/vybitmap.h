// Imaging: the image object CVyBitmap (loading, 32-bit pixel view, masks, pixel effects) and
// the 32-bit pixel processor base. An image owns its bitmap and its saved copy, never its
// background. No locks: one thread at a time uses an image; processors keep no shared state.
#pragma once

#include <cstdio>
#include <cstring>

#include "vyrel/gdi.h"

struct IPicture;

// One pixel of the 32-bit view: bytes blue, green, red, reserved in memory order.
class VYREL_API RGBX {
  public:
    RGBX() : blue(0), green(0), red(0), reserved(0) {}
    RGBX(BYTE r, BYTE g, BYTE b) : blue(b), green(g), red(r), reserved(0) {}
    RGBX(COLORREF colour)
        : blue(GetBValue(colour)), green(GetGValue(colour)), red(GetRValue(colour)), reserved(0) {}

    BYTE blue;
    BYTE green;
    BYTE red;
    BYTE reserved;
};
static_assert(sizeof(RGBX) == 4, "an RGBX is one 32-bit word of the pixel view");

class VYREL_API CVyBitmap : public CBitmap {
  public:
    CVyBitmap(DWORD defaultColour = 0xFFFFFF);
    // A copy holds its own pixels and saved copy: sharing them would free them twice.
    CVyBitmap(const CVyBitmap& other);
    CVyBitmap& operator=(const CVyBitmap& other);
    ~CVyBitmap() override;

    // Loading fills an empty image only; nonzero when a bitmap was attached. A colour of -1
    // stands for the default colour given to the constructor.
    int LoadImageA(const char* path, DWORD colour);
    int LoadImageA(UINT id, const char* type, HINSTANCE module, DWORD colour);

    void SetBackGround(CVyBitmap* background, int x, int y);
    CVyBitmap* GetBackGround(int& x, int& y);

    void Save();
    void Restore();

    int CopyImage(HBITMAP bitmap);
    int CopyImage(CBitmap* bitmap);

    // The caller owns and deletes the returned monochrome mask.
    HBITMAP CreateBitmapMask(DWORD colour, int x, int y, int width, int height);

    // Kept for the interface; they return 1 and leave the image as it is.
    int ShearImage(int, int, int) { return 1; }
    int GrayImage() { return 1; }
    int BlurImage(int) { return 1; }
    int SharpenImage(int) { return 1; }
    int ResizeImage(double) { return 1; }
    int FlipImage(int, int) { return 1; }
    int NegateImage() { return 1; }
    int ReplaceColor(DWORD, DWORD) { return 1; }
    int RotateImage(int, int) { return 1; }

    // Pixel effects: each replaces the held bitmap by a new one.
    int Stretch(double sx, double sy);
    int ZoomIn(float factor);
    int ZoomOut(float factor);
    int GetRotateYDestSize(int& x1, int& y1, int& x2, int& y2, double angle, double distance);
    int Rotate_y(double angle, double distance, int alpha);
    void TractrixX(float a, float b);
    int AlphaBlend(double alpha);
    int DaoYin(CVyBitmap* target, bool flag);

    // The caller owns the returned bitmap.
    static HBITMAP LoadImageFile(const char* path, DWORD colour);
    static HBITMAP LoadImageResource(UINT id, const char* type, HINSTANCE module, DWORD colour);
    static int GetResource(const char* name, const char* type, HINSTANCE module, void* buffer,
                           int& length);
    // The caller releases the returned picture.
    static IPicture* LoadFromBuffer(unsigned char* data, int length);

  protected:
    static HBITMAP ExtractBitmap(IPicture* picture, DWORD colour);
    static int GetFileType(const char* path);

    int PrepareBitmapInfo32(BITMAPINFO& info, HBITMAP bitmap);
    // A new[] array of the held bitmap's pixels, top-down; the caller delete[]s it.
    RGBX* GetDIBits32();
    static int Fill(RGBX* pixels, CSize size, DWORD colour);

  private:
    void CopyFrom(const CVyBitmap& other);

  protected:
    CVyBitmap* m_pSavedBitmap = nullptr;
    CVyBitmap* m_pBackGround = nullptr;
    int m_nBackGroundX = 0;
    int m_nBackGroundY = 0;
    DWORD m_dwDefaultColor;
};

// Turns one 32-bit pixel array into another; the base class is the identity.
class VYREL_API C32BitImageProcessor {
  public:
    C32BitImageProcessor(int weighted = 0) : m_bWeighted(weighted) {}
    C32BitImageProcessor(const C32BitImageProcessor&) = default;
    C32BitImageProcessor& operator=(const C32BitImageProcessor&) = default;
    virtual ~C32BitImageProcessor() {}

    virtual CSize CalcDestSize(CSize source) { return source; }

    virtual int ProcessPixels(RGBX* source, CSize sourceSize, RGBX* dest, CSize destSize) {
        // Never copy more than either array holds, whatever sizes the caller mixed up.
        const long long want = pixel_count(destSize);
        const long long have = pixel_count(sourceSize);
        const long long count = want < have ? want : have;
        if (count > 0) {
            if (!source || !dest)
                return 0;
            std::memcpy(dest, source, static_cast<size_t>(count) * sizeof(RGBX));
        }
        return 1;
    }

    // Mean of the horizontal and the vertical interpolation at (x, y); the diagonal
    // neighbour takes no part.
    RGBX CalcWeightedColor(RGBX* pixels, CSize size, double x, double y) {
#ifndef NDEBUG
        if (!m_bWeighted)
            std::fprintf(stderr, "include/vybitmap(%d): assertion failed: m_bWeighted\n", __LINE__);
#endif
        const int width = size.cx, height = size.cy;
        if (!pixels || width <= 0 || height <= 0)
            return RGBX();
        if (!(x >= 0) || !(y >= 0) || x >= width || y >= height) {
            // Outside the array: the nearest pixel, whole.
            RGBX whole = pixels[clamp_index(y, height) * width + clamp_index(x, width)];
            return whole;
        }
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const RGBX& p = pixels[iy * width + ix];
        const RGBX& r = pixels[iy * width + (ix + 1 < width ? ix + 1 : width - 1)];
        const RGBX& d = pixels[(iy + 1 < height ? iy + 1 : height - 1) * width + ix];
        auto mix = [fx, fy](BYTE pv, BYTE rv, BYTE dv) {
            return static_cast<BYTE>(
                static_cast<int>((pv * (1 - fx) + rv * fx + pv * (1 - fy) + dv * fy) / 2));
        };
        return RGBX(mix(p.red, r.red, d.red), mix(p.green, r.green, d.green),
                    mix(p.blue, r.blue, d.blue));
    }

  protected:
    int m_bWeighted;

  private:
    static long long pixel_count(CSize size) {
        return size.cx > 0 && size.cy > 0 ? static_cast<long long>(size.cx) * size.cy : 0;
    }
    // Column or row of the whole pixel taken for a position outside the array.
    static int clamp_index(double v, int n) {
        if (!(v >= 1))
            return 0;
        if (v >= n)
            return n - 1;
        return static_cast<int>(v);
    }
};

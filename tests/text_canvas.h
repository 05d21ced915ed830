// A white 32-bit canvas with its own memory DC, for text tests: ink boxes and pixel reads.
// The canvas owns its DC and bitmap. One thread per canvas.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_internal.h"
#include "vyrel/platform.h"

class TextCanvas {
  public:
    TextCanvas(int width, int height) : width_(width), height_(height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        previous_ = SelectObject(dc, bitmap);
        Clear();
    }
    ~TextCanvas() {
        SelectObject(dc, previous_);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    void Clear(uint32_t pixel = kWhite) {
        auto* b = vyrel::gdi::to_bitmap(bitmap);
        for (int i = 0; i < width_ * height_; ++i)
            b->pixels32()[i] = pixel;
    }
    uint32_t Pixel(int x, int y) const {
        return vyrel::gdi::to_bitmap(bitmap)->pixels32()[y * width_ + x];
    }
    // Bounding box of pixels differing from the background within an area (whole canvas by
    // default); empty (all zero) when there is none.
    RECT Ink(RECT area = {0, 0, 0, 0}, uint32_t background = kWhite) const {
        if (area.right <= area.left)
            area = RECT{0, 0, width_, height_};
        RECT box{0, 0, 0, 0};
        bool any = false;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (Pixel(x, y) != background) {
                    if (!any)
                        box = RECT{x, y, x + 1, y + 1};
                    any = true;
                    box.left = box.left < x ? box.left : x;
                    box.top = box.top < y ? box.top : y;
                    box.right = box.right > x + 1 ? box.right : x + 1;
                    box.bottom = box.bottom > y + 1 ? box.bottom : y + 1;
                }
        return box;
    }
    bool Same(const TextCanvas& other) const {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (Pixel(x, y) != other.Pixel(x, y))
                    return false;
        return true;
    }
    int width() const { return width_; }
    int height() const { return height_; }

    static constexpr uint32_t kWhite = 0x00FFFFFF;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;

  private:
    int width_, height_;
    HGDIOBJ previous_ = nullptr;
};

// A LOGFONT with the fields the library uses.
inline LOGFONTA MakeLogFont(const char* face, int height, int weight = FW_NORMAL,
                            bool italic = false, bool underline = false) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

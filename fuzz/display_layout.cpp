// Fuzzes the two number-list formats of the display pipeline: the tiling layout of
// CFrameSurface::DrawImage and the mask specification of CDisplayManage::LoadImageA.
// First byte: 0 selects the mask specification, anything else the layout; the next four bytes
// place the drawing rectangle; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"
#include "image_limits.h"

namespace {

struct World {
    HWND window = VyCreateWindowSurface(64, 64);
    CDisplayManage* manager = new CDisplayManage(window, 64, 64);
    CWidgetResource* resource = nullptr;
    std::string picture;

    World() {
        // A 16 x 8 24-bit picture with two masks cut from it.
        picture = "/tmp/vyrel_fuzz_layout_" + std::to_string(::getpid()) + ".bmp";
        const int w = 16, h = 8, stride = 48;
        unsigned char file[54 + stride * h] = {'B', 'M'};
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put32(2, sizeof file);
        put32(10, 54);
        put32(14, 40);
        put32(18, w);
        put32(22, h);
        file[26] = 1;
        file[28] = 24;
        for (int i = 54; i < int(sizeof file); ++i)
            file[i] = static_cast<unsigned char>(i * 37);
        if (FILE* f = std::fopen(picture.c_str(), "wb")) {
            std::fwrite(file, 1, sizeof file, f);
            std::fclose(f);
        }
        char spec[] = "BMP_MASK:2,0,0,8,8,8,0,8,8,";
        resource = static_cast<CWidgetResource*>(
            manager->LoadImageA(const_cast<char*>(picture.c_str()), spec));
    }
    // The picture is read again by every mask input, so it goes only with the process.
    ~World() { std::remove(picture.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 5)
        return 0;
    const bool mask = data[0] == 0;
    const _WRect rect{int8_t(data[1]), int8_t(data[2]), data[3] % 80, data[4] % 80};
    std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
    if (mask) {
        // A fresh manager each time: a known name would ignore its mask text.
        HWND window = VyCreateWindowSurface(8, 8);
        auto* manager = new CDisplayManage(window, 8, 8);
        manager->LoadImageA(const_cast<char*>(world.picture.c_str()), text.data());
        delete manager;
        VyDestroyWindowSurface(window);
        return 0;
    }
    _WRect area{0, 0, 64, 64};
    CFrameSurface* s = world.manager->BeginPaint(&area);
    s->SetClipRect(&area);
    s->SetViewPort(&area);
    _WRect r = rect;
    s->DrawImage(world.resource, &r, false, text.data());
    world.manager->EndPaint(s);
    return 0;
}

// Feeds arbitrary bytes through content sniffing into a picture and renders it, so the
// decoders, the picture object and its scaled drawing are all exercised.
#include <cstdlib>

#include "platform/codec/picture.h"
#include "platform/gdi/gdi_internal.h"
#include "image_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IPicture* picture = vyrel::codec::OleLoadPicture(data, size);
    if (!picture)
        return 0;
    static vyrel::gdi::Bitmap* bitmap = vyrel::gdi::new_bitmap(17, 13, 32);
    static vyrel::gdi::DC* dc = [] {
        auto* d = new vyrel::gdi::DC;
        d->state.bitmap = bitmap;
        vyrel::gdi::register_object(d);
        return d;
    }();
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    HDC handle = reinterpret_cast<HDC>(static_cast<vyrel::gdi::Object*>(dc));
    picture->Render(handle, -3, 2, 23, 9, 0, h, w, -h, nullptr);
    picture->Render(handle, 5, 11, -7, -40, w / 3, h / 2, w, h, nullptr);
    picture->Release();
    return 0;
}

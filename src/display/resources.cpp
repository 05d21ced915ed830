// Image resources: pictures loaded once per display manager by name and masks, with the masks
// cut from them, shared by every widget that shows them.
#include <cstring>
#include <string>
#include <utility>

#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"
#include "platform/codec/picture.h"
#include "src/imaging/vybitmap_internal.h"
#include "platform/sys/display_scale.h"
#include "platform/sys/trace.h"
#include "src/display/list_links.h"
#include "src/display/number_reader.h"
#include "src/display/scaled_numbers.h"

namespace {

// Names are keyed on their first 255 characters, which is what the name field holds.
constexpr size_t kNameLimit = 255;

bool operator==(const _WRect& a, const _WRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The areas a mask specification ("BMP_MASK:" count, then x, y, w, h per group) cuts from a
// picture of width x height: the first group the first mask, the last group after it the
// second. A group the picture cannot hold, or an empty one, cuts nothing (width 0).
struct MaskCuts {
    _WRect first{0, 0, 0, 0};
    _WRect second{0, 0, 0, 0};
};

// The numbers name pixels of the picture as drawn at scale 1; the picture is loaded enlarged to
// the display's scale, so they are too.
MaskCuts mask_cuts(const char* masks, int width, int height) {
    MaskCuts cuts;
    const float scale = vyrel::sys::display_scale();
    vyrel::display::NumberReader numbers(masks + std::strlen("BMP_MASK:"));
    int count = 0;
    if (!numbers.Next(count))
        return cuts;
    for (int group = 0; group < count; ++group) {
        int x, y, w, h;
        if (!numbers.Next(x) || !numbers.Next(y) || !numbers.Next(w) || !numbers.Next(h))
            break;
        if (scale != 1) {
            using vyrel::display::scaled_length;
            x = scaled_length(x, scale), y = scaled_length(y, scale);
            w = scaled_length(w, scale), h = scaled_length(h, scale);
        }
        // Refused before anything is allocated, so a short text cannot claim a huge bitmap.
        if (w <= 0 || h <= 0 || w > width || h > height)
            continue;
        (group == 0 ? cuts.first : cuts.second) = _WRect{x, y, w, h};
    }
    return cuts;
}

// A copy of area of the picture selected into source; null for no area.
CBitmap* cut_mask(CDC* reference, CDC& source, const _WRect& area) {
    if (area.w <= 0)
        return nullptr;
    auto* mask = new CBitmap;
    if (!mask->CreateCompatibleBitmap(reference, area.w, area.h)) {
        delete mask;
        return nullptr;
    }
    CDC target;
    target.CreateCompatibleDC(reference);
    HGDIOBJ previous = ::SelectObject(target.GetSafeHdc(), mask->GetSafeHandle());
    target.BitBlt(0, 0, area.w, area.h, &source, area.x, area.y, SRCCOPY);
    ::SelectObject(target.GetSafeHdc(), previous);
    return mask;
}

} // namespace

CWidgetResource::CWidgetResource(char* name, void* image) : m_pImage(static_cast<CBitmap*>(image)) {
    std::memset(m_szName, 0, sizeof m_szName);
    if (name)
        std::strncpy(m_szName, name, kNameLimit);
}

CWidgetResource::~CWidgetResource() {
    for (CBitmap* object : {m_pImage, m_pMask1, m_pMask2}) {
        if (object) {
            object->DeleteObject();
            delete object;
        }
    }
}

int CWidgetResource::isMe(char* name) {
    return name && std::strncmp(m_szName, name, kNameLimit) == 0 ? 1 : 0;
}

CWidgetResource* CDisplayManage::GetResource(char* name) {
    for (CWidgetResource* r = m_pFirstResource; r; r = r->next)
        if (r->isMe(name))
            return r;
    return nullptr;
}

CWidgetResource* CDisplayManage::AddResource(char* name, void* image, void* mask1, void* mask2) {
    auto* r = new CWidgetResource(name, image);
    r->m_pMask1 = static_cast<CBitmap*>(mask1);
    r->m_pMask2 = static_cast<CBitmap*>(mask2);
    vyrel::display::link_last(m_pFirstResource, m_pLastResource, r);
    ++m_nResourceCount;
    return r;
}

void* CDisplayManage::LoadImageA(char* name, char* spec) {
    if (!name)
        return nullptr;
    // Only a specification that names masks asks for particular ones; any other is served by
    // any resource of the name, since its drawing reads no mask.
    const char* masks = spec ? std::strstr(spec, "BMP_MASK:") : nullptr;
    CWidgetResource* named = GetResource(name);
    if (named && !masks)
        return named;
    if (named) {
        // Every resource of a name holds the same picture, so the cuts are worked out once.
        const MaskCuts cuts = mask_cuts(masks, named->m_nWidth, named->m_nHeight);
        for (CWidgetResource* r = named; r; r = r->next)
            if (r->isMe(name) && r->m_rcMask1 == cuts.first && r->m_rcMask2 == cuts.second)
                return r;
    }
    // A .bmp or .png file, told apart by its content, at the display's density.
    bool png = false;
    vyrel::codec::Result<vyrel::codec::Image> decoded =
        vyrel::imaging::decode_picture_for_scale(name, vyrel::sys::display_scale(), &png);
    vyrel::codec::Result<HBITMAP> loaded = decoded
                                               ? vyrel::codec::bitmap_of_image(decoded.value(), png)
                                               : vyrel::codec::Result<HBITMAP>(decoded.failure());
    // An image object, so that self-masked drawing may treat it as one. A PNG with transparency
    // keeps its alpha, so that plain drawing blends it.
    CVyBitmap* image = nullptr;
    if (loaded && png && decoded.value().has_transparency) {
        image = new vyrel::imaging::BlendedImage(std::move(decoded).value(), loaded.value());
    } else {
        image = new CVyBitmap(0xFFFFFF);
        if (loaded)
            image->Attach(loaded.value());
    }
    if (!loaded)
        VY_TRACE_ONCE((std::string("load:") + name).c_str(),
                      "vyrel: picture \"%s\" could not be loaded (%s): %s; widgets showing "
                      "it draw nothing\n",
                      name, vyrel::codec::fault_name(loaded.failure().fault),
                      loaded.failure().message);
    CWidgetResource* r = AddResource(name, static_cast<CBitmap*>(image), nullptr, nullptr);
    BITMAP info{};
    if (loaded && ::GetObjectA(loaded.value(), sizeof info, &info)) {
        r->m_nWidth = info.bmWidth;
        r->m_nHeight = info.bmHeight;
    }
    // Masks are cut from the loaded picture; a file that failed to load leaves them null.
    if (!masks || !loaded)
        return r;
    const MaskCuts cuts = mask_cuts(masks, r->m_nWidth, r->m_nHeight);
    CDC source;
    source.CreateCompatibleDC(m_pWindowDC);
    source.SelectObject(image);
    r->m_pMask1 = cut_mask(m_pWindowDC, source, cuts.first);
    r->m_pMask2 = cut_mask(m_pWindowDC, source, cuts.second);
    // A mask that could not be made is as if not asked for.
    r->m_rcMask1 = r->m_pMask1 ? cuts.first : _WRect{0, 0, 0, 0};
    r->m_rcMask2 = r->m_pMask2 ? cuts.second : _WRect{0, 0, 0, 0};
    return r;
}

// Image resources: pictures loaded once per display manager by name, with the masks cut from
// them, shared by every widget that shows them.
#include <cstring>
#include <string>

#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"
#include "platform/sys/trace.h"
#include "src/display/list_links.h"
#include "src/display/number_reader.h"

namespace {

// Names are keyed on their first 255 characters, which is what the name field holds.
constexpr size_t kNameLimit = 255;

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
    if (CWidgetResource* found = GetResource(name))
        return found;
    HANDLE loaded =
        ::LoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADFROMFILE);
    // An image object, so that self-masked drawing may treat it as one.
    auto* image = new CVyBitmap(0xFFFFFF);
    if (loaded)
        image->Attach(loaded);
    else
        VY_TRACE_ONCE((std::string("load:") + name).c_str(),
                      "vyrel: picture \"%s\" could not be loaded (no such file, or not a picture "
                      "it can read); widgets showing it draw nothing\n",
                      name);
    CWidgetResource* r = AddResource(name, static_cast<CBitmap*>(image), nullptr, nullptr);
    BITMAP info{};
    if (loaded && ::GetObjectA(loaded, sizeof info, &info)) {
        r->m_nWidth = info.bmWidth;
        r->m_nHeight = info.bmHeight;
    }
    const char* masks = spec ? std::strstr(spec, "BMP_MASK:") : nullptr;
    // Masks are cut from the loaded picture; a file that failed to load leaves them null.
    if (!masks || !loaded)
        return r;
    vyrel::display::NumberReader numbers(masks + std::strlen("BMP_MASK:"));
    int count = 0;
    if (!numbers.Next(count))
        return r;
    CDC source, target;
    source.CreateCompatibleDC(m_pWindowDC);
    target.CreateCompatibleDC(m_pWindowDC);
    source.SelectObject(image);
    for (int group = 0; group < count; ++group) {
        int x, y, w, h;
        if (!numbers.Next(x) || !numbers.Next(y) || !numbers.Next(w) || !numbers.Next(h))
            break;
        // A mask larger than the picture cannot be cut from it; refusing it before allocating
        // keeps a short mask text from claiming a huge bitmap.
        if (w > r->m_nWidth || h > r->m_nHeight)
            continue;
        auto* mask = new CBitmap;
        if (!mask->CreateCompatibleBitmap(m_pWindowDC, w, h)) {
            delete mask;
            continue;
        }
        HGDIOBJ previous = ::SelectObject(target.GetSafeHdc(), mask->GetSafeHandle());
        target.BitBlt(0, 0, w, h, &source, x, y, SRCCOPY);
        ::SelectObject(target.GetSafeHdc(), previous);
        CBitmap*& slot = group == 0 ? r->m_pMask1 : r->m_pMask2;
        if (slot) {
            slot->DeleteObject();
            delete slot;
        }
        slot = mask;
    }
    return r;
}

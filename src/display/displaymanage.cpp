// The display manager: surface registry, the compositor, image resources and the process-wide
// entry points.
#include "vyrel/displaymanage.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "vyrel/vybitmap.h"
#include "vyrel/widget.h"
#include "platform/sys/trace.h"
#include "src/display/display_internal.h"
#include "src/display/lifetime.h"
#include "src/display/region.h"
#include "src/geometry/coords.h"
#include "platform/sys/workers.h"
#include "platform/window/window_pixels.h"

CDisplayManage* g_pDisplayManage = nullptr;

namespace vyrel::display {

uint32_t current_thread_id() {
    // Asked for by every paint cycle: the system call is made once per thread.
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

namespace {
thread_local int t_surface_lock_depth = 0;
} // namespace

SurfaceLockScope::SurfaceLockScope(std::recursive_mutex* lock) : m_pLock(lock) {
    if (m_pLock) {
        m_pLock->lock();
        ++t_surface_lock_depth;
    }
}

SurfaceLockScope::~SurfaceLockScope() {
    if (m_pLock) {
        --t_surface_lock_depth;
        m_pLock->unlock();
    }
}

bool holds_surface_lock() {
    return t_surface_lock_depth > 0;
}

namespace {

// A surface's widget is a CWidget, whose container cuts out the siblings stacked above it.
void* widget_container(void* widget) {
    return static_cast<CWidget*>(widget)->GetContainer();
}

int widget_recalculate_overlap(void* container, CMemoryFrameSurface* surface) {
    return static_cast<CContainerWidget*>(container)->ReCalOverlapInvalidSurface(surface);
}

const WidgetHooks kWidgetHooks{widget_container, widget_recalculate_overlap};
std::atomic<const WidgetHooks*> g_hooks{&kWidgetHooks};

} // namespace

namespace {
std::atomic<FlushClock*> g_flush_clock{nullptr};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void set_flush_clock(FlushClock* clock) {
    g_flush_clock.store(clock);
}
FlushClock* flush_clock() {
    return g_flush_clock.load(std::memory_order_relaxed);
}

namespace {
struct TextOrigin {
    const CMemBitmap* bitmap;
    int x, y;
};
thread_local std::vector<TextOrigin> t_text_origins;
} // namespace

TextOriginScope::TextOriginScope(const CMemBitmap* bitmap, int x, int y) {
    t_text_origins.push_back({bitmap, x, y});
}

TextOriginScope::~TextOriginScope() {
    t_text_origins.pop_back();
}

bool text_origin(const CMemBitmap* bitmap, int& x, int& y) {
    for (auto it = t_text_origins.rbegin(); it != t_text_origins.rend(); ++it)
        if (it->bitmap == bitmap) {
            x = it->x;
            y = it->y;
            return true;
        }
    return false;
}

void set_widget_hooks(const WidgetHooks* hooks) {
    g_hooks.store(hooks ? hooks : &kWidgetHooks);
}
const WidgetHooks* widget_hooks() {
    return g_hooks.load();
}

bool NumberReader::Next(int& value) {
    if (!m_ok)
        return false;
    // A number and its comma fit the 16-byte buffer the formats were written for.
    char buffer[16];
    size_t length = 0;
    while (m_text[length] && m_text[length] != ',') {
        if (length == sizeof buffer - 1) {
            m_ok = false;
            return false;
        }
        buffer[length] = m_text[length];
        ++length;
    }
    if (m_text[length] != ',') {
        m_ok = false;
        return false;
    }
    buffer[length] = '\0';
    m_text += length + 1;
    errno = 0;
    const long long parsed = std::strtoll(buffer, nullptr, 10);
    value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
    return true;
}

} // namespace vyrel::display

using vyrel::display::current_thread_id;

// --- Resources --------------------------------------------------------------------------------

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

// --- Construction -----------------------------------------------------------------------------

namespace {

void create_default_font(CFont& font) {
    LOGFONTA logfont{};
    logfont.lfHeight = -13;
    logfont.lfWeight = 400;
    std::strcpy(logfont.lfFaceName, "Tahoma");
    font.CreateFontIndirect(&logfont);
}

} // namespace

CDisplayManage::CDisplayManage(HWND hwnd, int width, int height) {
    create_default_font(m_Font);
    m_pLock = new std::recursive_mutex;
    g_pDisplayManage = this;
    m_pWindowDC = new CDC;
    m_pWindowDC->Attach(::GetWindowDC(hwnd));
    if (m_pWindowDC->GetSafeHdc())
        m_pWindowDC->SelectObject(&m_Font);
    m_crBackGround = 0xFFFFFF;
    m_pScreenBuffer = new CScreenBuffer(m_pWindowDC, width, height);
    m_pScreenBuffer->SetFont(&m_Font);
}

// Never used by the library; the lock still exists so that list operations stay safe.
CDisplayManage::CDisplayManage() : m_pLock(new std::recursive_mutex) {}

CDisplayManage::~CDisplayManage() {
    // The layer above ends the animations that use this manager's surfaces while they live.
    vyrel::display::display_going(this);
    if (g_pDisplayManage == this)
        g_pDisplayManage = nullptr;
    for (CWidgetResource* r = m_pFirstResource; r;) {
        CWidgetResource* following = r->next;
        delete r;
        r = following;
    }
    m_pFirstResource = m_pLastResource = nullptr;
    m_nResourceCount = 0;
    for (CFrameSurface* s = m_pFirstSurface; s;) {
        CFrameSurface* following = s->next;
        delete s;
        s = following;
    }
    m_pFirstSurface = m_pLastSurface = nullptr;
    m_nSurfaceCount = 0;
    delete m_pScreenBuffer;
    m_pScreenBuffer = nullptr;
    if (m_pWindowDC) {
        if (HDC dc = m_pWindowDC->Detach())
            ::ReleaseDC(nullptr, dc);
        delete m_pWindowDC;
        m_pWindowDC = nullptr;
    }
    m_Font.DeleteObject();
    delete m_pLock;
    m_pLock = nullptr;
}

// --- Root and screen --------------------------------------------------------------------------

void CDisplayManage::RegisterRootContainer(CWidgetDisplayInterface* root) {
    VY_ASSERT("src/display/displaymanage", root != nullptr);
    if (root)
        m_pRootContainer = root;
}

void CDisplayManage::InvalidateScreenRectFromDisplay(_WRect* rect, bool flag) {
    if (m_pRootContainer)
        m_pRootContainer->InvalidateScreenRectFromDisplay(rect, flag);
}

void CDisplayManage::EraseScreen(_WRect* rect) {
    if (rect && m_pWindowDC)
        m_pWindowDC->FillSolidRect(rect->x, rect->y, rect->w, rect->h, m_crBackGround);
}

void CDisplayManage::GetClipRect(_WRect* rect) {
    if (CFrameSurface* s = GetCurFrameSurface())
        s->GetClipRect(rect);
}

void CDisplayManage::SetClipRect(_WRect* rect) {
    if (CFrameSurface* s = GetCurFrameSurface())
        s->SetClipRect(rect);
}

// --- Paint cycle ------------------------------------------------------------------------------

CFrameSurface* CDisplayManage::BeginPaint(_WRect* rect) {
    CFrameSurface* s = CreateNewOfflineSurface(rect);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndPaint(CFrameSurface* s) {
    if (!s)
        return;
    // A paint drawn into the window's memory lets go of it only once its flush holds it: hosts
    // never see the paint without its blends.
    vyrel::window::PixelLockScope pixels(vyrel::display::is_view(s->GetSurfaceBitmap()) &&
                                                 m_pScreenBuffer->m_bSharesWindow
                                             ? m_pWindowDC->GetSafeHdc()
                                             : nullptr);
    s->EndPaint();
    s->MergeDirtyRect();
    AddFrameSurface(s);
    // This manager, where s is registered: with a second window, the process-wide one would
    // leave s unflushed.
    FlushSurface();
}

CMemoryFrameSurface* CDisplayManage::BeginMemoryPaint(_WRect* rect) {
    CMemoryFrameSurface* s = CreateNewMemorySurface(rect);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndMemoryPaint(CMemoryFrameSurface* s) {
    if (!s)
        return;
    s->EndPaint();
    s->MergeDirtyRect();
}

CFrameSurface* CDisplayManage::GetCurFrameSurface() {
    return GetCurrentThreadFrameSurface(true, nullptr);
}

// --- Surfaces ---------------------------------------------------------------------------------

CFrameSurface* CDisplayManage::CreateNewOfflineSurface(_WRect* rect) {
    auto* s = new CFrameSurface(m_pScreenBuffer, rect);
    s->SetOwnerThread(current_thread_id());
    return s;
}

CMemoryFrameSurface* CDisplayManage::CreateNewMemorySurface(_WRect* rect) {
    auto* s = new CMemoryFrameSurface(m_pScreenBuffer, rect);
    s->SetOwnerThread(current_thread_id());
    return s;
}

CFrameSurface* CDisplayManage::GetCurrentThreadFrameSurface(bool existingOnly, _WRect* rect) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    const uint32_t self = current_thread_id();
    for (CFrameSurface* s = m_pFirstSurface; s; s = s->next)
        if (s->GetOwnerThread() == self && !s->IsPaintFinished())
            return s;
    if (existingOnly)
        return nullptr;
    return AddFrameSurface(CreateNewOfflineSurface(rect));
}

CFrameSurface* CDisplayManage::CreateFrameSurface(_WRect* rect) {
    return GetCurrentThreadFrameSurface(false, rect);
}

int CDisplayManage::IsFrameSurfaceAlreadyIn(CFrameSurface* s) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    for (CFrameSurface* t = m_pFirstSurface; t; t = t->next)
        if (t == s)
            return 1;
    return 0;
}

CFrameSurface* CDisplayManage::AddFrameSurface(CFrameSurface* s) {
    if (!s)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    if (IsFrameSurfaceAlreadyIn(s))
        return s;
    vyrel::display::link_last(m_pFirstSurface, m_pLastSurface, s);
    ++m_nSurfaceCount;
    return s;
}

void CDisplayManage::UnlinkSurface(CFrameSurface* s) {
    vyrel::display::unlink(m_pFirstSurface, m_pLastSurface, s);
    --m_nSurfaceCount;
}

int CDisplayManage::RemoveFrameSurface(CFrameSurface* s) {
    std::lock_guard<std::recursive_mutex> guard(*m_pLock);
    if (!s || !IsFrameSurfaceAlreadyIn(s))
        return 0;
    UnlinkSurface(s);
    return 1;
}

// --- The compositor ---------------------------------------------------------------------------

namespace {

// The nodes as ComposeSurface composes them: the same skips, the same areas.
vyrel::display::ComposePlan plan_composition(CFrameSurface* s, CDirtyTable* table) {
    vyrel::display::ComposePlan plan;
    if (table->GetCount() < 2)
        return plan;
    // Nodes of a view compose nothing: when they are all there is, there is nothing to cut.
    CMemBitmap* view = s->GetSurfaceBitmap();
    if (vyrel::display::is_view(view)) {
        bool others = false;
        for (SDL_Rect* n = table->GetFirst(); n && !others; n = n->next)
            others = n->bitmap != view && n->GetDrawOp() != DRAWOP_SUSPENDED;
        if (!others)
            return plan;
    }
    _WRect viewport;
    const bool clipped = s->GetViewPort(&viewport);
    int offsetX = 0, offsetY = 0;
    s->GetBitBltOffset(offsetX, offsetY);
    std::vector<vyrel::display::ComposePlan::Node> nodes;
    nodes.reserve(static_cast<size_t>(table->GetCount()));
    for (SDL_Rect* n = table->GetFirst(); n; n = n->next) {
        vyrel::display::ComposePlan::Node node{{0, 0, 0, 0}, {0, 0, 0, 0}, false};
        _WRect area{n->x, n->y, n->w, n->h};
        // A displaced node writes its bitmap's pixels moved by the offset.
        int dx = 0, dy = 0;
        if ((offsetX || offsetY) && n->IsPlusOffset() && !n->IsBackGround()) {
            dx = offsetX;
            dy = offsetY;
            area.x = vyrel::coords::wrap(int64_t(area.x) + dx);
            area.y = vyrel::coords::wrap(int64_t(area.y) + dy);
        }
        if (n->GetDrawOp() != DRAWOP_SUSPENDED && n->bitmap && area.w > 0 && area.h > 0 &&
            (!clipped || ::IntersectRect(&area, &area, &viewport))) {
            node.area = area;
            node.source = {vyrel::coords::wrap(int64_t(n->bitmap->x) + dx),
                           vyrel::coords::wrap(int64_t(n->bitmap->y) + dy), n->bitmap->w,
                           n->bitmap->h};
            // A view's pixels are in the back buffer already, whatever its alpha says.
            node.opaque = (s->GetAlpha() == 255 && n->alpha == 255) || n->IsBackGround() ||
                          vyrel::display::is_view(n->bitmap);
        }
        nodes.push_back(node);
    }
    // With a view, the cuts are what keeps the nodes under later ones from covering pixels
    // the paint drew last: they are made however many nodes there are.
    plan.Build(nodes,
               vyrel::display::is_view(view) ? SIZE_MAX : vyrel::display::ComposePlan::kMaxNodes);
    return plan;
}

} // namespace

void CDisplayManage::ComposeSurface(CFrameSurface* s, CDC* bufferDC) {
    if (s->IsMemorySurface() && s->GetWidget()) {
        const vyrel::display::WidgetHooks* hooks = vyrel::display::widget_hooks();
        if (void* container = hooks->container_of(s->GetWidget()))
            hooks->recalculate_overlap(container, static_cast<CMemoryFrameSurface*>(s));
    }
    _WRect viewport;
    const bool clipped = s->GetViewPort(&viewport);
    // A slipping surface shows its content displaced by the blit offset.
    int offsetX = 0, offsetY = 0;
    s->GetBitBltOffset(offsetX, offsetY);
    CDirtyTable* table = s->GetDirtyTable();
    // A paint that drew into the back buffer owes the black of what it left blank in the areas
    // the window receives; the rest of its area keeps what the window showed.
    CMemBitmap* view = s->GetSurfaceBitmap();
    if (vyrel::display::is_view(view)) {
        for (SDL_Rect* n = table->GetFirst(); n; n = n->next) {
            _WRect area{n->x, n->y, n->w, n->h};
            if (n->bitmap == view && n->GetDrawOp() != DRAWOP_SUSPENDED &&
                (!clipped || ::IntersectRect(&area, &area, &viewport)))
                vyrel::display::settle_view(view, area);
        }
    }
    // Consecutive nodes usually name one bitmap: its DC is made once for the run.
    CMemBitmap* sourceBitmap = nullptr;
    CDC* sourceDC = nullptr;
    auto release_source = [&] {
        if (sourceDC)
            sourceBitmap->ReleaseMemDC(sourceDC);
        sourceBitmap = nullptr;
        sourceDC = nullptr;
    };
    const vyrel::display::ComposePlan plan = plan_composition(s, table);
    std::vector<_WRect> pieces;
    _WRect drawn{0, 0, 0, 0}; // the last area drawn in place
    size_t index = 0;
    for (SDL_Rect* n = table->GetFirst(); n; ++index) {
        SDL_Rect* following = n->next;
        if (n->GetDrawOp() == DRAWOP_SUSPENDED) {
            n->SetDrawOp(DRAWOP_EVERY);
            n = following;
            continue;
        }
        _WRect area{n->x, n->y, n->w, n->h};
        const bool displaced = (offsetX || offsetY) && n->IsPlusOffset() && !n->IsBackGround();
        if (displaced) {
            area.x = vyrel::coords::wrap(int64_t(area.x) + offsetX);
            area.y = vyrel::coords::wrap(int64_t(area.y) + offsetY);
        }
        // Only an area that lies outside the viewport waits for it; an empty one is composed as
        // nothing and, if one-shot, goes, or every overlap cut would leave one more behind.
        const bool empty = area.w <= 0 || area.h <= 0;
        if (clipped && !empty && !::IntersectRect(&area, &area, &viewport)) {
            n = following;
            continue;
        }
        if (n->bitmap && area.w > 0 && area.h > 0) {
            if (plan.Whole()) {
                pieces.resize(1);
                pieces[0] = area;
            } else {
                plan.Pieces(index, area, pieces);
            }
            for (_WRect& piece : pieces) {
                int sx = piece.x, sy = piece.y;
                if (displaced) {
                    sx = vyrel::coords::wrap(int64_t(sx) - offsetX);
                    sy = vyrel::coords::wrap(int64_t(sy) - offsetY);
                }
                n->bitmap->ScreenToClient(sx, sy);
                int alpha = s->GetAlpha();
                if (vyrel::display::is_view(n->bitmap) && !displaced) {
                    // Drawn in place. The window hears of it once: a later node inside an
                    // earlier one (a picture on the fill under it) adds nothing to the area.
                    if (CRectOp::IsRectContain(&drawn, &piece) == &drawn)
                        continue;
                    drawn = piece;
                } else if ((alpha == 255 && n->alpha == 255) || n->IsBackGround()) {
                    if (sourceBitmap != n->bitmap) {
                        release_source();
                        sourceBitmap = n->bitmap;
                        sourceDC = sourceBitmap->CreateMemDC();
                    }
                    bufferDC->BitBlt(piece.x, piece.y, piece.w, piece.h, sourceDC, sx, sy, SRCCOPY);
                } else {
                    release_source();
                    if (n->alpha < 255)
                        alpha = n->alpha;
                    s->DrawTransparentBmp(n->bitmap, piece.x, piece.y, piece.w, piece.h, sx, sy,
                                          piece.w, piece.h, alpha);
                }
                m_pScreenBuffer->AddDirtyRect(&piece);
            }
        }
        if (n->GetDrawOp() == DRAWOP_ONCE) {
            table->Remove(n);
            delete n;
        }
        n = following;
    }
    release_source();
}

int CDisplayManage::FlushSurface() {
    if (!m_pLock)
        return 0;
    vyrel::display::SurfaceLockScope guard(m_pLock);
    if (!m_pFirstSurface || !m_pScreenBuffer)
        return 0;
    vyrel::display::FlushClock* clock = vyrel::display::flush_clock();
    const int64_t start = clock ? vyrel::display::now_ns() : 0;
    // The flush's own copies and blends may be shared out; nothing here draws widgets.
    vyrel::sys::SplitScope split;
    CDC* bufferDC = m_pScreenBuffer->CreateBufferDC();
    {
        // When the back buffer is the window's memory, hosts read it before or after this
        // flush's composition, never during.
        vyrel::window::PixelLockScope pixels(bufferDC->GetSafeHdc());
        for (CFrameSurface* s = m_pFirstSurface; s;) {
            CFrameSurface* following = s->next;
            if (s->IsUpdated())
                ComposeSurface(s, bufferDC);
            s->SetPainFinish(true);
            s->SetUpdated(false);
            bool linked = true;
            if (s->IsRemove()) {
                UnlinkSurface(s);
                linked = false;
            }
            if (s->IsDestroy()) {
                if (linked)
                    UnlinkSurface(s);
                delete s;
            }
            s = following;
        }
    }
    m_pScreenBuffer->ReleaseBufferDC(bufferDC);
    const int64_t composed = clock ? vyrel::display::now_ns() : 0;
    m_pScreenBuffer->FlushToScreen();
    if (clock) {
        clock->compose_ns += composed - start;
        clock->copy_ns += vyrel::display::now_ns() - composed;
    }
    return 0;
}

// --- Resources --------------------------------------------------------------------------------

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

// --- Process-wide entry points ----------------------------------------------------------------

void FlushDisplay() {
    if (CDisplayManage* manager = g_pDisplayManage)
        manager->FlushSurface();
}

void AddFrameSurfaceToDisplay(CFrameSurface* s) {
    if (CDisplayManage* manager = g_pDisplayManage)
        manager->AddFrameSurface(s);
}

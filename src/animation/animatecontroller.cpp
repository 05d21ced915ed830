// Controller base, and the transitions that displace a surface: slip, move; and the tick-tick.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/sys/trace.h"
#include "src/animation/animate_internal.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"

using vyrel::animation::saturate;
using vyrel::animation::SurfaceLock;
using vyrel::animation::truncate;

namespace {

// Animates a surface one frame at a time: Start captures the background along the whole path, and
// each Update queues pieces of it over what the content leaves, then shifts the surface. The base
// holds the tick count, the finished flag and the list of captured backgrounds, which the
// destructor takes back out of the surface. Start has to run before Update, since it sets the
// positions and captures that Update reads. Slip and move work under the surface lock and send
// their finish event after giving it up; the tick-tick touches no surface and merely counts.
constexpr const char* kFile = "src/animation/animatecontroller";

// The background a node restores from; a miss is a fault of the caller's geometry, so it is
// reported and the node left out rather than composed from nothing.
CMemBitmap* background_for(CFrameSurface* surface, _WRect* area) {
    // The result may still be null after the report, so callers have to test it.
    CMemBitmap* found = surface->GetBestFitBackGround(area);
    VY_ASSERT(kFile, found != nullptr);
    return found;
}

void add_background_node(CFrameSurface* surface, _WRect* area) {
    if (CMemBitmap* b = background_for(surface, area))
        surface->AddDirtyRect(area, 255, b, true, false, true);
}

// Steps below the least step count as it, so no transition stalls or turns back.
float at_least(float step, float least) {
    return step >= least ? step : least;
}

} // namespace

// --- Base -------------------------------------------------------------------------------------

CAnimateController::CAnimateController() {}

CAnimateController::~CAnimateController() {
    ForgetSurface();
}

void CAnimateController::ForgetSurface() {
    // The backgrounds go with this controller; a surface that outlives it (an earlier frame's,
    // still registered) must not keep composing from them or finding them. An unregistered
    // surface may be gone already: it is only compared.
    CMemoryFrameSurface* surface = m_pSurface;
    m_pSurface = nullptr;
    CDisplayManage* display = vyrel::display::published_display();
    if (!surface || GetGarbageCount() == 0 || !display ||
        !display->IsFrameSurfaceAlreadyIn(surface))
        return;
    SurfaceLock lock;
    for (CCommonObject* g = m_pFirstGarbage; g; g = g->m_pNextGarbage) {
        auto* captured = dynamic_cast<CMemBitmap*>(g);
        if (!captured)
            continue;
        surface->RemoveRect(captured);
        for (CMemBitmap* b = surface->m_pFirstBackGround; b; b = b->next) {
            if (b != captured)
                continue;
            (b->prev ? b->prev->next : surface->m_pFirstBackGround) = b->next;
            (b->next ? b->next->prev : surface->m_pLastBackGround) = b->prev;
            b->next = b->prev = nullptr;
            --surface->m_nBackGroundCount;
            break;
        }
    }
}

namespace vyrel::animation {

void hand_backgrounds_to_picture(CAnimateController* controller) {
    CMemoryFrameSurface* picture = controller->m_pSurface;
    controller->m_pSurface = nullptr;
    if (!picture)
        return;
    for (CCommonObject* g = controller->m_pFirstGarbage; g;) {
        CCommonObject* following = g->m_pNextGarbage;
        picture->AddGarbage(g); // relinks it: the controller's list is dropped below
        g = following;
    }
    controller->m_pFirstGarbage = controller->m_pLastGarbage = nullptr;
    controller->m_nGarbageCount = 0;
}

} // namespace vyrel::animation

void CAnimateController::Start() {
    m_nTickCount = 0;
    m_bFinished = false;
}

void CAnimateController::SetDelay(int delay) {
    m_nDelay = delay;
}

// Slip calls this after its step and move before it, so the first slip frame uses StepOf(0), the
// plain speed, and the first move frame StepOf(1), which already includes one acceleration.
int CAnimateController::Update() {
    ++m_nTickCount;
    return 0;
}

int CAnimateController::Stop() {
    m_nTickCount = 0;
    m_bFinished = true;
    return 0;
}

// Step length of frame n, growing linearly: speed 4 and acceleration 0.5 give 5.5 at n = 3.
// Without a record the step is zero.
float CAnimateController::StepOf(int n) const {
    if (!m_pParam)
        return 0.0f;
    return m_pParam->speed + static_cast<float>(n) * m_pParam->acceleration;
}

bool CAnimateController::ClipToScreen(_WRect* rect) {
    if (!m_pSurface || !rect)
        return false;
    _WRect bound{0, 0, 0, 0};
    if (CScreenBuffer* screen = m_pSurface->GetScreenBuffer())
        bound = {0, 0, screen->m_nWidth, screen->m_nHeight};
    _WRect viewport;
    if (m_pSurface->GetViewPort(&viewport) && !::IntersectRect(&bound, &bound, &viewport))
        return false;
    return ::IntersectRect(rect, rect, &bound);
}

void CAnimateController::CaptureBackGround(_WRect* rect) {
    if (!m_pSurface || !rect)
        return;
    // Only what the window shows can be captured, and restored later.
    _WRect area = *rect;
    if (!ClipToScreen(&area) || m_pSurface->GetBestFitBackGround(&area))
        return;
    CMemBitmap* captured = m_pSurface->AddBackGround(&area, nullptr);
    m_pSurface->MergeBackGroundBmp();
    if (captured)
        AddGarbage(captured);
}

void CAnimateController::SendFinished() {
    ANIMATE_END_PAIR_T pair{this, m_pParam};
    ModelEvent e{ANIMATE_EVENT_FINISHED, 0, &m_Model, static_cast<int>(sizeof pair),
                 reinterpret_cast<intptr_t>(&pair)};
    // The listener is the thread's, and the thread may be deleted inside the call (its end's
    // listeners may delete it): its record is read before, never after.
    for (ModelListener* l = m_Model.m_pFirst; l;) {
        ModelListener* following = l->next;
        if (l->callback && l->enabled == 1)
            l->callback(l->context, &e);
        l = following;
    }
}

void CAnimateController::ReportEnd() {
    // Stopping first means the flag is set and the tick count is back at zero when the event goes
    // out.
    Stop();
    SendFinished();
}

// --- Slip -------------------------------------------------------------------------------------

void CAnimateSlipController::Start() {
    CAnimateController::Start();
    m_nOffset = 0;
    auto* record = static_cast<ANIMATE_SLIP_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record)
        return;
    SurfaceLock lock;
    _WRect r;
    m_pSurface->GetRect(&r);
    int ox = 0, oy = 0;
    m_pSurface->GetBitBltOffset(ox, oy);
    // Summed in 64 bits so that extreme coordinates saturate below instead of overflowing.
    int64_t y = int64_t(r.y) + oy, h = r.h;
    // The capture has to cover the whole path, not just the starting place. With y 100, height 50
    // and distance 30, direction 0 gives y 100 and height 80, while direction 1 gives y 70 and
    // height 80.
    if (record->direction == 0) {
        h += record->distance;
    } else if (record->direction == 1) {
        h += record->distance;
        y -= record->distance;
    }
    _WRect area{saturate(int64_t(r.x) + ox), saturate(y), r.w, saturate(h)};
    CaptureBackGround(&area);
    m_pSurface->SetRemoveFlag(false);
    AddFrameSurfaceToDisplay(m_pSurface);
    m_pSurface->Save();
}

int CAnimateSlipController::Update() {
    if (m_bFinished)
        return 0;
    auto* record = static_cast<ANIMATE_SLIP_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record) {
        // Nothing to move (no picture, or its picture went): waiting would hold the thread.
        ReportEnd();
        return 0;
    }
    {
        SurfaceLock lock;
        int step = truncate(StepOf(m_nTickCount));
        if (step <= 1)
            step = 1;
        _WRect r;
        m_pSurface->GetRect(&r);
        int ox = 0, oy = 0;
        m_pSurface->GetBitBltOffset(ox, oy);
        m_nOffset = saturate(int64_t(m_nOffset) + step);
        if (std::llabs(int64_t(m_nOffset)) >= int64_t(record->distance)) {
            step = saturate(int64_t(step) - (int64_t(m_nOffset) - record->distance));
            m_bFinished = true;
        }
        // The strip the content uncovers; the horizontal offset counts as it did in Start.
        _WRect strip = r;
        strip.x = saturate(int64_t(r.x) + ox);
        int newOffset = oy;
        if (record->direction == 0) {
            newOffset = saturate(int64_t(oy) + step);
            strip.y = saturate(int64_t(r.y) + oy);
            strip.h = step;
        } else if (record->direction == 1) {
            newOffset = saturate(int64_t(oy) - step);
            strip.y = saturate(int64_t(r.y) + oy + r.h - step);
            strip.h = step;
        }
        m_pSurface->RemoveBackGroundDirtyRect();
        if (ClipToScreen(&strip))
            add_background_node(m_pSurface, &strip);
        if (m_pSurface->GetAlpha() < 255) {
            // As for a translucent move: the blend goes over the screen as captured.
            _WRect under{strip.x, saturate(int64_t(r.y) + newOffset), r.w, r.h};
            CMemBitmap* b =
                ClipToScreen(&under) ? m_pSurface->GetBestFitBackGround(&under) : nullptr;
            if (b)
                m_pSurface->AddDirtyRect(&under, 255, b, true, false, true);
        }
        m_pSurface->SetBitBltOffset(ox, newOffset);
        m_pSurface->Restore();
        m_pSurface->SetUpdated(true);
    }
    if (m_bFinished)
        ReportEnd();
    CAnimateController::Update();
    return 0;
}

// --- Move -------------------------------------------------------------------------------------

void CAnimateMoveController::Start() {
    CAnimateController::Start();
    auto* record = static_cast<ANIMATE_MOVE_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record)
        return;
    SurfaceLock lock;
    // Only the size is used from here on; the position comes from the record.
    m_pSurface->GetRect(&m_rcStart);
    const int32_t w = m_rcStart.w, h = m_rcStart.h;
    m_fCurrentX = static_cast<float>(record->startX);
    m_fCurrentY = static_cast<float>(record->startY);
    m_rcCurrent = {record->startX, record->startY, w, h};
    // Bounding box of both end positions. From x 100 to x 40 with width 20, it starts at 40 and is
    // 100 - 40 + 20 = 80 wide.
    const int32_t x = std::min(record->startX, record->endX);
    const int32_t y = std::min(record->startY, record->endY);
    _WRect box{x, y, saturate(int64_t(std::max(record->startX, record->endX)) - x + w),
               saturate(int64_t(std::max(record->startY, record->endY)) - y + h)};
    _WRect viewport;
    if (m_pSurface->GetViewPort(&viewport)) {
        if (!::IntersectRect(&box, &box, &viewport)) {
            // A path wholly outside the viewport captures nothing and is not added to the display.
            // The flag stays set until the next Update, which reports the end.
            m_bFinished = true;
            return;
        }
    }
    CaptureBackGround(&box);
    m_pSurface->Aggregate();
    AddFrameSurfaceToDisplay(m_pSurface);
}

int CAnimateMoveController::Update() {
    CAnimateController::Update();
    auto* record = static_cast<ANIMATE_MOVE_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record) {
        // Nothing to move (no picture, or its picture went): waiting would hold the thread.
        ReportEnd();
        return 0;
    }
    {
        SurfaceLock lock;
        // As the slip's: at least a pixel, so no acceleration turns the move away from its end.
        const float step = at_least(StepOf(m_nTickCount), 1.0f);
        const int32_t sx = record->startX, sy = record->startY;
        const int32_t ex = record->endX, ey = record->endY;
        if (ex != sx) {
            const float slope = static_cast<float>((int64_t(ey) - sy) / (int64_t(ex) - sx));
            if (ex > sx) {
                m_fCurrentX += step;
                m_fCurrentY += slope * step;
                if (m_fCurrentX > static_cast<float>(ex)) {
                    m_fCurrentX = static_cast<float>(ex);
                    m_bFinished = true;
                }
            } else {
                m_fCurrentX -= step;
                m_fCurrentY -= slope * step;
                if (m_fCurrentX < static_cast<float>(ex)) {
                    m_fCurrentX = static_cast<float>(ex);
                    m_bFinished = true;
                }
            }
        } else if (ey < sy) {
            m_fCurrentY -= step;
            if (m_fCurrentY < static_cast<float>(ey)) {
                m_fCurrentY = static_cast<float>(ey);
                m_bFinished = true;
            }
        } else if (ey > sy) {
            m_fCurrentY += step;
            if (m_fCurrentY > static_cast<float>(ey)) {
                m_fCurrentY = static_cast<float>(ey);
                m_bFinished = true;
            }
        } else {
            // Nowhere to go: without this the move would hold its thread and surface for good.
            m_bFinished = true;
        }
        _WRect next{truncate(m_fCurrentX), truncate(m_fCurrentY), m_rcStart.w, m_rcStart.h};
        _WRect* pieces = nullptr;
        const int count = CRectOp::CalDirty(&m_rcCurrent, &next, pieces);
        m_pSurface->RemoveBackGroundDirtyRect();
        for (int i = 0; i < count; ++i) {
            _WRect piece = pieces[i];
            if (ClipToScreen(&piece))
                add_background_node(m_pSurface, &piece);
        }
        std::free(pieces);
        if (m_pSurface->GetAlpha() < 255) {
            // What lies under the new place, so the blend is laid over the screen as captured.
            _WRect under = next;
            CMemBitmap* b =
                ClipToScreen(&under) ? m_pSurface->GetBestFitBackGround(&under) : nullptr;
            if (b)
                m_pSurface->AddDirtyRect(&under, 255, b, true, false, true);
        }
        m_rcCurrent = next;
        m_pSurface->Move(static_cast<unsigned int>(next.x), static_cast<unsigned int>(next.y));
        m_pSurface->SetUpdated(true);
    }
    if (m_bFinished)
        ReportEnd();
    return 0;
}

// --- Tick-tick --------------------------------------------------------------------------------

void CAnimateTickTick::Start() {
    // The base Start is not called: this controller counts in m_nTicks and leaves m_nTickCount
    // alone here.
    m_bFinished = false;
    m_nTicks = 0;
}

int CAnimateTickTick::Update() {
    ++m_nTicks;
    auto* record = static_cast<ANIMATE_TICK_TICK_T*>(m_pParam);
    // A count of 3 ends on the third Update, and zero or less on the first. Without a record it
    // goes on counting and does not end by itself.
    if (record && m_nTicks >= record->ticks) {
        // Here alone the report comes before Stop.
        SendFinished();
        // Until this call m_bFinished is still false, so that is what the event goes out with.
        Stop();
    }
    return 0;
}

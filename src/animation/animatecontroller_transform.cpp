// The transitions that transform a surface's picture: flip about the vertical axis, and zoom.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/sys/trace.h"
#include "src/animation/animate_internal.h"
#include "vyrel/animate.h"
#include "vyrel/displaymanage.h"
#include "vyrel/vybitmap.h"

using vyrel::animation::saturate;
using vyrel::animation::SurfaceLock;
using vyrel::animation::truncate;

namespace {

constexpr const char* kFile = "src/animation/animatecontroller";

// Gives null when the surface has no bitmap, so callers must test the result before drawing. The
// surface itself must not be null.
CVyBitmap* image_of(CFrameSurface* surface) {
    CMemBitmap* bitmap = surface->GetSurfaceBitmap();
    return bitmap ? bitmap->GetBMP() : nullptr;
}

// A translucent picture is blended over the screen as captured, not over its previous tick.
void restore_under(CFrameSurface* surface, _WRect* area) {
    // Runs for opaque surfaces too, so one that is no longer translucent keeps no background
    // rectangle from an earlier tick.
    surface->RemoveBackGroundDirtyRect();
    if (surface->GetAlpha() >= 255)
        return;
    if (CMemBitmap* background = surface->GetBestFitBackGround(area))
        surface->AddDirtyRect(area, 255, background, true, false, true);
}

// The least step of a flip (degrees) and of a zoom (scale units): slower records are kept
// at it, so none stalls, and one that would turn back goes on forward.
constexpr float kLeastDegrees = 0.25f;
constexpr float kLeastScale = 1.0f / 64;

float at_least(float step, float least) {
    return step >= least ? step : least;
}

// value + step, at least one representable value further: large values swallow small steps.
float advance(float value, float step) {
    const float next = value + (step >= 0 ? step : 0);
    return next > value ? next : std::nextafter(value, INFINITY);
}

} // namespace

// --- Flip -------------------------------------------------------------------------------------

void CAnimateFlipController::Start() {
    CAnimateController::Start();
    auto* record = static_cast<ANIMATE_FLIP_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record)
        return;
    SurfaceLock lock;
    m_nCurrentAngle = truncate(record->startAngle);
    m_fAngle = static_cast<float>(m_nCurrentAngle);
    m_pSurface->SetRemoveFlag(false);
    _WRect r;
    m_pSurface->GetRect(&r);
    const int32_t cx = saturate(int64_t(r.x) + r.w / 2), cy = saturate(int64_t(r.y) + r.h / 2);
    // Every whole angle the flip can show, so that no tick projects outside the captured box.
    const int32_t start = m_nCurrentAngle, end = truncate(record->endAngle);
    int64_t low = std::min(start, end), high = std::max(start, end);
    if (high - low >= 360)
        high = low + 359; // the projection repeats every turn
    int32_t width = r.w, height = r.h;
    if (CVyBitmap* image = image_of(m_pSurface)) {
        auto measure = [&](int64_t angle) {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            image->GetRotateYDestSize(x1, y1, x2, y2, static_cast<double>(angle),
                                      static_cast<double>(record->viewDistance));
            width = std::max<int32_t>(width, saturate(int64_t(x2) - x1));
            height = std::max<int32_t>(height, saturate(int64_t(y2) - y1));
        };
        if (m_nEdgeOnAngle >= low && m_nEdgeOnAngle <= high)
            measure(m_nEdgeOnAngle);
        for (int64_t angle = low; angle <= high; ++angle)
            measure(angle);
    }
    _WRect box{saturate(int64_t(cx) - width / 2), saturate(int64_t(cy) - height / 2), width,
               height};
    m_rcAngle = box;
    // A near view distance projects far beyond the window: only what it shows is captured and
    // drawn.
    m_rcBox = box;
    if (!ClipToScreen(&m_rcBox)) {
        m_rcBox = {0, 0, 0, 0};
        m_bFinished = true; // nothing of it can be seen: the first update ends it
        return;
    }
    CaptureBackGround(&m_rcBox);
    m_pSurface->SetRect(&m_rcBox);
    m_pSurface->SetViewPort(&m_rcBox);
    m_pSurface->Aggregate();
    m_pSurface->Save();
    AddFrameSurfaceToDisplay(m_pSurface);
}

int CAnimateFlipController::Update() {
    CAnimateController::Update();
    auto* record = static_cast<ANIMATE_FLIP_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record) {
        // Nothing to move (no picture, or its picture went): waiting would hold the thread.
        ReportEnd();
        return 0;
    }
    if (m_bFinished) {
        ReportEnd();
        return 0;
    }
    {
        SurfaceLock lock;
        m_fAngle = advance(m_fAngle, at_least(StepOf(m_nTickCount), kLeastDegrees));
        m_nCurrentAngle = truncate(m_fAngle);
        if (m_fAngle >= record->endAngle) {
            m_fAngle = record->endAngle;
            m_nCurrentAngle = truncate(record->endAngle);
            m_bFinished = true;
        }
        m_pSurface->Restore();
        const int32_t cx = saturate(int64_t(m_rcAngle.x) + m_rcAngle.w / 2);
        const int32_t cy = saturate(int64_t(m_rcAngle.y) + m_rcAngle.h / 2);
        CVyBitmap* image = image_of(m_pSurface);
        if (image) {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            image->GetRotateYDestSize(x1, y1, x2, y2, static_cast<double>(m_nCurrentAngle),
                                      static_cast<double>(record->viewDistance));
            m_rcAngle.w = saturate(int64_t(x2) - x1);
            m_rcAngle.h = saturate(int64_t(y2) - y1);
            m_rcAngle.x = saturate(int64_t(cx) - m_rcAngle.w / 2);
            m_rcAngle.y = saturate(int64_t(cy) - m_rcAngle.h / 2);
        }
        CMemBitmap* background = m_pSurface->GetBestFitBackGround(&m_rcBox);
        VY_ASSERT(kFile, background != nullptr);
        if (image && background) {
            image->SetBackGround(background->GetBMP(),
                                 saturate(int64_t(m_rcAngle.x) - background->x),
                                 saturate(int64_t(m_rcAngle.y) - background->y));
            m_pSurface->Rotate(static_cast<float>(m_nCurrentAngle), record->viewDistance);
            // The background belongs to this controller and goes with it; the image must not
            // keep pointing at it.
            image->SetBackGround(nullptr, 0, 0);
            _WRect box;
            m_pSurface->GetRect(&box);
            restore_under(m_pSurface, &box);
        }
        m_pSurface->SetUpdated(true);
    }
    if (m_bFinished)
        ReportEnd();
    return 0;
}

// --- Zoom -------------------------------------------------------------------------------------

void CAnimateZoomController::Start() {
    CAnimateController::Start();
    auto* record = static_cast<ANIMATE_ZOOM_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record)
        return;
    SurfaceLock lock;
    _WRect r;
    m_pSurface->GetRect(&r);
    m_rcStart = r;
    CRectOp::ZoomRect(&r, &m_rcZoom, record->factor);
    m_fCurrentScale = 1.0f;
    _WRect area = m_rcZoom;
    // Zooming in, the largest picture is factor x endScale times the start.
    if (record->zoomIn == 1)
        CRectOp::ZoomRect(&r, &area, record->factor * static_cast<float>(record->endScale));
    // A large factor reaches far beyond the window: only what it shows is captured and drawn.
    m_rcBound = area;
    if (!ClipToScreen(&m_rcBound))
        m_rcBound = {0, 0, 0, 0};
    CaptureBackGround(&area);
    m_pSurface->Aggregate();
    m_pSurface->Save();
    AddFrameSurfaceToDisplay(m_pSurface);
}

int CAnimateZoomController::Update() {
    CAnimateController::Update();
    auto* record = static_cast<ANIMATE_ZOOM_PARAM_T*>(m_pParam);
    if (!m_pSurface || !record) {
        // Nothing to move (no picture, or its picture went): waiting would hold the thread.
        ReportEnd();
        return 0;
    }
    {
        SurfaceLock lock;
        m_pSurface->Restore();
        m_fCurrentScale = advance(m_fCurrentScale, at_least(StepOf(m_nTickCount), kLeastScale));
        const float endScale = static_cast<float>(record->endScale);
        if (m_fCurrentScale > endScale) {
            m_fCurrentScale = endScale;
            m_bFinished = true;
        }
        float factor = record->factor;
        _WRect zoomed, area;
        if (record->zoomIn == 1) {
            factor = factor * m_fCurrentScale;
            CRectOp::ZoomRect(&m_rcStart, &zoomed, factor);
            area = zoomed;
        } else {
            factor = factor / m_fCurrentScale;
            CRectOp::ZoomRect(&m_rcStart, &zoomed, factor);
            area = m_rcZoom;
        }
        const bool shown = ::IntersectRect(&area, &area, &m_rcBound);
        CMemBitmap* background = shown ? m_pSurface->GetBestFitBackGround(&area) : nullptr;
        VY_ASSERT(kFile, background != nullptr || !shown);
        CVyBitmap* image = image_of(m_pSurface);
        if (background && image) {
            int tx = area.x, ty = area.y;
            background->ScreenToClient(tx, ty);
            CVyBitmap* clone = background->CloneBmp(tx, ty, area.w, area.h);
            image->SetBackGround(clone, saturate(int64_t(zoomed.x) - area.x),
                                 saturate(int64_t(zoomed.y) - area.y));
            m_pSurface->Zoom(record->zoomIn, factor);
            image->SetBackGround(nullptr, 0, 0);
            delete clone;
            m_pSurface->SetRect(&area);
            m_pSurface->RemoveRect(m_pSurface->GetSurfaceBitmap());
            restore_under(m_pSurface, &area);
            m_pSurface->AddDirtyRect(&area, -1, nullptr, false, true, false);
        }
        m_rcZoom = zoomed;
        m_pSurface->SetUpdated(true);
    }
    if (m_bFinished)
        ReportEnd();
    return 0;
}

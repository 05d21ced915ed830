// Upload logic of the host kit.
#include "host/sdl/surface_presenter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vyrel::host {
namespace {

// Widened before multiplying, so the product is not computed in 32 bits.
long long Area(const RECT& r) {
    return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

int SurfaceWidth(HWND window) {
    int width = 0;
    VyWindowPixels(window, &width, nullptr);
    return width;
}

int SurfaceHeight(HWND window) {
    int height = 0;
    VyWindowPixels(window, nullptr, &height);
    return height;
}

} // namespace

// Clips to the window first; an area left empty is dropped and asks for no wake. An area already
// covered is not stored, yet still reaches the wake check, so after WakeLost even a duplicate asks
// again.
bool PendingDamage::Add(const RECT& area) {
    RECT r{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
           std::min<LONG>(area.right, m_width), std::min<LONG>(area.bottom, m_height)};
    if (r.left >= r.right || r.top >= r.bottom)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::none_of(m_areas.begin(), m_areas.end(),
                     [&](const RECT& pending) { return Contains(pending, r); })) {
        m_areas.push_back(r);
        Coalesce();
    }
    const bool wake = !m_woken;
    m_woken = true;
    return wake;
}

// Merges every pair whose bounding box costs no more pixels than the two apart, then, above the
// limit, the pairs that waste least.
void PendingDamage::Coalesce() {
    // Waste is the bounding box minus both areas. Two 10 by 10 squares side by side waste 200 -
    // 200 = 0 and merge; with a gap of 20 between them they waste 400 - 200 = 200 and stay apart.
    // Each further pass follows the removal of one area, so the loop ends.
    for (;;) {
        bool merged = false;
        size_t bestI = 0, bestJ = 0;
        long long bestWaste = std::numeric_limits<long long>::max();
        for (size_t i = 0; i < m_areas.size() && !merged; ++i)
            for (size_t j = i + 1; j < m_areas.size(); ++j) {
                const long long waste =
                    Area(Union(m_areas[i], m_areas[j])) - Area(m_areas[i]) - Area(m_areas[j]);
                // The scan restarts after a merge, because the grown box may now merge with areas
                // already passed.
                if (waste <= 0) {
                    m_areas[i] = Union(m_areas[i], m_areas[j]);
                    m_areas.erase(m_areas.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
                if (waste < bestWaste)
                    bestWaste = waste, bestI = i, bestJ = j;
            }
        if (merged)
            continue;
        if (m_areas.size() <= kMaxAreas)
            return;
        // Reached only after a full scan without a merge, so the best pair is valid. bestJ is
        // greater than bestI, so erasing it does not shift the merged area.
        m_areas[bestI] = Union(m_areas[bestI], m_areas[bestJ]);
        m_areas.erase(m_areas.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
}

void PendingDamage::WakeLost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = false;
}

// Empties the set and clears the wake mark under one lock, so an area added afterwards asks for a
// new wake rather than relying on the one already used.
std::vector<RECT> PendingDamage::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = false;
    return std::exchange(m_areas, {});
}

bool PendingDamage::HasPending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_areas.empty();
}

// The window's size is read once, here, and bounds all later clipping. The callback is registered
// in the body, after the members it uses are built.
SurfacePresenter::SurfacePresenter(HWND window, WakeProc wake)
    : m_window(window), m_wake(std::move(wake)),
      m_damage(SurfaceWidth(window), SurfaceHeight(window)) {
    VySetPresenter(m_window, &SurfacePresenter::Present, this);
}

SurfacePresenter::~SurfacePresenter() {
    VySetPresenter(m_window, nullptr, nullptr);
}

void SurfacePresenter::Present(void* context, HWND, const RECT* area) {
    auto* self = static_cast<SurfacePresenter*>(context);
    if (area)
        self->AddArea(*area);
}

// The wake runs after Add has released its mutex, so the wake procedure may itself query the
// pending set.
void SurfacePresenter::AddArea(const RECT& area) {
    if (m_damage.Add(area) && m_wake && !m_wake())
        m_damage.WakeLost();
}

long SurfacePresenter::Pump(FrameSink& sink, int* areaCount) {
    const std::vector<RECT> areas = m_damage.Take();
    if (areaCount)
        *areaCount = static_cast<int>(areas.size());
    if (areas.empty())
        return 0;
    long total = 0;
    for (const RECT& r : areas)
        total += static_cast<long>(Area(r));
    // The buffer is a member, so its capacity is reused from one pump to the next.
    m_staging.resize(static_cast<size_t>(total));
    // Copied out inside the pixel bracket, which no flush overlaps, and uploaded after it, so
    // painters wait only for memcpy and a frame is never half composed.
    {
        int width = 0, height = 0;
        const uint32_t* pixels = VyLockWindowPixels(m_window, &width, &height);
        if (!pixels)
            return 0;
        uint32_t* out = m_staging.data();
        // Packs the areas end to end without row gaps. For edges 2, 1, 5, 3 in a window 10 wide,
        // three pixels are copied from index 12 and three from index 22.
        for (const RECT& r : areas) {
            const size_t rowPixels = static_cast<size_t>(r.right - r.left);
            for (LONG y = r.top; y < r.bottom; ++y, out += rowPixels)
                std::memcpy(out, pixels + static_cast<size_t>(y) * width + r.left,
                            rowPixels * sizeof(uint32_t));
        }
        VyUnlockWindowPixels(m_window);
    }
    const uint32_t* in = m_staging.data();
    // Must walk the areas in the order they were packed. The stride is the area's own width, not
    // the window's, because the staging rows are tight.
    for (const RECT& r : areas) {
        sink.Upload(r, in, r.right - r.left);
        in += Area(r);
    }
    return total;
}

} // namespace vyrel::host

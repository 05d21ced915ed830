// The compositor: a flush composes every updated surface's dirty nodes into the back buffer and
// hands the changed areas to the window. Each node is worked out once into a step (where it
// lands, from where, how); the steps feed both the composition plan and the loop that draws.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "vyrel/displaymanage.h"
#include "platform/sys/workers.h"
#include "platform/window/window_pixels.h"
#include "src/display/compose_plan.h"
#include "src/display/compositor.h"
#include "src/display/display_internal.h"
#include "src/display/frame_batch.h"
#include "src/display/paint_cycle.h"
#include "src/display/hooks.h"
#include "src/geometry/coords.h"

namespace vyrel::display {

namespace {

std::atomic<FlushClock*> g_flush_clock{nullptr};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How a node's pixels reach the back buffer.
enum class ComposeOp : uint8_t {
    None,    // nothing this flush
    InPlace, // a direct paint drew them there already; only the window is told
    Copy,    // copied from the node's bitmap
    Blend,   // blended from the node's bitmap at the step's alpha
};

// What becomes of a node once the flush has composed it.
enum class NodeFate : uint8_t {
    Resume, // suspended for this flush; it takes part again from the next
    Wait,   // it lies outside the viewport: kept, even if one-shot, until it comes into view
    Done,   // composed (perhaps as nothing): a one-shot node is deleted
};

// One dirty node as this flush composes it.
struct ComposeStep {
    SDL_Rect* node;
    _WRect area; // on screen, moved by the surface's offset and cut to its viewport
    int alpha;   // of a blend
    ComposeOp op;
    NodeFate fate;
    bool displaced; // the node's pixels are moved by the surface's offset
    // The one rule of what hides what lies under it: pixels written whole, not blended.
    bool opaque() const { return op == ComposeOp::InPlace || op == ComposeOp::Copy; }
};

ComposeStep resolve(CFrameSurface* s, SDL_Rect* n, bool clipped, const _WRect& viewport,
                    int offsetX, int offsetY) {
    ComposeStep step{n, {n->x, n->y, n->w, n->h}, 255, ComposeOp::None, NodeFate::Done, false};
    if (n->GetDrawOp() == DRAWOP_SUSPENDED) {
        step.area = {0, 0, 0, 0};
        step.fate = NodeFate::Resume;
        return step;
    }
    // A slipping surface shows its content moved by the blit offset; backgrounds stay put.
    step.displaced = (offsetX || offsetY) && n->IsPlusOffset() && !n->IsBackGround();
    if (step.displaced) {
        step.area.x = coords::wrap(int64_t(step.area.x) + offsetX);
        step.area.y = coords::wrap(int64_t(step.area.y) + offsetY);
    }
    const bool empty = step.area.w <= 0 || step.area.h <= 0;
    // Only an area that lies outside the viewport waits for it. An empty one is composed as
    // nothing and, if one-shot, deleted: otherwise every overlap cut would leave one more behind.
    if (clipped && !empty && !::IntersectRect(&step.area, &step.area, &viewport)) {
        step.area = {0, 0, 0, 0};
        step.fate = NodeFate::Wait;
        return step;
    }
    if (!n->bitmap || empty) {
        step.area = {0, 0, 0, 0};
        return step;
    }
    if (is_view(n->bitmap) && !step.displaced) {
        step.op = ComposeOp::InPlace; // whatever its alpha says
    } else if ((s->GetAlpha() == 255 && n->alpha == 255) || n->IsBackGround()) {
        step.op = ComposeOp::Copy;
    } else {
        step.op = ComposeOp::Blend;
        step.alpha = n->alpha < 255 ? n->alpha : s->GetAlpha();
    }
    return step;
}

// Which pieces of the steps to compose: each pixel once, under the last opaque step over it.
void plan_composition(const std::vector<ComposeStep>& steps, CMemBitmap* view, int offsetX,
                      int offsetY, ComposePlan& plan) {
    if (steps.size() < 2)
        return;
    // A direct paint's own steps draw nothing: when there are no others, there is nothing to cut.
    if (view) {
        bool others = false;
        for (const ComposeStep& step : steps)
            others = others || (step.node->bitmap != view && step.fate != NodeFate::Resume);
        if (!others)
            return;
    }
    const size_t limit = view ? SIZE_MAX : ComposePlan::kMaxNodes;
    if (steps.size() > limit)
        return; // every step composed whole
    thread_local std::vector<ComposePlan::Node> t_nodes;
    std::vector<ComposePlan::Node>& nodes = t_nodes;
    nodes.clear();
    for (const ComposeStep& step : steps) {
        // A copy writes only inside its bitmap, moved as the node is.
        _WRect source{0, 0, 0, 0};
        if (const CMemBitmap* b = step.op != ComposeOp::None ? step.node->bitmap : nullptr)
            source = {coords::wrap(int64_t(b->x) + (step.displaced ? offsetX : 0)),
                      coords::wrap(int64_t(b->y) + (step.displaced ? offsetY : 0)), b->w, b->h};
        nodes.push_back({step.area, source, step.opaque()});
    }
    // With a direct paint, the cuts are what keeps the steps under later ones from covering
    // pixels the paint drew last: they are made however many steps there are.
    plan.Build(nodes, limit);
}

} // namespace

void set_flush_clock(FlushClock* clock) {
    g_flush_clock.store(clock);
}
FlushClock* flush_clock() {
    return g_flush_clock.load(std::memory_order_relaxed);
}

} // namespace vyrel::display

void CDisplayManage::ComposeSurface(CFrameSurface* s, CDC* bufferDC) {
    using namespace vyrel::display;
    if (s->IsMemorySurface() && s->GetWidget()) {
        // The siblings stacked above the widget cut their areas out of its nodes first.
        const WidgetHooks* hooks = widget_hooks();
        if (hooks && hooks->container_of && hooks->recalculate_overlap)
            if (void* container = hooks->container_of(s->GetWidget()))
                hooks->recalculate_overlap(container, static_cast<CMemoryFrameSurface*>(s));
    }
    _WRect viewport;
    const bool clipped = s->GetViewPort(&viewport);
    int offsetX = 0, offsetY = 0;
    s->GetBitBltOffset(offsetX, offsetY);
    CDirtyTable* table = s->GetDirtyTable();
    // Kept per thread: a flush resolves every surface, and the steps are dropped at once.
    thread_local std::vector<ComposeStep> t_steps;
    std::vector<ComposeStep>& steps = t_steps;
    steps.clear();
    for (SDL_Rect* n = table->GetFirst(); n; n = n->next)
        steps.push_back(resolve(s, n, clipped, viewport, offsetX, offsetY));

    CMemBitmap* view = is_view(s->GetSurfaceBitmap()) ? s->GetSurfaceBitmap() : nullptr;
    // A direct paint's pixels that it left blank read as black, as in a new bitmap of its own;
    // they are made black where the window is to receive them, before anything composes over
    // them. The rest of its area keeps what the window showed.
    if (view)
        for (const ComposeStep& step : steps)
            if (step.op == ComposeOp::InPlace && step.node->bitmap == view)
                settle_view(view, step.area);

    ComposePlan plan;
    plan_composition(steps, view, offsetX, offsetY, plan);

    // Consecutive steps usually copy from one bitmap: its DC is made once for the run.
    CMemBitmap* sourceBitmap = nullptr;
    CDC* sourceDC = nullptr;
    auto release_source = [&] {
        if (sourceDC)
            sourceBitmap->ReleaseMemDC(sourceDC);
        sourceBitmap = nullptr;
        sourceDC = nullptr;
    };
    std::vector<_WRect> pieces;
    // Areas drawn in place and told to the window so far (the latest ones): a picture drawn on
    // a fill lies inside the fill's area, which the window already hears of.
    thread_local std::vector<_WRect> t_drawn;
    std::vector<_WRect>& drawn = t_drawn;
    drawn.clear();
    constexpr size_t kDrawnKept = 8;
    for (size_t i = 0; i < steps.size(); ++i) {
        const ComposeStep& step = steps[i];
        SDL_Rect* n = step.node;
        if (step.op != ComposeOp::None) {
            if (plan.Whole()) {
                pieces.resize(1);
                pieces[0] = step.area;
            } else {
                plan.Pieces(i, step.area, pieces);
            }
            for (_WRect& piece : pieces) {
                int sx = piece.x, sy = piece.y;
                if (step.displaced) {
                    sx = vyrel::coords::wrap(int64_t(sx) - offsetX);
                    sy = vyrel::coords::wrap(int64_t(sy) - offsetY);
                }
                n->bitmap->ScreenToClient(sx, sy);
                switch (step.op) {
                case ComposeOp::InPlace: {
                    // The window is told of each area once: a later step inside one before it
                    // (a picture on the fill under it) adds nothing.
                    bool inside = false;
                    for (size_t d = drawn.size(); d-- > 0 && !inside;)
                        inside = CRectOp::IsRectContain(&drawn[d], &piece) == &drawn[d];
                    if (inside)
                        continue;
                    if (drawn.size() == kDrawnKept)
                        drawn.erase(drawn.begin());
                    drawn.push_back(piece);
                    break;
                }
                case ComposeOp::Copy:
                    if (sourceBitmap != n->bitmap) {
                        release_source();
                        sourceBitmap = n->bitmap;
                        sourceDC = sourceBitmap->CreateMemDC();
                    }
                    bufferDC->BitBlt(piece.x, piece.y, piece.w, piece.h, sourceDC, sx, sy, SRCCOPY);
                    break;
                case ComposeOp::Blend:
                    release_source();
                    s->DrawTransparentBmp(n->bitmap, piece.x, piece.y, piece.w, piece.h, sx, sy,
                                          piece.w, piece.h, step.alpha);
                    break;
                case ComposeOp::None:
                    break;
                }
                m_pScreenBuffer->AddDirtyRect(&piece);
            }
        }
        if (step.fate == NodeFate::Resume) {
            n->SetDrawOp(DRAWOP_EVERY);
        } else if (step.fate == NodeFate::Done && n->GetDrawOp() == DRAWOP_ONCE) {
            table->Remove(n);
            delete n;
        }
    }
    steps.clear();
    release_source();
}

int CDisplayManage::FlushSurface() {
    if (!m_pLock)
        return 0;
    // What a frame scope collected is painted first, under what this flush composes.
    vyrel::display::paint_collected(this);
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
        const vyrel::display::WidgetHooks* hooks = vyrel::display::widget_hooks();
        if (hooks && hooks->draw_overlay)
            hooks->draw_overlay(this, bufferDC, m_pScreenBuffer->GetDirtyTable());
    }
    m_pScreenBuffer->ReleaseBufferDC(bufferDC);
    const int64_t composed = clock ? vyrel::display::now_ns() : 0;
    // Painting several areas, the window hears of them all at the end, each pixel once.
    if (!vyrel::display::flush_held(this))
        m_pScreenBuffer->FlushToScreen();
    if (clock) {
        clock->compose_ns += composed - start;
        clock->copy_ns += vyrel::display::now_ns() - composed;
    }
    return 0;
}

// Frame scopes: the repaints asked for between VyBeginFrame and VyEndFrame, kept in order and
// painted together at the end. The window then hears of each changed pixel once, instead of once
// per change, and an area asked for again is painted once.
#include "src/display/frame_batch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/trace.h"
#include "vyrel/displaymanage.h"

namespace vyrel::display {

namespace {

// Beyond this many areas a frame paints their bounding box: a storm of changes costs one
// repaint, not a walk of the tree for each.
constexpr size_t kMaxAreas = 512;

struct CollectedTree {
    PaintTree tree;
    std::vector<_WRect> areas; // in the order asked for
};

struct FrameScope {
    CDisplayManage* display;
    std::thread::id owner;
    std::vector<CollectedTree> trees;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<FrameScope>> g_scopes; // open scopes, one per display manager
std::atomic<int> g_openScopes{0};
// Whether the calling thread may hold a scope: a hint that spares every paint the lock.
thread_local bool t_mayHold = false;
// Set while this thread paints what a scope collected: those paints go at once.
thread_local int t_paintingCollected = 0;
// Whether this thread collected areas not painted yet: a flush without any asks nothing.
thread_local bool t_collected = false;

// The areas are kept in the order they were asked for and painted in it, each as its own paint
// would paint it, so that every pixel ends as its last paint leaves it. An area that a later
// one covers is dropped: the later paint would draw over all of it anyway.
void add_area(std::vector<_WRect>& areas, const _WRect& area) {
    const int64_t right = int64_t(area.x) + area.w, bottom = int64_t(area.y) + area.h;
    std::erase_if(areas, [&](const _WRect& e) {
        return e.x >= area.x && e.y >= area.y && int64_t(e.x) + e.w <= right &&
               int64_t(e.y) + e.h <= bottom;
    });
    if (areas.size() >= kMaxAreas) {
        _WRect all = area;
        for (const _WRect& a : areas)
            UnionRect(&all, &all, &a);
        areas.assign(1, all);
        return;
    }
    areas.push_back(area);
}

// Takes the scope of display out of the list (null: none).
std::unique_ptr<FrameScope> take_scope(CDisplayManage* display) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (auto it = g_scopes.begin(); it != g_scopes.end(); ++it)
        if ((*it)->display == display) {
            std::unique_ptr<FrameScope> scope = std::move(*it);
            g_scopes.erase(it);
            g_openScopes.fetch_sub(1);
            return scope;
        }
    return nullptr;
}

void paint_trees(CDisplayManage* display, std::vector<CollectedTree>& trees) {
    struct Painting {
        Painting() { ++t_paintingCollected; }
        ~Painting() { --t_paintingCollected; }
    } painting;
    for (CollectedTree& t : trees) {
        PaintCycle::PaintAreas(display, t.tree, t.areas);
    }
}

} // namespace

bool collect_in_frame(CDisplayManage* display, const PaintTree& tree, const _WRect& area) {
    if (!t_mayHold || t_paintingCollected || g_openScopes.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> guard(g_mutex);
    for (auto& scope : g_scopes) {
        if (scope->display != display)
            continue;
        if (scope->owner != std::this_thread::get_id())
            return false; // another thread's frame: this paint is as it always was
        for (CollectedTree& t : scope->trees)
            if (t.tree.root == tree.root) {
                add_area(t.areas, area);
                t_collected = true;
                return true;
            }
        scope->trees.push_back({tree, {area}});
        t_collected = true;
        return true;
    }
    return false;
}

void paint_collected(CDisplayManage* display) {
    if (!t_collected || t_paintingCollected || g_openScopes.load(std::memory_order_relaxed) == 0)
        return;
    std::vector<CollectedTree> trees;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        for (auto& scope : g_scopes)
            if (scope->display == display && scope->owner == std::this_thread::get_id())
                trees.swap(scope->trees);
        // Scopes of other display managers may still hold some: asked again next time.
        t_collected = false;
        for (auto& scope : g_scopes)
            t_collected = t_collected ||
                          (scope->owner == std::this_thread::get_id() && !scope->trees.empty());
    }
    paint_trees(display, trees);
}

void frame_display_going(CDisplayManage* display) {
    if (g_openScopes.load() == 0)
        return;
    take_scope(display);
}

void frame_tree_going(void* root) {
    if (g_openScopes.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    for (auto& scope : g_scopes)
        std::erase_if(scope->trees, [root](const CollectedTree& t) { return t.tree.root == root; });
}

} // namespace vyrel::display

void VyBeginFrame(CDisplayManage* display) {
    using namespace vyrel::display;
    if (!display)
        return;
    if (std::unique_ptr<FrameScope> left = take_scope(display)) {
        VY_TRACE("vyrel: VyBeginFrame found the frame before it still open (a VyEndFrame is "
                 "missing); it is closed and painted now\n");
        paint_trees(display, left->trees);
    }
    auto scope = std::make_unique<FrameScope>();
    scope->display = display;
    scope->owner = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(g_mutex);
    g_scopes.push_back(std::move(scope));
    g_openScopes.fetch_add(1);
    t_mayHold = true;
}

void VyEndFrame(CDisplayManage* display) {
    using namespace vyrel::display;
    if (!display)
        return;
    std::unique_ptr<FrameScope> scope = take_scope(display);
    if (!scope) {
        VY_TRACE("vyrel: VyEndFrame without an open frame on this display manager; nothing to "
                 "paint\n");
        return;
    }
    paint_trees(display, scope->trees);
}

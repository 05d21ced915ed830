// Keyboard focus: which widget of a root takes the keys, the Tab order, moves by arrow and the
// focus ring drawn above the tree.
#include "vyrel/focus.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

#include "vyrel/scale.h"
#include "vyrel/widget.h"
#include "src/display/paint_cycle.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"

namespace {

constexpr int kRingWidth = 2; // logical pixels: as thick to the eye on a dense screen
constexpr int kDefaultRingColour = 0x00E07810; // a strong blue, 0x00BBGGRR

struct FocusRoot {
    CContainerWidget* root = nullptr;
    CWidget* focused = nullptr;
    bool ringShown = false;
    int ringColour = kDefaultRingColour;
};

// A handful of roots at most (one per window). Widgets may be destroyed on any thread, which
// then clears them here, hence the lock; no widget is called while it is held.
std::mutex g_lock;
std::vector<FocusRoot> g_roots;
// Lets the destructor of every widget skip the lock while no root routes keys.
std::atomic<int> g_rootCount{0};
std::atomic<uint64_t> g_insertSerial{0};

// Counts the calls that reached the base HandleKeyDown, so a router sees a key left unhandled.
thread_local unsigned t_baseKeyDowns = 0;
// Widgets destroyed while this thread walks a chain of them with a key.
thread_local std::vector<const CWidget*>* t_gone = nullptr;
// Set while the focus itself calls GainFocus, which then must not change the focus again.
thread_local bool t_changing = false;

// Collects the widgets destroyed on this thread while it lasts: hooks the focus calls may
// destroy the very widgets it still holds.
class GoneWatch {
  public:
    GoneWatch() : m_pOuter(t_gone) { t_gone = &m_gone; }
    ~GoneWatch() {
        t_gone = m_pOuter;
        if (m_pOuter)
            m_pOuter->insert(m_pOuter->end(), m_gone.begin(), m_gone.end());
    }
    GoneWatch(const GoneWatch&) = delete;
    GoneWatch& operator=(const GoneWatch&) = delete;
    bool Gone(const CWidget* widget) const {
        return std::find(m_gone.begin(), m_gone.end(), widget) != m_gone.end();
    }

  private:
    std::vector<const CWidget*> m_gone;
    std::vector<const CWidget*>* m_pOuter;
};

FocusRoot* find_root(const CWidget* root) {
    for (FocusRoot& entry : g_roots)
        if (entry.root == root)
            return &entry;
    return nullptr;
}

// The widget is in root's tree: listed by each container up to root. A removed widget still
// names the container it left, so the name alone says nothing.
bool in_tree(CWidget* widget, CContainerWidget* root) {
    for (CWidget* w = widget; w; w = w->GetContainer()) {
        if (w == root)
            return true;
        if (!w->m_bListed)
            return false;
    }
    return false;
}

// In root's tree and shown: it and every container up to root are visible.
bool shown_under(CWidget* widget, CContainerWidget* root) {
    for (CWidget* w = widget; w; w = w->GetContainer()) {
        if (!w->m_bVisible)
            return false;
        if (w == root)
            return true;
        if (!w->m_bListed)
            return false;
    }
    return false;
}

// The part of the widget the containers around it let be seen, in screen coordinates.
bool visible_rect(CWidget* widget, _WRect& out) {
    widget->GetRectAsScreen(&out);
    for (CContainerWidget* c = widget->GetContainer(); c; c = c->GetContainer()) {
        _WRect view;
        c->GetViewPort(&view);
        c->ClientToScreen(&view);
        if (!IntersectRect(&out, &out, &view))
            return false;
    }
    return out.w > 0 && out.h > 0;
}

// Focusable widgets in tree order: depth first, siblings by level and then by insertion, so the
// raise that focus brings (which reorders the stacking list) leaves the order alone. Hidden
// widgets and all they hold are left out, and so is what a focusable widget holds: it takes the
// keys for everything inside it (a list's rows).
void collect(CWidget* widget, std::vector<CWidget*>& out) {
    if (!widget->m_bVisible)
        return;
    if (widget->m_bFocusable) {
        out.push_back(widget);
        return;
    }
    auto* container = dynamic_cast<CContainerWidget*>(widget);
    if (!container || !container->m_pFirstChild)
        return;
    std::vector<CWidget*> children;
    for (CWidget* c = container->m_pFirstChild; c; c = c->m_pNextSibling)
        children.push_back(c);
    std::stable_sort(children.begin(), children.end(), [](const CWidget* a, const CWidget* b) {
        if (a->m_nZLevel != b->m_nZLevel)
            return a->m_nZLevel < b->m_nZLevel;
        return a->m_nInsertSerial < b->m_nInsertSerial;
    });
    for (CWidget* c : children)
        collect(c, out);
}

std::vector<CWidget*> tab_order(CContainerWidget* root) {
    std::vector<CWidget*> all;
    collect(root, all);
    std::vector<CWidget*> order;
    for (CWidget* w : all)
        if (w->m_nTabOrder >= 0)
            order.push_back(w);
    std::stable_sort(order.begin(), order.end(), [](const CWidget* a, const CWidget* b) {
        auto key = [](const CWidget* w) { return w->m_nTabOrder > 0 ? w->m_nTabOrder : INT_MAX; };
        return key(a) < key(b);
    });
    return order;
}

CWidget* next_in_tab_order(CContainerWidget* root, CWidget* from, bool forward) {
    std::vector<CWidget*> order = tab_order(root);
    if (order.empty())
        return nullptr;
    auto at = std::find(order.begin(), order.end(), from);
    if (at == order.end())
        return forward ? order.front() : order.back();
    size_t i = size_t(at - order.begin());
    i = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    return order[i];
}

// Whether b lies the given way from a (centre against centre), and whether it lies in a's beam:
// across the direction of travel, the two meet or touch.
bool lies_toward(int direction, _WRect* b, _WRect* a, bool& inBeam) {
    switch (direction) {
    case VYFOCUS_UP:
        inBeam = !CRectOp::RightBeforeLeft(b, a) && !CRectOp::LeftAfterRight(b, a);
        return CRectOp::Top(b, a) || CRectOp::TopLeft(b, a) || CRectOp::TopRight(b, a);
    case VYFOCUS_DOWN:
        inBeam = !CRectOp::RightBeforeLeft(b, a) && !CRectOp::LeftAfterRight(b, a);
        return CRectOp::Bottom(b, a) || CRectOp::BottomLeft(b, a) || CRectOp::BottomRight(b, a);
    case VYFOCUS_LEFT:
        inBeam = !CRectOp::BottomOverTop(b, a) && !CRectOp::TopLowBottom(b, a);
        return CRectOp::Left(b, a) || CRectOp::TopLeft(b, a) || CRectOp::BottomLeft(b, a);
    case VYFOCUS_RIGHT:
        inBeam = !CRectOp::BottomOverTop(b, a) && !CRectOp::TopLowBottom(b, a);
        return CRectOp::Right(b, a) || CRectOp::TopRight(b, a) || CRectOp::BottomRight(b, a);
    default:
        return false;
    }
}

// The nearest focusable widget that way: those in the beam before the others, then by the
// distance between centres, then by tree order.
CWidget* nearest_toward(CContainerWidget* root, CWidget* from, int direction) {
    std::vector<CWidget*> all;
    collect(root, all);
    _WRect a;
    if (!from || !visible_rect(from, a)) {
        std::vector<CWidget*> order = tab_order(root);
        return order.empty() ? nullptr : order.front();
    }
    const int64_t acx = a.x + a.w / 2, acy = a.y + a.h / 2;
    CWidget* best = nullptr;
    bool bestInBeam = false;
    int64_t bestDistance = 0;
    for (CWidget* candidate : all) {
        _WRect b;
        if (candidate == from || !visible_rect(candidate, b))
            continue;
        bool inBeam = false;
        if (!lies_toward(direction, &b, &a, inBeam))
            continue;
        const int64_t dx = int64_t(b.x + b.w / 2) - acx, dy = int64_t(b.y + b.h / 2) - acy;
        const int64_t distance = dx * dx + dy * dy;
        if (!best || (inBeam && !bestInBeam) || (inBeam == bestInBeam && distance < bestDistance)) {
            best = candidate;
            bestInBeam = inBeam;
            bestDistance = distance;
        }
    }
    return best;
}

// Where the ring lies: the focused widget's visible area; false when none is seen.
bool ring_rect(CContainerWidget* root, CWidget* widget, _WRect& out) {
    return widget && shown_under(widget, root) && visible_rect(widget, out);
}

// The four sides of a ring (some empty when the area is thin).
int ring_sides(const _WRect& r, _WRect (&sides)[4]) {
    const int across = std::min(VyScaled(kRingWidth), std::min(r.w, r.h));
    int n = 0;
    sides[n++] = {r.x, r.y, r.w, across};
    if (r.h > across)
        sides[n++] = {r.x, r.y + r.h - across, r.w, across};
    if (r.h > 2 * across) {
        sides[n++] = {r.x, r.y + across, across, r.h - 2 * across};
        if (r.w > across)
            sides[n++] = {r.x + r.w - across, r.y + across, across, r.h - 2 * across};
    }
    return n;
}

// Repaints only the ring's sides around the widget.
void repaint_ring(CContainerWidget* root, CWidget* widget) {
    _WRect r;
    if (!ring_rect(root, widget, r))
        return;
    _WRect sides[4];
    const int n = ring_sides(r, sides);
    for (int i = 0; i < n; ++i)
        root->InvalidateScreenArea(&sides[i]);
}

void show_ring(CContainerWidget* root, bool shown) {
    CWidget* focused = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (!entry || entry->ringShown == shown)
            return;
        entry->ringShown = shown;
        focused = entry->focused;
    }
    repaint_ring(root, focused);
}

// The focus as it stands: a focused widget that has left the tree is forgotten.
CWidget* current_focus(CContainerWidget* root) {
    CWidget* focused = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (!entry)
            return nullptr;
        focused = entry->focused;
    }
    if (!focused)
        return nullptr;
    if (in_tree(focused, root))
        return focused;
    std::lock_guard<std::mutex> lock(g_lock);
    if (FocusRoot* entry = find_root(root); entry && entry->focused == focused)
        entry->focused = nullptr;
    return nullptr;
}

// The highest widget between root and widget that the raise of GainFocus will lift above a
// sibling it overlaps, so that what it then covers must be repainted; null when none.
CWidget* raised_by_focus(CContainerWidget* root, CWidget* widget) {
    CWidget* raised = nullptr;
    for (CWidget* w = widget; w && w != root; w = w->GetContainer()) {
        _WRect mine;
        w->GetRectAsScreen(&mine);
        for (CWidget* above = w->m_pNextSibling; above; above = above->m_pNextSibling) {
            _WRect theirs;
            above->GetRectAsScreen(&theirs);
            if (above->m_bVisible && IntersectRect(nullptr, &mine, &theirs)) {
                raised = w;
                break;
            }
        }
    }
    return raised;
}

// Moves the focus, calling the old widget's LostFocus and the new one's GainFocus, and repaints
// the rings and what the raise uncovered. gain is false when the new widget's GainFocus is
// already under way.
bool change_focus(CContainerWidget* root, CWidget* target, bool gain) {
    CWidget* old = nullptr;
    bool ring = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (!entry || entry->focused == target)
            return false;
        old = entry->focused;
        entry->focused = target;
        ring = entry->ringShown;
    }
    if (old && ring)
        repaint_ring(root, old);
    GoneWatch watch;
    const bool was = t_changing;
    t_changing = true;
    if (old)
        old->LostFocus();
    if (target && watch.Gone(target))
        target = nullptr; // LostFocus destroyed it; the table has forgotten it already
    CWidget* raised = gain && target ? raised_by_focus(root, target) : nullptr;
    if (target && gain)
        target->GainFocus();
    t_changing = was;
    if (watch.Gone(root))
        return true;
    if (target && watch.Gone(target))
        target = raised = nullptr;
    if (raised && watch.Gone(raised))
        raised = nullptr;
    _WRect uncovered;
    if (raised && visible_rect(raised, uncovered))
        root->InvalidateScreenArea(&uncovered); // the ring comes with it
    else if (target && ring)
        repaint_ring(root, target);
    return true;
}

// The outermost focusable widget under the pointer, walking down the topmost shown widgets.
CWidget* focusable_at(CContainerWidget* root, const _WPoint& point) {
    CWidget* widget = root;
    while (widget && widget->m_bVisible) {
        if (widget->m_bFocusable)
            return widget;
        auto* container = dynamic_cast<CContainerWidget*>(widget);
        if (!container)
            return nullptr;
        _WRect view;
        container->GetViewPort(&view);
        container->ClientToScreen(&view);
        _WPoint p = point;
        if (!CRectOp::IsPtIn(&p, &view))
            return nullptr;
        const _WRect at{point.x, point.y, 1, 1};
        CWidget* next = nullptr;
        for (CWidget* c = container->ChildMeeting(&at, nullptr, false); c;
             c = container->ChildMeeting(&at, c, false)) {
            _WRect s;
            c->GetRectAsScreen(&s);
            if (c->m_bVisible && CRectOp::IsPtIn(&p, &s)) {
                next = c;
                break;
            }
        }
        widget = next;
    }
    return nullptr;
}

int direction_of_key(const WKEY_EVENT_T& key) {
    switch (key.v1) {
    case VK_TAB:
        return (key.v2 & VYKEY_MOD_SHIFT) ? VYFOCUS_PREVIOUS : VYFOCUS_NEXT;
    case VK_LEFT:
        return VYFOCUS_LEFT;
    case VK_UP:
        return VYFOCUS_UP;
    case VK_RIGHT:
        return VYFOCUS_RIGHT;
    case VK_DOWN:
        return VYFOCUS_DOWN;
    default:
        return 0;
    }
}

void route_key(CContainerWidget* root, int code, intptr_t data, int extra) {
    // The record's address travels as an integer through the event interface.
    const WKEY_EVENT_T key =
        *reinterpret_cast<const WKEY_EVENT_T*>(data); // NOLINT(performance-no-int-to-ptr)
    CWidget* focused = current_focus(root);
    if (code != WEVENT_KEY_DOWN) {
        if (focused && focused != root)
            focused->HandleEvent(code, data, extra);
        return;
    }
    show_ring(root, true);
    std::vector<CWidget*> chain;
    for (CWidget* w = focused ? focused : root; w; w = w->GetContainer()) {
        chain.push_back(w);
        if (w == root)
            break;
    }
    GoneWatch watch;
    bool handled = false;
    for (CWidget* w : chain) {
        if (watch.Gone(root))
            break;
        if (watch.Gone(w))
            continue;
        const unsigned before = t_baseKeyDowns;
        if (w->HandleKeyDown(key.v1, key.v2, key.v3) && t_baseKeyDowns == before) {
            handled = true;
            break;
        }
    }
    if (handled || watch.Gone(root))
        return;
    if (const int direction = direction_of_key(key))
        VyMoveFocus(root, direction);
}

} // namespace

namespace vyrel::widgets {

bool focus_takes_event(CContainerWidget* root, int code, intptr_t data, int extra) {
    if (g_rootCount.load(std::memory_order_acquire) == 0 || !root)
        return false;
    const bool key = code == WEVENT_KEY_DOWN || code == WEVENT_KEY_OTHER;
    if (!key && code != WEVENT_MOUSE_DOWN)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!find_root(root))
            return false;
    }
    if (key) {
        if (data)
            route_key(root, code, data, extra);
        return true; // unhandled keys reach nobody else
    }
    if (!data)
        return false;
    show_ring(root, false);
    const _WPoint point =
        *reinterpret_cast<const _WPoint*>(data); // NOLINT(performance-no-int-to-ptr)
    if (CWidget* hit = focusable_at(root, point))
        change_focus(root, hit, true);
    return false; // the press goes on through the tree
}

void note_base_key_down() {
    ++t_baseKeyDowns;
}

void focus_gained(CWidget* widget) {
    if (g_rootCount.load(std::memory_order_acquire) == 0 || t_changing || !widget)
        return;
    auto* root = dynamic_cast<CContainerWidget*>(widget->GetRootContainer());
    if (!root)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!find_root(root))
            return;
    }
    change_focus(root, widget, false);
}

void focus_forget(const CWidget* widget) {
    if (t_gone)
        t_gone->push_back(widget);
    if (g_rootCount.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    for (FocusRoot& entry : g_roots)
        if (entry.focused == widget)
            entry.focused = nullptr;
    const auto before = g_roots.size();
    g_roots.erase(std::remove_if(g_roots.begin(), g_roots.end(),
                                 [&](const FocusRoot& e) { return e.root == widget; }),
                  g_roots.end());
    g_rootCount.fetch_sub(int(before - g_roots.size()), std::memory_order_release);
}

void draw_focus_ring(CContainerWidget* root, CFrameSurface* surface) {
    if (g_rootCount.load(std::memory_order_acquire) == 0 || !root || !surface ||
        surface->IsMemorySurface())
        return;
    int colour = 0;
    _WRect ring;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (!entry || !entry->ringShown || !ring_rect(root, entry->focused, ring))
            return;
        colour = entry->ringColour;
    }
    _WRect saved;
    surface->GetClipRect(&saved);
    _WRect clip = saved;
    vyrel::display::PaintCycle* cycle = vyrel::display::PaintCycle::Current();
    if (_WRect* unbanded = cycle ? cycle->UnbandedClip(surface) : nullptr) {
        clip = *unbanded;
        if (!IntersectRect(&clip, &clip, &cycle->Band()))
            return;
    }
    surface->SetClipRect(&clip);
    const int alpha = surface->GetAlpha();
    surface->SetAlpha(255);
    _WRect sides[4];
    const int n = ring_sides(ring, sides);
    for (int i = 0; i < n; ++i)
        if (IntersectRect(nullptr, &sides[i], &clip))
            surface->FillRect(&sides[i], colour);
    surface->SetAlpha(alpha);
    surface->SetClipRect(&saved);
}

void overlay_focus_rings(CDisplayManage* display, CDC* bufferDC, CDirtyTable* changed) {
    if (g_rootCount.load(std::memory_order_acquire) == 0 || !display || !bufferDC || !changed ||
        !changed->GetFirst())
        return;
    struct Ring {
        _WRect rect;
        int colour;
    };
    std::vector<Ring> rings;
    {
        // Measured under the lock that a focus being destroyed on another thread waits for.
        std::lock_guard<std::mutex> lock(g_lock);
        for (const FocusRoot& entry : g_roots) {
            _WRect r;
            if (entry.ringShown && entry.focused && display_of_tree(entry.root) == display &&
                ring_rect(entry.root, entry.focused, r))
                rings.push_back({r, entry.ringColour});
        }
    }
    for (const Ring& ring : rings) {
        _WRect sides[4];
        const int n = ring_sides(ring.rect, sides);
        for (SDL_Rect* area = changed->GetFirst(); area; area = area->next) {
            const _WRect a{area->x, area->y, area->w, area->h};
            for (int i = 0; i < n; ++i) {
                _WRect part;
                if (IntersectRect(&part, &sides[i], &a))
                    bufferDC->FillSolidRect(part.x, part.y, part.w, part.h, COLORREF(ring.colour));
            }
        }
    }
}

bool focus_routes_keys(CWidget* widget) {
    if (g_rootCount.load(std::memory_order_acquire) == 0 || !widget)
        return false;
    CWidget* root = widget->GetRootContainer();
    std::lock_guard<std::mutex> lock(g_lock);
    return find_root(root) != nullptr;
}

uint64_t next_insert_serial() {
    return g_insertSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace vyrel::widgets

extern "C" {

void VySetKeyboardFocus(CContainerWidget* root, int on) {
    if (!root)
        return;
    CWidget* ring = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (on) {
            if (!entry) {
                g_roots.push_back(FocusRoot{root});
                g_rootCount.fetch_add(1, std::memory_order_release);
            }
            return;
        }
        if (!entry)
            return;
        if (entry->ringShown)
            ring = entry->focused;
        g_roots.erase(g_roots.begin() + (entry - g_roots.data()));
        g_rootCount.fetch_sub(1, std::memory_order_release);
    }
    // Gone from the table, so the repaint leaves the ring out.
    if (ring && shown_under(ring, root)) {
        _WRect r;
        if (visible_rect(ring, r)) {
            _WRect sides[4];
            const int n = ring_sides(r, sides);
            for (int i = 0; i < n; ++i)
                root->InvalidateScreenArea(&sides[i]);
        }
    }
}

int VyMoveFocus(CContainerWidget* root, int direction) {
    if (!root)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!find_root(root))
            return 0;
    }
    CWidget* from = current_focus(root);
    CWidget* target = nullptr;
    if (direction == VYFOCUS_NEXT || direction == VYFOCUS_PREVIOUS)
        target = next_in_tab_order(root, from, direction == VYFOCUS_NEXT);
    else if (direction >= VYFOCUS_LEFT && direction <= VYFOCUS_DOWN)
        target = nearest_toward(root, from, direction);
    if (!target || target == from)
        return 0;
    return change_focus(root, target, true) ? 1 : 0;
}

CWidget* VyGetKeyboardFocus(CContainerWidget* root) {
    return root ? current_focus(root) : nullptr;
}

int VySetFocusWidget(CContainerWidget* root, CWidget* widget) {
    if (!root)
        return 0;
    if (widget && !in_tree(widget, root))
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!find_root(root))
            return 0;
    }
    change_focus(root, widget, true);
    return 1;
}

void VySetFocusRingColour(CContainerWidget* root, int colour) {
    CWidget* focused = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        FocusRoot* entry = find_root(root);
        if (!entry || entry->ringColour == colour)
            return;
        entry->ringColour = colour;
        if (entry->ringShown)
            focused = entry->focused;
    }
    if (focused)
        repaint_ring(root, focused);
}

int VyIsFocusRingShown(CContainerWidget* root) {
    std::lock_guard<std::mutex> lock(g_lock);
    FocusRoot* entry = find_root(root);
    return entry && entry->ringShown && entry->focused ? 1 : 0;
}

} // extern "C"

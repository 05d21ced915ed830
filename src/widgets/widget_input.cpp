// Input: routing of event codes through the tree, the drag handler, keys and focus.
#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "vyrel/widget.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"
#include "platform/sys/memory.h"

namespace {

bool is_mouse_code(int code) {
    return code >= WEVENT_MOUSE_DOWN && code <= WEVENT_MOUSE_MOVE;
}

// A widget scrolled or placed outside a container's visible area is not seen there, and a
// hidden one or one in a hidden container is not seen at all, so neither may take the pointer
// from what is seen (a header above a scrolled list, the place a moving picture left).
bool seen_at(CWidget* widget, const _WPoint* screen) {
    if (!widget->m_bVisible)
        return false;
    _WPoint point = *screen;
    for (CContainerWidget* c = widget->GetContainer(); c; c = c->GetContainer()) {
        if (!c->m_bVisible)
            return false;
        _WRect view;
        c->GetViewPort(&view);
        c->ClientToScreen(&view);
        if (!CRectOp::IsPtIn(&point, &view))
            return false;
    }
    return true;
}

// One container's walk over its snapshot of the children; walks nest down the tree.
struct Walk {
    Walk* outer;
    std::unordered_set<const CWidget*> gone; // destroyed since the snapshot was taken
};

thread_local Walk* t_walk = nullptr;

// One event's way through a tree, from the widget it was handed to. Signals raised on the way
// are emitted when it ends, so a slot that destroys widgets cannot pull the tree from under the
// walk.
struct Dispatch {
    CWidget* root;
    int code;
    // Widgets with Hovered slots that the pointer was over, with what emits on them.
    std::vector<std::pair<const CWidget*, vyrel::Signal<bool>::Emitter>> hit;
};

thread_local Dispatch* t_dispatch = nullptr;

// Widgets that took the press and so get the pointer's moves and release wherever it is, until
// the release, and the widgets the pointer is over, each with the widget its event was handed
// to. Widgets may be destroyed on any thread, hence the lock. A press may reach every child of
// a large container, so captors are found by address.
class Captors {
  public:
    using Links = vyrel::widgets::Links;
    bool Holds(CWidget* widget) const { return Links::capture_root(widget) != nullptr; }
    void Add(CWidget* widget, const CWidget* root) {
        if (Holds(widget))
            return;
        Links::capture_root(widget) = root;
        Links::capture_slot(widget) = m_Widgets.size();
        m_Widgets.push_back(widget);
        auto per = std::find_if(m_PerRoot.begin(), m_PerRoot.end(),
                                [&](const auto& p) { return p.first == root; });
        if (per == m_PerRoot.end())
            m_PerRoot.emplace_back(root, 1);
        else
            ++per->second;
        Count();
    }
    void Remove(CWidget* widget) {
        const CWidget* root = Links::capture_root(widget);
        if (!root)
            return;
        // The last captor takes the place this one leaves: no walk of the list.
        const size_t slot = Links::capture_slot(widget);
        CWidget* last = m_Widgets.back();
        m_Widgets[slot] = last;
        Links::capture_slot(last) = slot;
        m_Widgets.pop_back();
        Links::capture_root(widget) = nullptr;
        auto per = std::find_if(m_PerRoot.begin(), m_PerRoot.end(),
                                [&](const auto& p) { return p.first == root; });
        if (per != m_PerRoot.end() && --per->second == 0)
            m_PerRoot.erase(per);
        Count();
    }
    void RemoveRoot(const CWidget* root) {
        auto per = std::find_if(m_PerRoot.begin(), m_PerRoot.end(),
                                [&](const auto& p) { return p.first == root; });
        if (per == m_PerRoot.end())
            return;
        for (size_t i = m_Widgets.size(); i-- > 0;)
            if (i < m_Widgets.size() && Links::capture_root(m_Widgets[i]) == root)
                Remove(m_Widgets[i]);
    }
    template <class F> void Each(F&& f) const {
        for (CWidget* widget : m_Widgets)
            f(widget);
    }
    // Read without the lock: events with no press held skip it.
    bool Empty() const { return m_nCount.load(std::memory_order_acquire) == 0; }

  private:
    void Count() { m_nCount.store(m_Widgets.size(), std::memory_order_release); }
    // A press may reach every child of a large container: captors are listed by the slot each
    // keeps, so taking one out costs the same however many there are.
    std::vector<CWidget*> m_Widgets;
    std::vector<std::pair<const CWidget*, size_t>> m_PerRoot; // captors of each event's root
    std::atomic<size_t> m_nCount{0};
};

struct Hovered {
    const CWidget* root;
    const CWidget* widget;
    vyrel::Signal<bool>::Emitter emitter;
};
std::mutex g_pointerLock;
Captors g_captors;
std::vector<Hovered> g_hovered;

bool captures(CWidget* widget) {
    if (g_captors.Empty())
        return false;
    std::lock_guard<std::mutex> lock(g_pointerLock);
    return g_captors.Holds(widget);
}

void release_pointer(CWidget* widget) {
    if (g_captors.Empty())
        return;
    std::lock_guard<std::mutex> lock(g_pointerLock);
    g_captors.Remove(widget);
}

void release_root(const CWidget* root) {
    if (g_captors.Empty())
        return;
    std::lock_guard<std::mutex> lock(g_pointerLock);
    g_captors.RemoveRoot(root);
}

// The children of `container` through which the pointer reaches a captor it may not lie over.
void captor_paths(CContainerWidget* container, std::vector<CWidget*>& children) {
    if (g_captors.Empty())
        return;
    std::lock_guard<std::mutex> lock(g_pointerLock);
    g_captors.Each([&](CWidget* captor) {
        for (CWidget* w = captor; w;) {
            CContainerWidget* in = vyrel::widgets::Links::listed_in(w);
            if (in == container) {
                if (std::find(children.begin(), children.end(), w) == children.end())
                    children.push_back(w);
                break;
            }
            w = in;
        }
    });
}

// What the pointer is over now: widgets it left hear Hovered(false), then those it entered
// Hovered(true).
void update_hover(const Dispatch& dispatch) {
    std::vector<vyrel::Signal<bool>::Emitter> left, entered;
    {
        std::lock_guard<std::mutex> lock(g_pointerLock);
        auto over = [&](const CWidget* w) {
            return std::any_of(dispatch.hit.begin(), dispatch.hit.end(),
                               [&](const auto& h) { return h.first == w; });
        };
        std::erase_if(g_hovered, [&](Hovered& h) {
            if (h.root != dispatch.root || over(h.widget))
                return false;
            left.push_back(std::move(h.emitter));
            return true;
        });
        for (const auto& hit : dispatch.hit) {
            const auto& [widget, emitter] = hit;
            const bool known =
                std::any_of(g_hovered.begin(), g_hovered.end(), [&](const Hovered& h) {
                    return h.widget == hit.first && h.root == dispatch.root;
                });
            if (known)
                continue;
            g_hovered.push_back({dispatch.root, widget, emitter});
            entered.push_back(emitter);
        }
    }
    for (auto& e : left)
        vyrel::widgets::emit_later([e] { e.Emit(false); });
    for (auto& e : entered)
        vyrel::widgets::emit_later([e] { e.Emit(true); });
}

// Opened by every HandleEvent; the outermost is the dispatch, and ends it.
class DispatchScope {
  public:
    DispatchScope(CWidget* widget, int code) {
        if (t_dispatch)
            return;
        m_Dispatch.emplace(Dispatch{widget, code, {}});
        t_dispatch = &*m_Dispatch;
        // A press starts afresh: no widget holds the pointer from an earlier press whose
        // release never came.
        if (code == WEVENT_MOUSE_DOWN)
            release_root(widget);
    }
    ~DispatchScope() {
        if (!m_Dispatch)
            return;
        t_dispatch = nullptr;
        // The release ends every capture, also of captors it did not reach (taken out of the
        // tree meanwhile). Nothing here reads the widgets: any may be gone by now.
        if (m_Dispatch->code == WEVENT_MOUSE_UP)
            release_root(m_Dispatch->root);
        if (is_mouse_code(m_Dispatch->code))
            update_hover(*m_Dispatch);
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

  private:
    // Declared first, so that the queue flushes after the dispatch has ended.
    vyrel::widgets::SignalQueue m_Queue;
    std::optional<Dispatch> m_Dispatch;
};

class WalkScope {
  public:
    WalkScope() : m_walk{t_walk, {}} { t_walk = &m_walk; }
    ~WalkScope() { t_walk = m_walk.outer; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    Walk& walk() { return m_walk; }

  private:
    Walk m_walk;
};

} // namespace

namespace vyrel::widgets {

void note_destroyed(const CWidget* widget) {
    for (Walk* walk = t_walk; walk; walk = walk->outer)
        walk->gone.insert(widget);
    if (t_dispatch)
        std::erase_if(t_dispatch->hit, [&](const auto& h) { return h.first == widget; });
    std::lock_guard<std::mutex> lock(g_pointerLock);
    g_captors.Remove(const_cast<CWidget*>(widget)); // the destructor's own widget
    g_captors.RemoveRoot(widget);
    if (!g_hovered.empty())
        std::erase_if(g_hovered,
                      [&](const Hovered& h) { return h.widget == widget || h.root == widget; });
    focus_forget(widget);
}

void capture_pointer(CWidget* widget) {
    const CWidget* root = t_dispatch ? t_dispatch->root : widget;
    std::lock_guard<std::mutex> lock(g_pointerLock);
    g_captors.Add(widget, root);
}

} // namespace vyrel::widgets

using vyrel::widgets::lists_child;

int CWidget::HandleEvent(int code, intptr_t data, int extra) {
    DispatchScope dispatch(this, code);
    if (code == WEVENT_KEY_DOWN || code == WEVENT_KEY_OTHER) {
        if (!data)
            return 0;
        // The record's address travels as an integer through the event interface.
        WKEY_EVENT_T key =
            *reinterpret_cast<const WKEY_EVENT_T*>(data); // NOLINT(performance-no-int-to-ptr)
        HandleKeyEvent(code, &key, extra);
        return 0;
    }
    if (is_mouse_code(code)) {
        if (!data)
            return -1;
        _WPoint point =
            *reinterpret_cast<const _WPoint*>(data); // NOLINT(performance-no-int-to-ptr)
        _WPoint local = point;
        ScreenToClient(&local.x, &local.y);
        _WRect view;
        GetViewPort(&view);
        const bool over = CRectOp::IsPtIn(&local, &view) && seen_at(this, &point);
        const bool captor = code != WEVENT_MOUSE_DOWN && captures(this);
        if (!over && !(captor && (code == WEVENT_MOUSE_MOVE || code == WEVENT_MOUSE_UP)))
            return -1;
        if (over && t_dispatch && Hovered.MayHaveSlots())
            t_dispatch->hit.emplace_back(this, Hovered.Share());
        vyrel::Signal<>::Emitter clicked;
        if (code == WEVENT_MOUSE_DOWN) {
            vyrel::widgets::capture_pointer(this);
        } else if (code == WEVENT_MOUSE_UP && captor) {
            release_pointer(this);
            if (over)
                clicked = Clicked.Share(); // pressed and released over it
        }
        HandleMouseEvent(code, &point, extra);
        // The hook may have destroyed the widget: the emitter then calls nothing.
        if (clicked)
            vyrel::widgets::emit_later([clicked] { clicked.Emit(); });
        return 0;
    }
    return 0;
}

void CWidget::ReleaseCapture() {
    release_pointer(this);
}

bool CWidget::HasCapture() {
    return captures(this);
}

bool CWidget::HandleMouseEvent(int code, _WPoint* point, int) {
    if (!m_bMouseMove || !point)
        return true;
    if (code == WEVENT_MOUSE_UP)
        m_bPressed = false;
    if (code == WEVENT_MOUSE_DOWN) {
        if (m_bPressed) {
            // A second press without a release between cancels the first.
            m_bPressed = false;
            return false;
        }
        m_bPressed = true;
    }
    if (code == WEVENT_MOUSE_MOVE && m_bPressed) {
        _WRect rect;
        GetRect(&rect);
        rect.x = vyrel::widgets::wrap(int64_t(rect.x) + point->x - m_nLastPointerX);
        rect.y = vyrel::widgets::wrap(int64_t(rect.y) + point->y - m_nLastPointerY);
        SetRect(&rect, true);
        // The whole container repaints, which covers the area the widget left.
        if (CContainerWidget* container = GetContainer())
            container->InvalidateClientArea(nullptr);
    }
    m_nLastPointerX = point->x;
    m_nLastPointerY = point->y;
    return true;
}

bool CWidget::HandleKeyDown(unsigned int, unsigned int, unsigned int) {
    vyrel::widgets::note_base_key_down(); // with keyboard focus on: not handled here
    return true;
}

bool CWidget::HandleKeyEvent(int code, WKEY_EVENT_T* key, int) {
    if (code == WEVENT_KEY_DOWN && key)
        HandleKeyDown(key->v1, key->v2, key->v3);
    return true;
}

int CWidget::GainFocus() {
    vyrel::Signal<bool>::Emitter changed;
    if (!m_bFocus)
        changed = FocusChanged.Share();
    m_bFocus = true;
    if (CContainerWidget* container = GetContainer())
        container->OnChildGainFocus(this);
    vyrel::widgets::focus_gained(this);
    if (changed)
        vyrel::widgets::emit_later([changed] { changed.Emit(true); });
    return 0;
}

int CContainerWidget::HandleEvent(int code, intptr_t data, int extra) {
    DispatchScope dispatch(this, code);
    // A root with keyboard focus on takes keys to the focus instead of the whole tree.
    if (!GetContainer() && vyrel::widgets::focus_takes_event(this, code, data, extra))
        return 0;
    CWidget::HandleEvent(code, data, extra);
    if (!m_pLastChild)
        return 0;
    // Handlers may raise, remove, re-insert or destroy children (focus, lifting an item).
    // Walking the live links would then revisit children, forever when each raises itself, so
    // the order is taken before the walk, and a child that has left the list meanwhile, or been
    // destroyed, is skipped. The walk stops if this container itself is destroyed.
    // The pointer goes only to the children that may lie under it (all of them unless this
    // container keeps them in order of place); keys go to every child.
    const bool pointer = is_mouse_code(code) && data;
    _WRect at{0, 0, 0, 0};
    if (pointer) {
        const auto* p = reinterpret_cast<const _WPoint*>(data); // NOLINT(performance-no-int-to-ptr)
        at = {p->x, p->y, 1, 1};
    }
    auto step = [&](CWidget* from) {
        return pointer ? ChildMeeting(&at, from, false)
               : from  ? from->m_pPrevSibling
                       : m_pLastChild;
    };
    size_t count = 0;
    if (pointer) {
        for (CWidget* child = step(nullptr); child; child = step(child))
            ++count;
    } else {
        count = size_t(m_nChildCount > 0 ? m_nChildCount : 0);
    }
    // Captors get the moves and the release wherever the pointer is, so the walk also goes
    // down to them where this container would not yield them for that point.
    std::vector<CWidget*> toCaptors;
    const bool everyChild = count == size_t(m_nChildCount > 0 ? m_nChildCount : 0);
    if (pointer && !everyChild && (code == WEVENT_MOUSE_MOVE || code == WEVENT_MOUSE_UP))
        captor_paths(this, toCaptors);
    count += toCaptors.size();
    CWidget* local[64];
    std::unique_ptr<CWidget*[]> heap;
    CWidget** order = local;
    if (count > std::size(local)) {
        heap = vyrel::sys::try_new_array<CWidget*>(count);
        order = heap.get();
    }
    if (!order) { // no memory for the snapshot: walk the live links, as the list stands
        for (CWidget* child = step(nullptr); child; child = step(child))
            child->HandleEvent(code, data, extra);
        return 0;
    }
    size_t taken = 0;
    for (CWidget* child = step(nullptr); child && taken < count; child = step(child))
        order[taken++] = child;
    for (CWidget* child : toCaptors)
        if (taken < count && std::find(order, order + taken, child) == order + taken)
            order[taken++] = child;
    WalkScope scope;
    const Walk& walk = scope.walk();
    const uint32_t changes = m_nListChanges;
    for (size_t i = 0; i < taken; ++i) {
        if (!walk.gone.empty() && walk.gone.count(this))
            break;
        if (!walk.gone.empty() && walk.gone.count(order[i]))
            continue;
        if (m_nListChanges != changes && !lists_child(this, order[i]))
            continue;
        order[i]->HandleEvent(code, data, extra);
    }
    return 0;
}

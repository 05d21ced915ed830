// Input: routing of event codes through the tree, the drag handler, keys and focus.
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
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

// Widgets that took the press and so get the pointer's moves and release wherever it is, until
// the release. Widgets may be destroyed on any thread, hence the lock.
std::mutex g_captureLock;
std::vector<const CWidget*> g_captors;

bool captures(const CWidget* widget) {
    std::lock_guard<std::mutex> lock(g_captureLock);
    return std::find(g_captors.begin(), g_captors.end(), widget) != g_captors.end();
}

void release_pointer(const CWidget* widget) {
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_captors.erase(std::remove(g_captors.begin(), g_captors.end(), widget), g_captors.end());
}

void release_every_pointer() {
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_captors.clear();
}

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
    release_pointer(widget);
    focus_forget(widget);
}

void capture_pointer(CWidget* widget) {
    std::lock_guard<std::mutex> lock(g_captureLock);
    if (std::find(g_captors.begin(), g_captors.end(), widget) == g_captors.end())
        g_captors.push_back(widget);
}

} // namespace vyrel::widgets

using vyrel::widgets::lists_child;

int CWidget::HandleEvent(int code, intptr_t data, int extra) {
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
        // A press that starts at the top of a dispatch starts afresh: no widget holds the
        // pointer from an earlier press whose release never reached it.
        if (code == WEVENT_MOUSE_DOWN && !t_walk)
            release_every_pointer();
        _WPoint local = point;
        ScreenToClient(&local.x, &local.y);
        _WRect view;
        GetViewPort(&view);
        if (!CRectOp::IsPtIn(&local, &view) || !seen_at(this, &point)) {
            if ((code != WEVENT_MOUSE_MOVE && code != WEVENT_MOUSE_UP) || !captures(this))
                return -1;
        }
        if (code == WEVENT_MOUSE_UP)
            release_pointer(this);
        HandleMouseEvent(code, &point, extra);
        return 0;
    }
    return 0;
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
        vyrel::widgets::capture_pointer(this); // it follows the pointer out of its container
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
    m_bFocus = true;
    if (CContainerWidget* container = GetContainer())
        container->OnChildGainFocus(this);
    vyrel::widgets::focus_gained(this);
    return 0;
}

int CContainerWidget::HandleEvent(int code, intptr_t data, int extra) {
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

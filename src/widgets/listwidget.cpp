// The list widget: members, placement, scrolling, selection, input, animated removal and the
// bookkeeping of the list's own animation threads. Drag and dock are in listwidget_dock.cpp.
#include "vyrel/widget.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/sys/lock_order.h"
#include "platform/sys/trace.h"
#include "src/widgets/listwidget_internal.h"
#include "src/widgets/widget_internal.h"
#include "vyrel/animate.h"

using vyrel::widgets::can_animate;
using vyrel::widgets::emit_later;
using vyrel::widgets::EngineListLock;
using vyrel::widgets::ListLock;
using vyrel::widgets::lists_child;
using vyrel::widgets::RowArray;
using vyrel::widgets::SignalQueue;

namespace {

constexpr int kRemovalWaitTicks = 10;

// The hover mark in the list's colour, at its opacity: both come from the list's style, so the
// mark follows a style set at any time.
void hover_mark(CListWidget* list, CWidget* under) {
    const VyStyle style = list->GetResolvedStyle();
    if (list->m_Mask.m_nBackgroundColor != style.hoverColour)
        list->m_Mask.SetBackgroundColor(style.hoverColour);
    list->m_Mask.Mask(under, style.hoverAlpha);
}

// How far the dragged row's shadow reaches beyond the row, on every side.
int shadow_reach(const VyStyle& style) {
    if (style.shadowOpacity <= 0)
        return 0;
    const int64_t blur = std::clamp(style.shadowBlur, 0, 128);
    const int64_t offset =
        std::max(std::abs(int64_t(style.shadowOffsetX)), std::abs(int64_t(style.shadowOffsetY)));
    return int(std::min<int64_t>((blur * 3 + 1) / 2 + offset + 1, 1 << 20));
}

_WRect grown(const _WRect& r, int by) {
    using vyrel::widgets::wrap;
    return _WRect{wrap(int64_t(r.x) - by), wrap(int64_t(r.y) - by),
                  wrap(std::min<int64_t>(int64_t(r.w) + 2 * int64_t(by), INT32_MAX)),
                  wrap(std::min<int64_t>(int64_t(r.h) + 2 * int64_t(by), INT32_MAX))};
}

} // namespace

namespace vyrel::widgets {

namespace {

std::recursive_mutex* take_engine_lock(CWidget* list) {
    std::recursive_mutex& engine = ProcessAnimateEngine().GetLock();
    CDisplayManage* display = display_of_tree(list);
    std::recursive_mutex* surface = display ? display->m_pLock : nullptr;
    if (surface && vyrel::sys::owns(*surface) && !vyrel::sys::owns(engine)) {
        if (!engine.try_lock())
            return nullptr;
        vyrel::sys::note_acquired_without_wait(vyrel::sys::LockRank::engine, &engine);
        return &engine;
    }
    vyrel::sys::note_acquire(vyrel::sys::LockRank::engine, &engine);
    engine.lock();
    return &engine;
}

} // namespace

EngineListLock::EngineListLock(CWidget* list)
    : m_pEngine(take_engine_lock(list)), m_paint(display_of_tree(list)) {}

EngineListLock::~EngineListLock() {
    if (m_pEngine) {
        m_pEngine->unlock();
        vyrel::sys::note_release(vyrel::sys::LockRank::engine, m_pEngine);
    }
}

bool can_animate() {
    return vyrel::sys::owns(ProcessAnimateEngine().GetLock());
}

namespace {

// The mask's target as a plain pointer the list may clear: Mask(nullptr) would repaint the
// previous target, which the host may have destroyed.
struct MaskTarget : CMaskWidget {
    static constexpr CWidget* CMaskWidget::*kTarget = &MaskTarget::m_pTarget;
};

} // namespace

} // namespace vyrel::widgets

CListWidget::CListWidget() {
    m_bFocusable = true;
    InsertMembers();
}

CListWidget::CListWidget(const CListWidget& other)
    : CContainerWidget(other), m_bAnimatedMoves(other.m_bAnimatedMoves),
      m_bDragEnabled(other.m_bDragEnabled) {
    InsertMembers();
    _WRect rect = m_Rect;
    SetRect(&rect, true);
}

CListWidget& CListWidget::operator=(const CListWidget& other) {
    if (this == &other)
        return *this;
    // Items, animations and selection stay this list's own.
    CContainerWidget::operator=(other);
    m_bAnimatedMoves = other.m_bAnimatedMoves;
    m_bDragEnabled = other.m_bDragEnabled;
    _WRect rect = m_Rect;
    SetRect(&rect, true);
    return *this;
}

void CListWidget::InsertMembers() {
    m_pAnimations = new Animations;
    m_ItemContainer.m_pList = this;
    InsertWidget(&m_ItemContainer, 1);
    InsertWidget(&m_BackGround, WIDGET_LEVEL_BOTTOM);
    InsertWidget(&m_Mask, WIDGET_LEVEL_TOP);
    m_Mask.SetBackgroundColor(GetResolvedStyle().hoverColour);
    m_strClassName = "CListWidget";
}

CListWidget::~CListWidget() {
    _WRect left{0, 0, 0, 0};
    bool covered = false; // left holds the area the stopped pictures covered
    CDisplayManage* display = vyrel::widgets::display_of_tree(this);
    m_ItemContainer.m_pList = nullptr;
    {
        EngineListLock lock(this);
        SweepLostRows();
        // No slot may run while the list is half destroyed: removals under way are not told.
        for (Animations::Entry& entry : m_pAnimations->entries)
            entry.removed = nullptr;
        CAnimateEngine& engine = ProcessAnimateEngine();
        ModelListener* listener = GetEventListener();
        if (!can_animate() &&
            (listener->model == &engine.m_Model || !m_pAnimations->entries.empty())) {
            // The tick under way waits for the surface lock this thread holds, and this list is
            // still in its walk: the wait below may never end.
            VY_TRACE("CListWidget: a list that has animated is destroyed while the thread holds "
                     "the surface lock and a tick is under way; destroy it outside "
                     "GetSurfaceLock()\n");
            vyrel::sys::RankedLock<std::recursive_mutex> engineLock(
                engine.GetLock(), vyrel::sys::LockRank::engine,
                display ? display->m_pLock : nullptr);
            covered = EndAnimations(display, &left);
            if (listener->model == &engine.m_Model)
                engine.m_Model.RemoveListener(listener);
        } else {
            covered = EndAnimations(display, &left);
            if (listener->model == &engine.m_Model)
                engine.m_Model.RemoveListener(listener);
        }
        delete m_pBackGroundSnapshot;
        m_pBackGroundSnapshot = nullptr;
        // Out of the tree while both locks are held: a tick's paint on another thread must not
        // walk into a list whose members are being destroyed.
        if (m_bListed && m_pContainer)
            m_pContainer->RemoveWidget(this);
    }
    delete m_pAnimations;
    m_pAnimations = nullptr;
    // The stopped pictures' last frames are still on the window: the tree repaints that area
    // without this list in it.
    if (covered && display)
        display->InvalidateScreenRectFromDisplay(&left, false);
}

// Threads still running would move pictures of this list after it is gone, or after the display
// manager that shows them is. True with left set when the pictures covered some of the screen.
bool CListWidget::EndAnimations(CDisplayManage* display, _WRect* left) {
    bool covered = false;
    CAnimateEngine& engine = ProcessAnimateEngine();
    for (Animations::Entry& entry : m_pAnimations->entries) {
        if (!engine.RemoveAnimateThread(entry.thread))
            continue;
        delete entry.thread;
        if (entry.picture) {
            _WRect area, view;
            entry.picture->GetRect(&area);
            const bool shown =
                !entry.picture->GetViewPort(&view) || IntersectRect(&area, &area, &view);
            if (shown && area.w > 0 && area.h > 0) {
                if (covered)
                    UnionRect(left, left, &area);
                else
                    *left = area;
                covered = true;
            }
            if (display)
                display->RemoveFrameSurface(entry.picture);
            delete entry.picture;
        }
        if (entry.widget && lists_child(&m_ItemContainer, entry.widget))
            entry.widget->SetVisible(true);
        if (entry.removed)
            emit_later(ItemRemoved, entry.removed); // its slide ended here
    }
    m_pAnimations->entries.clear();
    return covered;
}

void CListWidget::SetDisplayManage(CDisplayManage* display) {
    CDisplayManage* previous = GetDisplayManage();
    SignalQueue signals; // removals ended here are told once the call is done
    if (previous && previous != display && m_pAnimations) {
        // The pictures and the background snapshot belong to the display manager the list
        // leaves (it may be going): the moves end here, each item in its slot.
        EngineListLock lock(this);
        _WRect left;
        SweepLostRows();
        if (can_animate() && !m_pAnimations->entries.empty()) {
            EndAnimations(previous, &left);
            ForgetLostItems();
            if (!m_pFloatingItem)
                Settle();
        }
        delete m_pBackGroundSnapshot;
        m_pBackGroundSnapshot = nullptr;
    }
    CContainerWidget::SetDisplayManage(display);
}

// What the list keeps of a row that left the items: compared by address only, as the row may
// already be destroyed. A drag whose row is gone ends (the rows are stacked again, now or when
// the last move ends).
void CListWidget::Forget(CWidget* row) {
    if (!row)
        return;
    if (m_Mask.GetTarget() == row) {
        m_Mask.*vyrel::widgets::MaskTarget::kTarget = nullptr;
        m_Mask.SetVisible(false);
    }
    if (m_pFloatingItem == row) {
        m_pFloatingItem = nullptr;
        m_pDisplacedItem = nullptr;
        m_ItemContainer.m_pIndex->SetFloating(&m_ItemContainer, nullptr);
        m_bDragLost = true;
    }
    if (m_pDisplacedItem == row)
        m_pDisplacedItem = nullptr;
    if (m_pPreviousSelection == row)
        m_pPreviousSelection = nullptr;
    for (Animations::Entry& entry : m_pAnimations->entries)
        if (entry.widget == row) {
            entry.widget = nullptr;
            entry.superseded = true;
            m_bUnsettled = true;
        }
}

// The host took a row out with RemoveWidget.
void CListWidget::ForgetRow(CWidget* row) {
    if (m_bOwnRowChange || !m_pAnimations)
        return;
    ListLock lock(this);
    Forget(row);
}

// Rows can also leave without RemoveWidget (destroyed, which unlinks them); the index is then
// rebuilt from the links, and everything the list keeps is looked for among the rows once.
void CListWidget::SweepLostRows() {
    CListItemContainer::Index& index = *m_ItemContainer.m_pIndex;
    index.Sync(&m_ItemContainer);
    if (index.rebuilds == m_nCheckedRebuilds)
        return;
    m_nCheckedRebuilds = index.rebuilds;
    std::vector<CWidget*> held{m_Mask.GetTarget(), m_pFloatingItem, m_pDisplacedItem,
                               m_pPreviousSelection};
    for (const Animations::Entry& entry : m_pAnimations->entries)
        held.push_back(entry.widget);
    held.erase(std::remove(held.begin(), held.end(), nullptr), held.end());
    if (held.empty())
        return;
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    std::vector<bool> seen(held.size(), false);
    for (CWidget* row : index.rows) {
        auto it = std::lower_bound(held.begin(), held.end(), row);
        if (it != held.end() && *it == row)
            seen[size_t(it - held.begin())] = true;
    }
    for (size_t i = 0; i < held.size(); ++i)
        if (!seen[i])
            Forget(held[i]);
}

void CListWidget::ForgetLostItems() {
    SweepLostRows();
    if (m_bDragLost) {
        m_bDragLost = false;
        if (m_pAnimations->entries.empty()) {
            Settle();
            InvalidateContent(nullptr);
        }
    }
}

// For a widget that may be gone: looked for among the rows by address.
bool CListWidget::HoldsRow(CWidget* widget) {
    CListItemContainer::Index& index = *m_ItemContainer.m_pIndex;
    index.Sync(&m_ItemContainer);
    return widget && index.Find(widget) < index.rows.size();
}

int CListWidget::SetRect(_WRect* rect, bool flag) {
    SignalQueue signals;
    EngineListLock lock(this);
    // Pictures still moving would go on at the old place, and their last frames stay there:
    // the moves end here, each row in its slot, and the area they covered is repainted.
    _WRect left{0, 0, 0, 0};
    bool covered = false;
    if (rect && m_pAnimations && !m_pAnimations->entries.empty() && can_animate()) {
        ForgetLostItems();
        covered = RetireAnimations(&left);
    }
    CWidget::SetRect(rect, flag);
    if (!rect)
        return 0;
    _WRect local{0, 0, rect->w, rect->h};
    m_ItemContainer.SetRect(&local, true);
    m_ItemContainer.SetViewPort(&local);
    m_BackGround.SetRect(&local, true);
    m_BackGround.SetBackgroundColor(m_nBackgroundColor);
    if (covered)
        if (CDisplayManage* display = vyrel::widgets::display_of_tree(this))
            display->InvalidateScreenRectFromDisplay(&left, false);
    return 0;
}

// Ends every move of the list's, each row put where its move would have put it.
bool CListWidget::RetireAnimations(_WRect* left) {
    for (Animations::Entry& entry : m_pAnimations->entries) {
        if (entry.superseded || !entry.widget || !lists_child(&m_ItemContainer, entry.widget))
            continue;
        _WRect r;
        entry.widget->GetRect(&r);
        r.x = entry.target.x;
        r.y = entry.target.y;
        entry.widget->SetRect(&r, true);
    }
    const bool covered = EndAnimations(vyrel::widgets::display_of_tree(this), left);
    if (!m_pFloatingItem)
        Settle();
    return covered;
}

bool CListWidget::Scroll(int dx, int dy) {
    ListLock lock(this);
    _WRect view;
    m_ItemContainer.GetViewPort(&view);
    // The whole viewport moves, its size kept.
    view.x = vyrel::widgets::wrap(int64_t(view.x) + dx);
    view.y = vyrel::widgets::wrap(int64_t(view.y) + dy);
    if (!m_ItemContainer.SetViewPort(&view))
        return false;
    RehoverAfterScroll();
    InvalidateContent(nullptr);
    return true;
}

// The hover mark stays where it was put; after a scroll another row lies under the pointer.
void CListWidget::RehoverAfterScroll() {
    SweepLostRows();
    if (m_bPressed || !m_Mask.GetTarget())
        return;
    _WPoint pointer{m_nLastPointerX, m_nLastPointerY};
    _WRect view;
    m_ItemContainer.GetViewPort(&view);
    m_ItemContainer.ClientToScreen(&view);
    CWidget* under =
        CRectOp::IsPtIn(&pointer, &view) ? m_ItemContainer.GetWidget(&pointer, nullptr) : nullptr;
    if (under != m_Mask.GetTarget())
        hover_mark(this, under);
}

int CListWidget::AddItem(CWidget* item, int index) {
    if (!item)
        return 0;
    EngineListLock lock(this);
    ForgetLostItems();
    _WRect box, rect;
    m_ItemContainer.GetRect(&box);
    item->GetRect(&rect);
    {
        OwnRowChange own(this);
        if (!m_ItemContainer.InsertWidget(index, item))
            return 0;
    }
    CWidget* previous = item->m_pPrevSibling;
    if (previous && previous == m_pFloatingItem)
        previous = previous->m_pPrevSibling; // it follows the pointer, not a slot
    if (previous) {
        _WRect above;
        previous->GetRect(&above);
        rect.x = above.x;
        // Below where the row above is bound, when it is still on its way there.
        rect.y = vyrel::widgets::wrap(int64_t(BoundY(previous)) + above.h);
        rect.w = above.w;
    } else {
        rect.x = 0;
        rect.y = 0;
        rect.w = box.w;
    }
    item->SetRect(&rect, true);
    // The rows from here down make room, as a removal closes the gap in reverse.
    if (item->m_pNextSibling && rect.h != 0)
        MoveRowsBy(item->m_pNextSibling, rect.h, m_bAnimatedMoves && can_animate(), 0, 0.2f);
    const int64_t bottom = std::max(int64_t(rect.y) + rect.h, ContentBottom());
    if (int64_t(box.h) < bottom) {
        box.h = vyrel::widgets::wrap(bottom);
        m_ItemContainer.SetRect(&box, true);
    }
    return 1;
}

// Where the last row ends once its move is done.
int64_t CListWidget::ContentBottom() {
    CWidget* last = m_ItemContainer.m_pLastChild;
    if (last && last == m_pFloatingItem)
        last = last->m_pPrevSibling;
    if (!last)
        return 0;
    _WRect r;
    last->GetRect(&r);
    return int64_t(BoundY(last)) + r.h;
}

// Where a row is bound: the end of its move under way, or where it lies.
int CListWidget::BoundY(CWidget* row) {
    for (const Animations::Entry& entry : m_pAnimations->entries)
        if (entry.widget == row && !entry.superseded)
            return entry.target.y;
    _WRect r;
    row->GetRect(&r);
    return r.y;
}

int CListWidget::RemoveItem(int index) {
    SignalQueue signals;
    EngineListLock lock(this);
    CWidget* item = m_ItemContainer.GetWidget(index);
    if (!item)
        return 0;
    RemoveItem(item);
    return 1;
}

int CListWidget::RemoveItem(CWidget* item) {
    if (!item)
        return 0;
    SignalQueue signals;
    EngineListLock lock(this);
    ForgetLostItems();
    // Without the engine lock (the host holds the surface lock and a tick is under way) the
    // items take their places at once.
    const bool animate = can_animate();
    // Anything else would slide a stranger's widget and move its siblings in another container.
    if (!lists_child(&m_ItemContainer, item))
        return 0;
    CancelAnimationsOf(item);
    if (m_Mask.GetTarget() == item)
        hover_mark(this, nullptr);
    if (item == m_pFloatingItem) {
        // The drag ends here: the item goes back into its slot first, so the items after it
        // close the gap as for any other removal.
        Dock(false);
        item->SetAlpha(255);
        m_pFloatingItem = nullptr;
        m_pDisplacedItem = nullptr;
    }
    if (item == m_pDisplacedItem)
        m_pDisplacedItem = nullptr;

    CWidget* next = item->m_pNextSibling;
    _WRect removed;
    item->GetRectAsScreen(&removed);
    _WRect removedLocal;
    item->GetRect(&removedLocal);
    _WRect view;
    m_ItemContainer.GetViewPort(&view);
    const bool seen = int64_t(removedLocal.y) + removedLocal.h > view.y &&
                      int64_t(removedLocal.y) < int64_t(view.y) + view.h;

    CAnimateThread* slide = nullptr;
    const _WPoint slideFrom{removed.x, removed.y};
    const _WPoint slideTo{vyrel::widgets::wrap(int64_t(removed.x) + removed.w), removed.y};
    if (CMemoryFrameSurface* picture =
            animate && seen ? MakeItemPicture(item, slideFrom, slideTo) : nullptr) {
        slide = vyrel::widgets::queue_move(GetEventListener(), picture, nullptr, 0, slideFrom,
                                           slideTo, 10.0f);
        if (slide)
            m_pAnimations->entries.push_back({slide, picture, nullptr, {0, 0}, false, item});
    }
    {
        OwnRowChange own(this);
        m_ItemContainer.RemoveWidget(item);
    }
    if (slide)
        StartThread(slide);
    else
        emit_later(ItemRemoved, item); // nothing to watch: gone at once
    CWidget* selected = m_pSelectedItem;
    ForgetItem(item);
    vyrel::widgets::report_selection(this, selected);
    if (next && removedLocal.h != 0)
        MoveRowsBy(next, -removedLocal.h, animate, kRemovalWaitTicks, 0.2f);
    return 1;
}

// The rows from `first` to the last move by dy, each from where it is bound (the end of a move
// under way) so that overlapping moves add up. Only rows whose way crosses the visible area are
// animated; the others, and every row once they all lie below it, are put in place at once.
void CListWidget::MoveRowsBy(CWidget* first, int dy, bool animate, int waitTicks,
                             float acceleration) {
    _WRect view;
    m_ItemContainer.GetViewPort(&view);
    const int64_t viewTop = view.y, viewBottom = int64_t(view.y) + view.h;
    // Below this no row's way reaches the visible area, and no row is moving.
    int64_t quiet = viewBottom + std::max(0, -dy);
    for (const Animations::Entry& entry : m_pAnimations->entries)
        if (entry.widget && !entry.superseded) {
            const _WRect& r = entry.widget->m_Rect;
            quiet = std::max({quiet, int64_t(r.y) + r.h, int64_t(entry.target.y) + r.h});
        }
    CWidget* w = first;
    for (; w; w = w->m_pNextSibling) {
        if (w == m_pFloatingItem)
            continue; // it follows the pointer, not a slot
        _WRect local;
        w->GetRect(&local);
        if (local.y >= quiet)
            break;
        const int64_t bound = BoundY(w);
        CancelAnimationsOf(w);
        const int targetY = vyrel::widgets::wrap(bound + dy);
        const int64_t top = std::min<int64_t>(local.y, targetY);
        const int64_t bottom = std::max<int64_t>(local.y, targetY) + local.h;
        CMemoryFrameSurface* picture = nullptr;
        _WPoint start{local.x, local.y}, to{local.x, targetY};
        if (animate && local.y != targetY && bottom > viewTop && top < viewBottom) {
            m_ItemContainer.ClientToScreen(&start);
            m_ItemContainer.ClientToScreen(&to);
            picture = MakeItemPicture(w, start, to);
        }
        if (!picture) {
            local.y = targetY;
            w->SetRect(&local, true);
            continue;
        }
        CAnimateThread* thread = vyrel::widgets::queue_move(GetEventListener(), picture, w,
                                                            waitTicks, start, to, acceleration);
        if (!thread) {
            local.y = targetY;
            w->SetRect(&local, true);
            continue;
        }
        m_pAnimations->entries.push_back({thread, picture, w, {local.x, targetY}, false});
        StartThread(thread);
    }
    if (!w)
        return;
    // The rest, through the index: its pointers lie side by side, so the rows can be fetched
    // ahead of the walk.
    CListItemContainer::Index& index = *m_ItemContainer.m_pIndex;
    index.Sync(&m_ItemContainer);
    const RowArray& rows = index.rows;
    constexpr size_t kAhead = 8;
    for (size_t i = index.Find(w); i < rows.size(); ++i) {
        if (i + kAhead < rows.size())
            __builtin_prefetch(&rows[i + kAhead]->m_Rect, 1);
        CWidget* row = rows[i];
        if (row == m_pFloatingItem)
            continue;
        _WRect local;
        row->GetRect(&local);
        local.y = vyrel::widgets::wrap(int64_t(local.y) + dy);
        row->SetRect(&local, true);
    }
}

CWidget* CListWidget::GetItem(_WPoint* point) {
    if (!point)
        return nullptr;
    ListLock lock(this);
    _WRect box;
    m_ItemContainer.GetRect(&box);
    _WPoint p{vyrel::widgets::wrap(int64_t(point->x) - box.x),
              vyrel::widgets::wrap(int64_t(point->y) - box.y)};
    return m_ItemContainer.GetWidget(&p, nullptr);
}

CWidget* CListWidget::GetSelectedItem() {
    return m_pSelectedItem;
}

void CListWidget::HandleItemSelected(CWidget*) {
    CWidget* item = m_pSelectedItem;
    if (!item)
        return;
    ListLock lock(this);
    SweepLostRows();
    // One highlight at a time: the previous item gets its own colour back, if it is still an
    // item (the host may have taken it out and destroyed it).
    if (m_pPreviousSelection && m_pPreviousSelection != item &&
        lists_child(&m_ItemContainer, m_pPreviousSelection)) {
        m_pPreviousSelection->SetBackgroundColor(m_nPreviousSelectionColour);
        m_pPreviousSelection->m_bSelected = false;
        m_pPreviousSelection->InvalidateContent(nullptr);
    }
    if (item != m_pPreviousSelection)
        m_nPreviousSelectionColour = item->m_nBackgroundColor;
    // The row's own style may choose its selection colour; else the list's holds.
    item->SetBackgroundColor(item->GetResolvedStyle().selectionColour);
    item->m_bSelected = true;
    item->InvalidateContent(nullptr);
    m_pPreviousSelection = item;
}

int CListWidget::HandleEvent(int code, intptr_t data, int extra) {
    EngineListLock lock(this);
    return CContainerWidget::HandleEvent(code, data, extra);
}

bool CListWidget::HandleMouseEvent(int code, _WPoint* point, int) {
    if (!point)
        return true;
    SignalQueue signals;
    EngineListLock lock(this);
    ForgetLostItems();
    switch (code) {
    case WEVENT_MOUSE_UP: {
        // A release outside the list (the pointer is captured while pressed) selects nothing,
        // not a row scrolled out of view that lies under the pointer there.
        _WRect view;
        m_ItemContainer.GetViewPort(&view);
        m_ItemContainer.ClientToScreen(&view);
        CWidget* selected = m_pSelectedItem;
        m_pSelectedItem =
            CRectOp::IsPtIn(point, &view) ? m_ItemContainer.GetWidget(point, nullptr) : nullptr;
        if (m_pSelectedItem)
            HandleItemSelected(m_pSelectedItem);
        vyrel::widgets::report_selection(this, selected);
        if (CWidget* floating = m_pFloatingItem) {
            // The shadow around it goes with the drag: where the row was lifted to, and where
            // docking put it (docking may paint it there while it still floats).
            const int reach = shadow_reach(GetResolvedStyle());
            _WRect before{0, 0, 0, 0}, after{0, 0, 0, 0};
            if (reach)
                floating->GetRectAsScreen(&before);
            DockFloatWidget();
            floating->SetAlpha(255);
            m_pDisplacedItem = nullptr;
            m_pFloatingItem = nullptr;
            if (reach) {
                floating->GetRectAsScreen(&after);
                for (_WRect ring : {grown(before, reach), grown(after, reach)})
                    InvalidateScreenArea(&ring);
            }
            // Where the drop put it, unless the hook or a removal took it out meanwhile.
            CListItemContainer::Index& rows = *m_ItemContainer.m_pIndex;
            rows.Sync(&m_ItemContainer);
            const size_t to = rows.Find(floating);
            if (m_nFloatingFrom >= 0 && to < rows.rows.size() && int(to) != m_nFloatingFrom)
                emit_later(ItemMoved, floating, m_nFloatingFrom, int(to));
            m_nFloatingFrom = -1;
        }
        if (m_bPressed) {
            m_bPressed = false;
            return false;
        }
        break;
    }
    case WEVENT_MOUSE_DOWN:
        if (m_bPressed) {
            // A second press without a release cancels the first.
            m_bPressed = false;
            return false;
        }
        m_bPressed = true; // the press captured the pointer: moves and the release come here
        break;
    case WEVENT_MOUSE_MOVE:
        if (m_bPressed && m_bDragEnabled) {
            if (!m_pFloatingItem) {
                m_pFloatingItem = GetItem(point);
                if (CWidget* floating = m_pFloatingItem) {
                    CListItemContainer::Index& rows = *m_ItemContainer.m_pIndex;
                    rows.Sync(&m_ItemContainer);
                    const size_t from = rows.Find(floating);
                    m_nFloatingFrom = from < rows.rows.size() ? int(from) : -1;
                    // The user has it now: a move still under way must not put it back.
                    CancelAnimationsOf(floating);
                    floating->SetAlpha(GetResolvedStyle().floatingAlpha);
                    m_bUnsettled = true; // drag steps push rows about
                    OwnRowChange own(this);
                    m_ItemContainer.RemoveWidget(floating);
                    m_ItemContainer.InsertWidget(floating, WIDGET_LEVEL_TOP);
                    m_ItemContainer.m_pIndex->SetFloating(&m_ItemContainer, floating);
                }
            }
            if (m_pFloatingItem) {
                if (m_Mask.m_bVisible) {
                    m_Mask.SetVisible(false);
                    m_Mask.InvalidateContent(nullptr);
                }
                HandleFloatItemMove(*point);
            }
        }
        if (!m_bPressed)
            hover_mark(this, m_ItemContainer.GetWidget(point, nullptr));
        break;
    default:
        break;
    }
    m_nLastPointerX = point->x;
    m_nLastPointerY = point->y;
    return true;
}

void CListWidget::HandleModelEvent(ModelEvent* event) {
    if (!event || event->code != ANIMATE_EVENT_THREAD_FINISHED || !event->data)
        return;
    // The cell holding the finished frame's record lives for this call only.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* record = *reinterpret_cast<ANIMATE_PARAM_T_struct**>(event->data);
    if (!record)
        return;
    SignalQueue signals; // emitted after the lock is given back
    ListLock lock(this);
    ForgetLostItems();
    Animations::Entry* mine = m_pAnimations->Find(record->thread);
    // Only a widget that is still one of this list's items is touched: the host may have
    // removed or destroyed it while it moved. What the list keeps is forgotten when a row
    // leaves; a stranger's record is looked for among the rows by address.
    CWidget* widget = mine ? mine->widget : record->widget;
    const bool row = widget && (mine ? !mine->superseded && lists_child(&m_ItemContainer, widget)
                                     : HoldsRow(widget));
    if (record->type == ANIMATE_TYPE_MOVE && row) {
        _WRect rect;
        widget->GetRect(&rect);
        if (mine) {
            // Kept in content coordinates: a scroll during the move does not shift the slot.
            rect.x = mine->target.x;
            rect.y = mine->target.y;
        } else {
            auto* move = reinterpret_cast<ANIMATE_MOVE_PARAM_T*>(record);
            rect.x = move->endX;
            rect.y = move->endY;
            m_ItemContainer.ScreenToClient(&rect);
        }
        widget->SetRect(&rect, true);
        widget->SetVisible(true);
        widget->InvalidateContent(nullptr);
    }
    if (!mine)
        return;
    if (mine->removed)
        emit_later(ItemRemoved, mine->removed);
    m_pAnimations->Erase(mine);
    if (!m_pAnimations->entries.empty())
        return;
    // The last of this list's moves has ended. Overlapping moves and drags may have left items
    // between slots (a lone removal puts each where it belongs: no walk of every row then), and
    // pictures may have restored plain background over a neighbour: the items are stacked again
    // and the whole list is repainted.
    if (!m_pFloatingItem && m_bUnsettled)
        Settle();
    InvalidateContent(nullptr);
}

void CListWidget::SetSelectionColour(int colour) {
    ListLock lock(this);
    SweepLostRows();
    EditStyle()->selectionColour = colour;
    if (CWidget* selected = m_pPreviousSelection;
        selected && lists_child(&m_ItemContainer, selected)) {
        selected->SetBackgroundColor(selected->GetResolvedStyle().selectionColour);
        selected->InvalidateContent(nullptr);
    }
}

void CListWidget::SetSelectionTextColour(int colour) {
    ListLock lock(this);
    SweepLostRows();
    EditStyle()->selectionTextColour = colour;
    if (CWidget* selected = m_pPreviousSelection;
        selected && lists_child(&m_ItemContainer, selected))
        selected->InvalidateContent(nullptr);
}

void CListWidget::SetHoverColour(int colour) {
    ListLock lock(this);
    EditStyle()->hoverColour = colour;
    m_Mask.SetBackgroundColor(colour);
    if (m_Mask.m_bVisible)
        m_Mask.InvalidateContent(nullptr);
}

int CListWidget::CustDraw(CFrameSurface* surface) {
    const int result = CContainerWidget::CustDraw(surface);
    CWidget* floating = m_pFloatingItem;
    if (!surface || !floating)
        return result;
    // A row the host destroyed is not read: the index, rebuilt from the links, no longer names
    // it as floating.
    CListItemContainer::Index& index = *m_ItemContainer.m_pIndex;
    index.Sync(&m_ItemContainer);
    if (index.floating != floating || !floating->m_bVisible)
        return result;
    const VyStyle style = GetResolvedStyle();
    if (style.shadowOpacity <= 0)
        return result;
    _WRect row, view, clip, area;
    floating->GetRectAsScreen(&row);
    m_ItemContainer.GetViewPort(&view);
    m_ItemContainer.ClientToScreen(&view);
    surface->GetClipRect(&clip);
    if (!IntersectRect(&area, &clip, &view))
        return result;
    // Only around the row: the row was drawn already and keeps its own look. The pieces are the
    // bands above and below it and the parts beside it.
    const int64_t top = row.y, bottom = int64_t(row.y) + row.h;
    const int64_t left = row.x, right = int64_t(row.x) + row.w;
    const int64_t ax = area.x, ay = area.y, ar = ax + area.w, ab = ay + area.h;
    auto piece = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return _WRect{int32_t(l), int32_t(t), int32_t(std::max<int64_t>(0, r - l)),
                      int32_t(std::max<int64_t>(0, b - t))};
    };
    const int64_t midTop = std::clamp(top, ay, ab), midBottom = std::clamp(bottom, ay, ab);
    const _WRect pieces[4] = {piece(ax, ay, ar, midTop), piece(ax, midBottom, ar, ab),
                              piece(ax, midTop, std::clamp(left, ax, ar), midBottom),
                              piece(std::clamp(right, ax, ar), midTop, ar, midBottom)};
    for (_WRect p : pieces) {
        if (p.w <= 0 || p.h <= 0)
            continue;
        surface->SetClipRect(&p);
        surface->DrawShadow(&row, style.cornerRadius, style.shadowBlur, style.shadowOffsetX,
                            style.shadowOffsetY, style.shadowColour, style.shadowOpacity);
    }
    surface->SetClipRect(&clip);
    return result;
}

int CListWidget::GetRunningAnimationCount() {
    ListLock lock(this);
    return static_cast<int>(m_pAnimations->entries.size());
}

// --- Pictures and bookkeeping -----------------------------------------------------------------

CMemBitmap* CListWidget::BackGroundPictureCopy(_WRect* area) {
    _WRect now;
    m_BackGround.GetRectAsScreen(&now);
    if (m_pBackGroundSnapshot) {
        _WRect was;
        m_pBackGroundSnapshot->GetRect(&was);
        // A list moved, resized or recoloured since would restore the wrong pixels.
        if (!CRectOp::IsRectSame(&was, &now) ||
            m_nSnapshotColour != m_BackGround.m_nBackgroundColor) {
            delete m_pBackGroundSnapshot;
            m_pBackGroundSnapshot = nullptr;
        }
    }
    if (!m_pBackGroundSnapshot) {
        m_pBackGroundSnapshot = BackGroundPicture();
        m_nSnapshotColour = m_BackGround.m_nBackgroundColor;
    }
    if (!m_pBackGroundSnapshot)
        return nullptr;
    CMemBitmap* source = m_pBackGroundSnapshot->GetSurfaceBitmap();
    if (!source)
        return nullptr;
    const _WRect whole{source->x, source->y, source->w, source->h};
    if (!IntersectRect(area, area, &whole) || area->w <= 0 || area->h <= 0)
        return nullptr;
    // Each picture gets a copy of the part it may uncover: a bitmap has one pair of
    // background-list links, so one bitmap listed with two pictures would corrupt both lists.
    auto* copy = new CMemBitmap(source->m_pRefDC, area);
    CDC* to = copy->CreateMemDC();
    CDC* from = source->CreateMemDC();
    to->BitBlt(0, 0, area->w, area->h, from, area->x - whole.x, area->y - whole.y, SRCCOPY);
    source->ReleaseMemDC(from);
    copy->ReleaseMemDC(to);
    return copy;
}

// The background widget drawn alone. A memory picture made through the invalidation chain would
// hold the whole tree in that area, items included, and restoring from it would put back the very
// item that slides away.
CMemoryFrameSurface* CListWidget::BackGroundPicture() {
    CDisplayManage* display = vyrel::widgets::display_of_tree(this);
    if (!display || !m_BackGround.GetDisplayManage())
        return nullptr;
    _WRect area;
    m_BackGround.GetRectAsScreen(&area);
    if (area.w <= 0 || area.h <= 0)
        return nullptr;
    CMemoryFrameSurface* picture = display->BeginMemoryPaint(&area);
    if (!picture)
        return nullptr;
    picture->SetAlpha(255);
    picture->SetClipRect(&area);
    picture->SetViewPort(&area);
    m_BackGround.m_bContentDirty = true;
    m_BackGround.Draw(picture);
    display->EndMemoryPaint(picture);
    return picture;
}

CMemoryFrameSurface* CListWidget::MakeItemPicture(CWidget* item, _WPoint from, _WPoint to) {
    CMemoryFrameSurface* picture = item->CreateMemoryFrameSurface(nullptr);
    if (!picture)
        return nullptr;
    // The host may remove or destroy the item while its picture moves; a flush must then not
    // reach it through the picture.
    picture->SetWidget(nullptr);
    _WRect at;
    picture->GetRect(&at);
    // A docked item is painted where it now lies, its end: the move starts from the start.
    if (at.x != from.x || at.y != from.y)
        picture->Move(static_cast<unsigned int>(from.x), static_cast<unsigned int>(from.y));
    // Only what the move may uncover: the box swept from start to end.
    const int32_t left = std::min(from.x, to.x), top = std::min(from.y, to.y);
    _WRect sweep{left, top, vyrel::widgets::wrap(int64_t(std::max(from.x, to.x)) - left + at.w),
                 vyrel::widgets::wrap(int64_t(std::max(from.y, to.y)) - top + at.h)};
    if (CMemBitmap* background = BackGroundPictureCopy(&sweep)) {
        picture->AddBackGround(&sweep, background);
        picture->AddGarbage(background);
    }
    return picture;
}

void CListWidget::CancelAnimationsOf(CWidget* item) {
    bool hidden = false;
    for (Animations::Entry& entry : m_pAnimations->entries)
        if (entry.widget == item && !entry.superseded) {
            entry.superseded = true;
            hidden = true;
            m_bUnsettled = true;
        }
    if (hidden && !item->m_bVisible)
        item->SetVisible(true);
}

void CListWidget::ForgetItem(CWidget* item) {
    if (item == m_pSelectedItem)
        m_pSelectedItem = nullptr;
    if (item == m_pPreviousSelection) {
        item->SetBackgroundColor(m_nPreviousSelectionColour);
        item->m_bSelected = false;
        m_pPreviousSelection = nullptr;
    }
}

void CListWidget::Settle() {
    m_bUnsettled = false;
    CListItemContainer::Index& index = *m_ItemContainer.m_pIndex;
    index.Sync(&m_ItemContainer);
    int64_t y = 0;
    for (CWidget* w : index.rows) {
        _WRect rect;
        w->GetRect(&rect);
        if (rect.y != y) {
            rect.y = vyrel::widgets::wrap(y);
            w->SetRect(&rect, true);
        }
        if (!w->m_bVisible)
            w->SetVisible(true);
        y += rect.h;
    }
    _WRect box;
    m_ItemContainer.GetRect(&box);
    if (box.h < y) {
        box.h = vyrel::widgets::wrap(y);
        m_ItemContainer.SetRect(&box, true);
    }
}

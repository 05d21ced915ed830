// The list widget's drag and dock: the drag steps, the drop and the animated moves of items.
#include <cstdlib>

#include "src/widgets/listwidget_internal.h"

using vyrel::widgets::can_animate;
using vyrel::widgets::EngineListLock;
using vyrel::widgets::ListLock;
using vyrel::widgets::lists_child;
using vyrel::widgets::wrap;

namespace {

constexpr float kDockAcceleration = 0.2f;
constexpr float kSwapUpAcceleration = 0.0f;

// The record starts zeroed, so members the caller doesn't set read as zero. Null means the
// allocation failed. Until a record is added as a frame, the caller has to release it with
// std::free.
template <typename Record> Record* new_record(CAnimateThread* thread, CWidget* widget) {
    auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (record) {
        record->thread = thread;
        record->widget = widget;
    }
    return record;
}

} // namespace

namespace vyrel::widgets {

CAnimateThread* queue_move(ModelListener* listener, CMemoryFrameSurface* picture, CWidget* widget,
                           int waitTicks, _WPoint from, _WPoint to, float acceleration) {
    CAnimateThread* thread = CreateNewAnimateThread(listener);
    // With waitTicks of zero or less no wait is wanted, so a null wait counts as a failure below
    // only when waitTicks is positive.
    auto* wait = waitTicks > 0 ? new_record<ANIMATE_TICK_TICK_T>(thread, widget) : nullptr;
    auto* move = new_record<ANIMATE_MOVE_PARAM_T>(thread, widget);
    if (!move || (waitTicks > 0 && !wait)) {
        // A thread without frames would stay in the engine for good.
        std::free(wait);
        std::free(move);
        if (ProcessAnimateEngine().RemoveAnimateThread(thread))
            delete thread;
        // The picture is consumed on failure too, so callers just drop their pointer when they get
        // null.
        delete picture;
        return nullptr;
    }
    if (wait) {
        wait->surface = nullptr;
        wait->ticks = waitTicks;
        AddTickTickFrame(wait);
    }
    move->speed = 1.0f;
    move->acceleration = acceleration;
    move->reserved = 0;
    move->surface = picture;
    move->startX = from.x;
    move->startY = from.y;
    move->endX = to.x;
    move->endY = to.y;
    AddMoveFrame(move);
    // Returned unstarted so the caller can first list the thread in m_pAnimations, where
    // HandleModelEvent looks it up when it finishes.
    return thread;
}

} // namespace vyrel::widgets

// The slot is derived from the previous sibling: one at y 40 with height 20 gives y 60. A first
// item, or one outside the container, keeps its own x and gets y 0. A null item leaves x and y
// untouched, so callers initialise them.
void CListWidget::GetDockPosition(CWidget* item, int& x, int& y) {
    if (!item)
        return;
    _WRect rect;
    CWidget* previous = lists_child(&m_ItemContainer, item) ? item->m_pPrevSibling : nullptr;
    if (previous) {
        previous->GetRect(&rect);
        x = rect.x;
        y = wrap(int64_t(rect.y) + rect.h);
    } else {
        item->GetRect(&rect);
        x = rect.x;
        y = 0;
    }
}

CAnimateThread* CListWidget::AnimateMove(CWidget* widget, int x, int y0, int y1, float acceleration,
                                         bool start) {
    // A move to where the widget already is never reaches its end: the widget would stay
    // hidden and the thread would run for good.
    if (!widget || y0 == y1 || !can_animate())
        return nullptr;
    CancelAnimationsOf(widget);
    widget->SetVisible(false);
    _WPoint from{x, y0}, to{x, y1};
    m_ItemContainer.ClientToScreen(&from);
    m_ItemContainer.ClientToScreen(&to);
    CMemoryFrameSurface* picture = MakeItemPicture(widget, from, to);
    if (!picture) {
        widget->SetVisible(true);
        return nullptr;
    }
    CAnimateThread* thread =
        vyrel::widgets::queue_move(GetEventListener(), picture, widget, 0, from, to, acceleration);
    if (!thread) {
        widget->SetVisible(true);
        return nullptr;
    }
    m_pAnimations->entries.push_back({thread, picture, widget, {x, y1}, false});
    if (start)
        StartThread(thread);
    return thread;
}

void CListWidget::HandleFloatItemMove(_WPoint& point) {
    ListLock lock(this);
    ForgetLostItems();
    CWidget* floating = m_pFloatingItem;
    if (!floating)
        return;
    m_bUnsettled = true;
    int dy = wrap(int64_t(point.y) - m_nLastPointerY);
    _WRect rect, original;
    floating->GetRect(&rect);
    original = rect;
    rect.y = wrap(int64_t(rect.y) + dy);
    if (rect.y <= 0) {
        rect.y = 0;
        dy = wrap(-int64_t(original.y));
    }
    _WPoint top{rect.x, rect.y}, bottom{rect.x, wrap(int64_t(rect.y) + original.h)};
    m_ItemContainer.ClientToScreen(&top);
    m_ItemContainer.ClientToScreen(&bottom);
    CWidget* underTop = m_ItemContainer.GetWidget(&top, floating);
    CWidget* underBottom = m_ItemContainer.GetWidget(&bottom, floating);
    floating->SetRect(&rect, true);
    CWidget* under = underBottom ? underBottom : underTop;
    CWidget* displaced = m_pDisplacedItem;
    if (displaced && displaced != under && lists_child(&m_ItemContainer, displaced)) {
        // Left behind: back into its slot, below the floating item when the slot lies below.
        int x = 0, y = 0;
        GetDockPosition(displaced, x, y);
        if (y > rect.y)
            y = wrap(int64_t(y) + rect.h);
        _WRect d;
        displaced->GetRect(&d);
        if (d.y != y) {
            d.y = y;
            displaced->SetRect(&d, true);
        }
    }
    if (under) {
        _WRect u;
        under->GetRect(&u);
        u.y = wrap(int64_t(u.y) - dy);
        under->SetRect(&u, true);
    }
    m_ItemContainer.InvalidateContent(nullptr);
    m_pDisplacedItem = under;
}

void CListWidget::HandleFloatItemMove1(_WPoint& point) {
    EngineListLock lock(this);
    ForgetLostItems();
    CWidget* floating = m_pFloatingItem;
    if (!floating)
        return;
    m_bUnsettled = true;
    const int dy = wrap(int64_t(point.y) - m_nLastPointerY);
    _WRect rect;
    floating->GetRect(&rect);
    rect.y = wrap(int64_t(rect.y) + dy);
    if (rect.y <= 0)
        rect.y = 0;
    floating->SetRect(&rect, true);
    const _WPoint below{rect.x, wrap(int64_t(rect.y) + rect.h + 1)};
    const _WPoint above{rect.x, wrap(int64_t(rect.y) - 1)};
    _WPoint belowScreen = below, aboveScreen = above;
    m_ItemContainer.ClientToScreen(&belowScreen);
    m_ItemContainer.ClientToScreen(&aboveScreen);
    CWidget* underBelow = m_ItemContainer.GetWidget(&belowScreen, nullptr);
    CWidget* underAbove = m_ItemContainer.GetWidget(&aboveScreen, nullptr);
    CAnimateThread* thread = nullptr;
    if (underBelow) {
        _WRect b;
        underBelow->GetRect(&b);
        if (below.y > b.y + (2 * b.h) / 3) {
            const int from = b.y;
            b.y = wrap(int64_t(b.y) - rect.h);
            underBelow->SetRect(&b, true);
            if (m_bAnimatedMoves)
                thread = AnimateMove(underBelow, b.x, from, b.y, kDockAcceleration, false);
        }
    } else if (underAbove) {
        _WRect a;
        underAbove->GetRect(&a);
        if (above.y < a.y + a.h / 3) {
            const int from = a.y;
            a.y = wrap(int64_t(a.y) + rect.h);
            underAbove->SetRect(&a, true);
            if (m_bAnimatedMoves)
                thread = AnimateMove(underAbove, a.x, from, a.y, kSwapUpAcceleration, false);
        }
    }
    m_ItemContainer.InvalidateClientArea(nullptr);
    if (thread)
        StartThread(thread);
}

void CListWidget::DockFloatWidget() {
    EngineListLock lock(this);
    Dock(m_bAnimatedMoves);
}

void CListWidget::Dock(bool animate) {
    ForgetLostItems();
    CWidget* floating = m_pFloatingItem;
    if (!floating)
        return;
    m_bUnsettled = true;
    {
        OwnRowChange own(this);
        m_ItemContainer.RemoveWidget(floating);
    }
    _WRect f;
    floating->GetRect(&f);
    if (CWidget* displaced = m_pDisplacedItem;
        displaced && lists_child(&m_ItemContainer, displaced)) {
        _WRect d;
        displaced->GetRect(&d);
        int x = 0, y = 0;
        GetDockPosition(displaced, x, y);
        if (d.y > f.y)
            y = wrap(int64_t(y) + f.h);
        if (d.y != y) {
            const int from = d.y;
            d.y = y;
            displaced->SetRect(&d, true);
            if (animate)
                AnimateMove(displaced, d.x, from, y, kDockAcceleration, true);
        }
    }
    floating->GetRect(&f);
    // In front of the first row whose top is at or below the floating row's.
    CListItemContainer::Index& rows = *m_ItemContainer.m_pIndex;
    rows.Sync(&m_ItemContainer);
    const size_t index = rows.FirstAtOrBelow(f.y);
    {
        OwnRowChange own(this);
        m_ItemContainer.InsertWidget(index < rows.rows.size() ? int(index) : -1, floating);
    }
    int x = 0, y = 0;
    GetDockPosition(floating, x, y);
    const int from = f.y;
    f.y = y;
    floating->SetRect(&f, true);
    const bool glides = animate && AnimateMove(floating, f.x, from, y, kDockAcceleration, true);
    // With nothing moving any more (no glide, and no removal under way) the rows are stacked
    // again now: drag steps and removals during the drag may have left gaps. Otherwise the last
    // move to end stacks them.
    if (m_pAnimations->entries.empty())
        Settle();
    if (!glides) {
        floating->SetAlpha(255);
        InvalidateContent(nullptr);
    }
}

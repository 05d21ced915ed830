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
using vyrel::widgets::EngineListLock;
using vyrel::widgets::holds_item;
using vyrel::widgets::ListLock;
using vyrel::widgets::lists_child;

namespace {

constexpr int kHighlightColour = 0xFF0000;
constexpr int kMaskColour = 255;
constexpr int kHoverAlpha = 80;
constexpr int kFloatingAlpha = 100;
constexpr int kRemovalWaitTicks = 10;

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
    InsertWidget(&m_ItemContainer, 1);
    InsertWidget(&m_BackGround, WIDGET_LEVEL_BOTTOM);
    InsertWidget(&m_Mask, WIDGET_LEVEL_TOP);
    m_Mask.SetBackgroundColor(kMaskColour);
    m_strClassName = "CListWidget";
}

CListWidget::~CListWidget() {
    _WRect left{0, 0, 0, 0};
    bool covered = false; // left holds the area the stopped pictures covered
    CDisplayManage* display = vyrel::widgets::display_of_tree(this);
    {
        EngineListLock lock(this);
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
    }
    delete m_pAnimations;
    m_pAnimations = nullptr;
    // The stopped pictures' last frames are still on the window: the tree repaints that area
    // without this list in it.
    if (covered && display) {
        if (m_bListed && m_pContainer)
            m_pContainer->RemoveWidget(this);
        display->InvalidateScreenRectFromDisplay(&left, false);
    }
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
        if (entry.widget && holds_item(&m_ItemContainer, entry.widget))
            entry.widget->SetVisible(true);
    }
    m_pAnimations->entries.clear();
    return covered;
}

void CListWidget::SetDisplayManage(CDisplayManage* display) {
    CDisplayManage* previous = GetDisplayManage();
    if (previous && previous != display && m_pAnimations) {
        // The pictures and the background snapshot belong to the display manager the list
        // leaves (it may be going): the moves end here, each item in its slot.
        EngineListLock lock(this);
        _WRect left;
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

// The floating, displaced and hovered items the host destroyed or took out of the items are
// forgotten, compared by address only, before anything reads them. A drag whose item is gone
// ends: the items are stacked again, now or when the last move ends.
void CListWidget::ForgetLostItems() {
    CWidget* masked = m_Mask.GetTarget();
    if (masked && !holds_item(&m_ItemContainer, masked)) {
        m_Mask.*vyrel::widgets::MaskTarget::kTarget = nullptr;
        m_Mask.SetVisible(false);
    }
    if (m_pFloatingItem && !holds_item(&m_ItemContainer, m_pFloatingItem)) {
        m_pFloatingItem = nullptr;
        m_pDisplacedItem = nullptr;
        if (m_pAnimations->entries.empty()) {
            Settle();
            InvalidateContent(nullptr);
        }
    }
    if (m_pDisplacedItem && !holds_item(&m_ItemContainer, m_pDisplacedItem))
        m_pDisplacedItem = nullptr;
}

int CListWidget::SetRect(_WRect* rect, bool flag) {
    ListLock lock(this);
    CWidget::SetRect(rect, flag);
    if (!rect)
        return 0;
    _WRect local{0, 0, rect->w, rect->h};
    m_ItemContainer.SetRect(&local, true);
    m_ItemContainer.SetViewPort(&local);
    m_BackGround.SetRect(&local, true);
    m_BackGround.SetBackgroundColor(m_nBackgroundColor);
    return 0;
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
    InvalidateContent(nullptr);
    return true;
}

int CListWidget::AddItem(CWidget* item, int index) {
    if (!item)
        return 0;
    ListLock lock(this);
    _WRect box, rect;
    m_ItemContainer.GetRect(&box);
    item->GetRect(&rect);
    if (!m_ItemContainer.InsertWidget(index, item))
        return 0;
    CWidget* previous = item->m_pPrevSibling;
    if (previous && previous == m_pFloatingItem)
        previous = previous->m_pPrevSibling; // it follows the pointer, not a slot
    if (previous) {
        _WRect above;
        previous->GetRect(&above);
        rect.x = above.x;
        rect.y = vyrel::widgets::wrap(int64_t(above.y) + above.h);
        rect.w = above.w;
    } else {
        rect.x = 0;
        rect.y = 0;
        rect.w = box.w;
    }
    item->SetRect(&rect, true);
    if (int64_t(box.h) < int64_t(rect.y) + rect.h) {
        box.h = vyrel::widgets::wrap(int64_t(rect.y) + rect.h);
        m_ItemContainer.SetRect(&box, true);
    }
    return 1;
}

int CListWidget::RemoveItem(int index) {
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
        m_Mask.Mask(nullptr, kHoverAlpha);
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

    CAnimateThread* slide = nullptr;
    const _WPoint slideFrom{removed.x, removed.y};
    const _WPoint slideTo{vyrel::widgets::wrap(int64_t(removed.x) + removed.w), removed.y};
    if (CMemoryFrameSurface* picture =
            animate ? MakeItemPicture(item, slideFrom, slideTo) : nullptr) {
        slide = vyrel::widgets::queue_move(GetEventListener(), picture, nullptr, 0, slideFrom,
                                           slideTo, 10.0f);
        if (slide)
            m_pAnimations->entries.push_back({slide, picture, nullptr, {0, 0}, false});
    }
    m_ItemContainer.RemoveWidget(item);
    if (slide)
        StartThread(slide);
    ForgetItem(item);

    for (CWidget* w = next; w; w = w->m_pNextSibling) {
        if (w == m_pFloatingItem)
            continue; // it follows the pointer, not a slot
        CancelAnimationsOf(w);
        _WRect local;
        w->GetRect(&local);
        const int targetY = vyrel::widgets::wrap(int64_t(local.y) - removedLocal.h);
        _WRect from;
        w->GetRectAsScreen(&from);
        const _WPoint start{from.x, from.y};
        const _WPoint to{from.x, vyrel::widgets::wrap(int64_t(from.y) - removed.h)};
        CMemoryFrameSurface* itemPicture = animate ? MakeItemPicture(w, start, to) : nullptr;
        if (!itemPicture) {
            // Nothing to animate on (no display manager, or no engine lock): the item takes its
            // place at once.
            local.y = targetY;
            w->SetRect(&local, true);
            continue;
        }
        CAnimateThread* thread = vyrel::widgets::queue_move(GetEventListener(), itemPicture, w,
                                                            kRemovalWaitTicks, start, to, 0.2f);
        if (!thread)
            continue;
        m_pAnimations->entries.push_back({thread, itemPicture, w, {local.x, targetY}, false});
        StartThread(thread);
    }
    return 1;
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
    // One highlight at a time: the previous item gets its own colour back, if it is still an
    // item (the host may have taken it out and destroyed it).
    if (m_pPreviousSelection && m_pPreviousSelection != item &&
        holds_item(&m_ItemContainer, m_pPreviousSelection)) {
        m_pPreviousSelection->SetBackgroundColor(m_nPreviousSelectionColour);
        m_pPreviousSelection->InvalidateContent(nullptr);
    }
    if (item != m_pPreviousSelection)
        m_nPreviousSelectionColour = item->m_nBackgroundColor;
    item->SetBackgroundColor(kHighlightColour);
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
    EngineListLock lock(this);
    ForgetLostItems();
    switch (code) {
    case WEVENT_MOUSE_UP:
        m_pSelectedItem = m_ItemContainer.GetWidget(point, nullptr);
        if (m_pSelectedItem)
            HandleItemSelected(m_pSelectedItem);
        if (CWidget* floating = m_pFloatingItem) {
            DockFloatWidget();
            floating->SetAlpha(255);
            m_pDisplacedItem = nullptr;
            m_pFloatingItem = nullptr;
        }
        if (m_bPressed) {
            m_bPressed = false;
            return false;
        }
        break;
    case WEVENT_MOUSE_DOWN:
        if (m_bPressed) {
            // A second press without a release cancels the first.
            m_bPressed = false;
            return false;
        }
        m_bPressed = true;
        break;
    case WEVENT_MOUSE_MOVE:
        if (m_bPressed && m_bDragEnabled) {
            if (!m_pFloatingItem) {
                m_pFloatingItem = GetItem(point);
                if (CWidget* floating = m_pFloatingItem) {
                    // The user has it now: a move still under way must not put it back.
                    CancelAnimationsOf(floating);
                    floating->SetAlpha(kFloatingAlpha);
                    m_ItemContainer.RemoveWidget(floating);
                    m_ItemContainer.InsertWidget(floating, WIDGET_LEVEL_TOP);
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
            m_Mask.Mask(m_ItemContainer.GetWidget(point, nullptr), kHoverAlpha);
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
    ListLock lock(this);
    ForgetLostItems();
    Animations::Entry* mine = m_pAnimations->Find(record->thread);
    CWidget* widget = record->widget;
    // Only a widget that is still one of this list's items is touched: the host may have
    // removed or destroyed it while it moved.
    if (record->type == ANIMATE_TYPE_MOVE && widget && holds_item(&m_ItemContainer, widget) &&
        !(mine && mine->superseded)) {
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
    m_pAnimations->Erase(mine);
    if (!m_pAnimations->entries.empty())
        return;
    // The last of this list's moves has ended. Overlapping removals and drags may have left
    // items between slots, and pictures may have restored plain background over a neighbour:
    // the items are stacked again and the whole list is repainted.
    if (!m_pFloatingItem)
        Settle();
    InvalidateContent(nullptr);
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
        }
    if (hidden && !item->m_bVisible)
        item->SetVisible(true);
}

void CListWidget::ForgetItem(CWidget* item) {
    if (item == m_pSelectedItem)
        m_pSelectedItem = nullptr;
    if (item == m_pPreviousSelection) {
        item->SetBackgroundColor(m_nPreviousSelectionColour);
        m_pPreviousSelection = nullptr;
    }
}

void CListWidget::Settle() {
    int64_t y = 0;
    for (CWidget* w = m_ItemContainer.m_pFirstChild; w; w = w->m_pNextSibling) {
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

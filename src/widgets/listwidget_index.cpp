// The container of a list's rows and its index: the rows in child order, which is also their
// order from top to bottom, so that a binary search finds those an area meets.
#include <algorithm>
#include <climits>

#include "src/widgets/listwidget_internal.h"

using vyrel::widgets::lists_child;
using vyrel::widgets::RowArray;

namespace {

// More rows out of order than this and the index is not worth it: every child is walked.
constexpr size_t kMostLoose = 32;

} // namespace

CListItemContainer::CListItemContainer() : m_pIndex(new Index) {}

CListItemContainer::CListItemContainer(const CListItemContainer& other)
    : CContainerWidget(other), m_pIndex(new Index) {}

CListItemContainer& CListItemContainer::operator=(const CListItemContainer& other) {
    CContainerWidget::operator=(other); // the children, and so the index, stay this one's
    return *this;
}

CListItemContainer::~CListItemContainer() {
    delete m_pIndex;
    m_pIndex = nullptr;
}

void CListItemContainer::Index::Rebuild(CListItemContainer* items) {
    rows.clear();
    loose.clear();
    unordered = false;
    for (CWidget* w = items->m_pFirstChild; w; w = w->m_pNextSibling)
        rows.push_back(w);
    // Rows above the one before them (focus raises a row to the end, a host may place rows by
    // hand) are walked apart from the others; the floating row is one of them.
    int top = INT_MIN;
    bool floats = false; // the floating row is still here (compared by address: it may be gone)
    for (CWidget* w : rows) {
        if (w == floating) {
            floats = true;
            loose.push_back(w);
            continue;
        }
        if (w->m_Rect.y < top) {
            loose.push_back(w);
            continue;
        }
        top = w->m_Rect.y;
    }
    if (!floats)
        floating = nullptr;
    unordered = loose.size() > kMostLoose;
    synced = items->m_nListChanges;
    valid = true;
    ++rebuilds;
}

void CListItemContainer::Index::Sync(CListItemContainer* items) {
    if (!valid || synced != items->m_nListChanges)
        Rebuild(items);
}

bool CListItemContainer::Index::IsLoose(const CWidget* w) const {
    return std::find(loose.begin(), loose.end(), w) != loose.end();
}

// The top of the ordered row at p or, for a loose one, of the nearest ordered row before it, so
// that the tops never decrease along the positions.
int CListItemContainer::Index::TopAt(size_t p) const {
    for (size_t q = p + 1; q-- > 0;)
        if (!IsLoose(rows[q]))
            return rows[q]->m_Rect.y;
    return INT_MIN;
}

size_t CListItemContainer::Index::FirstBelow(int64_t y) const {
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (TopAt(mid) <= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

size_t CListItemContainer::Index::FirstAtOrBelow(int y) const {
    return FirstBelow(int64_t(y) - 1);
}

size_t CListItemContainer::Index::Find(const CWidget* w) const {
    if (!rows.empty() && rows.back() == w)
        return rows.size() - 1;
    return size_t(std::find(rows.begin(), rows.end(), w) - rows.begin());
}

void CListItemContainer::Index::SetFloating(CListItemContainer* items, CWidget* w) {
    Sync(items);
    if (floating == w)
        return;
    // A row that no longer floats lies in its slot again; it stays apart only if it was apart
    // before it floated, which a rebuild would find.
    if (floating)
        loose.erase(std::remove(loose.begin(), loose.end(), floating), loose.end());
    floating = w && lists_child(items, w) ? w : nullptr;
    if (floating && !IsLoose(floating))
        loose.push_back(floating);
    unordered = loose.size() > kMostLoose;
}

CWidget* CListItemContainer::InsertWidget(int index, CWidget* child) {
    m_pIndex->Sync(this);
    CWidget* at = CContainerWidget::InsertWidget(index, child);
    if (!at)
        return nullptr;
    RowArray& rows = m_pIndex->rows;
    rows.insert(index == -1 ? rows.size() : size_t(index), child);
    m_pIndex->synced = m_nListChanges;
    return at;
}

int CListItemContainer::InsertWidget(CWidget* child, unsigned int level) {
    m_pIndex->Sync(this);
    const uint32_t before = m_nListChanges;
    CContainerWidget::InsertWidget(child, level);
    if (m_nListChanges == before)
        return 0; // refused
    RowArray& rows = m_pIndex->rows;
    if (!child->m_pNextSibling)
        rows.push_back(child);
    else
        rows.insert(m_pIndex->Find(child->m_pNextSibling), child);
    m_pIndex->synced = m_nListChanges;
    return 0;
}

int CListItemContainer::RemoveWidget(CWidget* child) {
    if (!child || !lists_child(this, child))
        return 0;
    m_pIndex->Sync(this);
    const size_t at = m_pIndex->Find(child);
    CContainerWidget::RemoveWidget(child);
    RowArray& rows = m_pIndex->rows;
    if (at < rows.size())
        rows.erase(at);
    auto& loose = m_pIndex->loose;
    loose.erase(std::remove(loose.begin(), loose.end(), child), loose.end());
    if (m_pIndex->floating == child)
        m_pIndex->floating = nullptr;
    m_pIndex->synced = m_nListChanges;
    if (m_pList)
        m_pList->ForgetRow(child);
    return 0;
}

CWidget* CListItemContainer::ChildAt(int index) {
    m_pIndex->Sync(this);
    if (index < 0 || size_t(index) >= m_pIndex->rows.size())
        return nullptr;
    return m_pIndex->rows[size_t(index)];
}

CWidget* CListItemContainer::ChildMeeting(const _WRect* area, CWidget* from, bool forward) {
    Index& index = *m_pIndex;
    Index::Walk& walk = index.walk;
    if (!from) {
        index.Sync(this);
        if (index.unordered || !area)
            return CContainerWidget::ChildMeeting(area, from, forward);
        _WRect a = *area;
        ScreenToClient(&a);
        // Ordered rows from the first whose top is not below the area's bottom edge (back from
        // there while rows still reach the area's top edge); the loose ones apart.
        const size_t end = index.FirstBelow(int64_t(a.y) + a.h);
        size_t begin = end;
        while (begin > 0) {
            CWidget* w = index.rows[begin - 1];
            if (!index.IsLoose(w) && int64_t(w->m_Rect.y) + w->m_Rect.h < a.y)
                break;
            --begin;
        }
        walk = Index::Walk{};
        walk.begin = begin;
        walk.end = end;
        walk.forward = forward;
        walk.synced = index.synced;
    } else if (!index.valid || walk.synced != m_nListChanges || walk.last != from ||
               walk.forward != forward) {
        // Not the walk under way (the list changed, or another walk came between): step
        // through the children, which yields every one after this.
        return CContainerWidget::ChildMeeting(area, from, forward);
    }
    CWidget* next = forward ? index.NextForward() : index.NextBackward();
    walk.last = next;
    return next;
}

CWidget* CListItemContainer::Index::NextForward() {
    // Phase 0: the ordered rows of the range; phase 1: the loose rows.
    if (walk.phase == 0) {
        while (walk.begin < walk.end) {
            CWidget* w = rows[walk.begin++];
            if (!IsLoose(w))
                return w;
        }
        walk.phase = 1;
    }
    if (walk.looseAt < loose.size())
        return loose[walk.looseAt++];
    return nullptr;
}

CWidget* CListItemContainer::Index::NextBackward() {
    // Phase 0: the loose rows, from the last; phase 1: the ordered rows of the range, upwards.
    if (walk.phase == 0) {
        if (walk.looseAt < loose.size())
            return loose[loose.size() - 1 - walk.looseAt++];
        walk.phase = 1;
    }
    while (walk.end > walk.begin) {
        CWidget* w = rows[--walk.end];
        if (!IsLoose(w))
            return w;
    }
    return nullptr;
}

// The list's keys, once its root routes keys to the focus: the selection moves and scrolls into
// view, Delete takes the selected row out with its animation, Enter selects it again.
#include <cstdlib>

#include "vyrel/keys.h"
#include "vyrel/widget.h"

#include "src/widgets/focus_internal.h"
#include "src/widgets/listwidget_internal.h"
#include "src/widgets/widget_internal.h"

using vyrel::widgets::EngineListLock;
using vyrel::widgets::lists_child;

namespace {

// Rows lie in child order from the top; the one being dragged has no place among them.
CWidget* row_after(CWidget* row, CWidget* floating) {
    CWidget* next = row->m_pNextSibling;
    return next == floating && next ? next->m_pNextSibling : next;
}

CWidget* row_before(CWidget* row, CWidget* floating) {
    CWidget* previous = row->m_pPrevSibling;
    return previous == floating && previous ? previous->m_pPrevSibling : previous;
}

int height_of(CWidget* row) {
    _WRect r;
    row->GetRect(&r);
    return r.h;
}

} // namespace

bool CListWidget::HandleKeyDown(unsigned int key, unsigned int modifiers, unsigned int flags) {
    // Keys reach every widget unless the root routes them: the list then acts on none.
    if (!vyrel::widgets::focus_routes_keys(this))
        return true;
    switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_DELETE:
    case VK_RETURN:
        break;
    default:
        return CWidget::HandleKeyDown(key, modifiers, flags);
    }
    EngineListLock lock(this);
    ForgetLostItems();
    CWidget* floating = m_pFloatingItem;
    if (floating)
        return true; // the rows are the pointer's until the drag ends
    CWidget* first = m_ItemContainer.m_pFirstChild;
    CWidget* last = m_ItemContainer.m_pLastChild;
    // Up and Down stay in the list even at its ends, so the focus does not jump out of it.
    if (!first)
        return key == VK_UP || key == VK_DOWN ? true
                                              : CWidget::HandleKeyDown(key, modifiers, flags);
    CWidget* selected = m_pSelectedItem && lists_child(&m_ItemContainer, m_pSelectedItem)
                            ? m_pSelectedItem
                            : nullptr;
    _WRect view;
    m_ItemContainer.GetViewPort(&view);
    CWidget* target = nullptr;
    switch (key) {
    case VK_UP:
        target = selected ? row_before(selected, floating) : first;
        break;
    case VK_DOWN:
        target = selected ? row_after(selected, floating) : first;
        break;
    case VK_HOME:
        target = first;
        break;
    case VK_END:
        target = last;
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        // By the visible height: as far as the row whose top lies that far from where it was.
        target = selected ? selected : first;
        const int64_t start = BoundY(target);
        for (;;) {
            CWidget* next =
                key == VK_NEXT ? row_after(target, floating) : row_before(target, floating);
            if (!next || std::llabs(int64_t(BoundY(next)) - start) > view.h)
                break;
            target = next;
        }
        break;
    }
    case VK_DELETE: {
        if (!selected)
            return true;
        CWidget* after = row_after(selected, floating);
        target = after ? after : row_before(selected, floating);
        RemoveItem(selected);
        selected = nullptr;
        if (target && !lists_child(&m_ItemContainer, target))
            target = nullptr;
        break;
    }
    case VK_RETURN:
        if (selected)
            HandleItemSelected(selected);
        return true;
    default:
        break;
    }
    if (!target || target == selected)
        return true;
    CWidget* before = m_pSelectedItem;
    m_pSelectedItem = target;
    HandleItemSelected(target);
    vyrel::widgets::report_selection(this, before);
    // Into view where the row is bound, which a removal may still be moving it to.
    const int64_t top = BoundY(target), bottom = top + height_of(target);
    if (top < view.y)
        Scroll(0, vyrel::widgets::wrap(top - view.y));
    else if (bottom > int64_t(view.y) + view.h)
        Scroll(0, vyrel::widgets::wrap(bottom - (int64_t(view.y) + view.h)));
    return true;
}

// Grid container and the picture grid menu with hover highlighting.
#include "vyrel/gridmenu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vyrel/decorwidgets.h"
#include "src/geometry/coords.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"

namespace {

// "H:1,<x>,0,<w>,<h>,1,": one piece of the entry's image, drawn once.
void FormatPieceLayout(char (&layout)[64], int x, int width, int height) {
    // Three ints of at most 11 characters each make 44 characters with the fixed text, so the
    // 64-byte buffer can't be outgrown.
    std::snprintf(layout, sizeof layout, "H:1,%d,0,%d,%d,1,", x, width, height);
}

// The entry's image holds two pieces side by side: the normal one at x 0 and the highlighted one
// at x = width. A 32 by 20 entry gives "H:1,0,0,32,20,1," and, highlighted, "H:1,32,0,32,20,1,".
void ShowPicture(CImageWidget* item, const CMenuProperty* entry, bool highlighted) {
    if (!item || !entry)
        return;
    char layout[64];
    FormatPieceLayout(layout, highlighted ? entry->width : 0, entry->width, entry->height);
    item->setImage(const_cast<char*>(entry->image), layout);
}

// The keyboard's place in the menu: an entry the keys reach (its root routes them) and that has
// the focus. A focus flag set while no root routes keys says nothing about where they go.
bool has_key_focus(CWidget* entry) {
    return entry && entry->m_bFocus && vyrel::widgets::focus_routes_keys(entry);
}

// An entry lights up while the pointer is over it or while it has the keyboard's focus, so a
// keyboard user sees where they are even once the ring is hidden.
class GridEntry final : public CImageWidget {
  public:
    int GainFocus() override {
        const int result = CImageWidget::GainFocus();
        Refresh();
        return result;
    }
    int LostFocus() override {
        const int result = CImageWidget::LostFocus();
        Refresh();
        return result;
    }

  private:
    void Refresh() {
        auto* menu = dynamic_cast<CGridMenuContainer*>(GetContainer());
        const bool lit = has_key_focus(this) || (menu && menu->GetHoveredItem() == this);
        if (lit == m_bLit)
            return;
        ShowPicture(this, m_pMenuProperty, lit);
        m_bLit = lit;
        InvalidateContent(nullptr);
    }

  public:
    bool m_bLit = false; // which picture it shows now
};

void show_entry(CImageWidget* item, bool highlighted) {
    if (!item)
        return;
    ShowPicture(item, item->m_pMenuProperty, highlighted);
    if (auto* entry = dynamic_cast<GridEntry*>(item))
        entry->m_bLit = highlighted;
}

bool is_pointer_code(int code) {
    return code >= WEVENT_MOUSE_DOWN && code <= WEVENT_MOUSE_MOVE;
}

} // namespace

CMenuProperty::CMenuProperty()
    : column(0), row(0), width(0), height(0), value1(0), value2(0), next(nullptr),
      previous(nullptr) {
    std::memset(image, 0, sizeof image);
}

CGridContainer::CGridContainer() {}
CGridContainer::~CGridContainer() {}

bool CGridContainer::SetGridProperty(int columns, int rows, int cellWidth, int cellHeight) {
    m_nColumns = columns;
    m_nRows = rows;
    m_nCellWidth = cellWidth;
    m_nCellHeight = cellHeight;
    _WRect r{0, 0, 0, 0};
    GetRect(&r);
    // Multiplied as doubles, since the product of two ints could overflow.
    const double usedWidth = double(columns) * cellWidth;
    const double usedHeight = double(rows) * cellHeight;
    // On false the counts and cell sizes are already stored; only the gaps keep their former
    // values. An exact fit passes and gives gaps of 0.
    if (usedWidth > r.w || usedHeight > r.h)
        return false;
    // columns + 1 of 0 (a column count of -1) would divide by zero; keep the gaps then.
    if (int64_t(columns) + 1 == 0 || int64_t(rows) + 1 == 0)
        return true;
    using vyrel::coords::wrap_truncated;
    // n columns have n + 1 gaps, counting both outer edges: 3 columns of 80 in a width of 320
    // leave 80 / 4 = 20.
    m_nHGap = wrap_truncated((r.w - usedWidth) / (double(columns) + 1));
    m_nVGap = wrap_truncated((r.h - usedHeight) / (double(rows) + 1));
    return true;
}

void CGridContainer::InsertItem(CWidget* item, int column, int row) {
    if (!item)
        return;
    // Cells far outside the grid wrap like every other coordinate instead of overflowing.
    using vyrel::widgets::wrap;
    // Columns and rows count from 1. With a gap of 20 and cells of 80, column 1 starts at 20 and
    // column 2 at 2 * 20 + 80 = 120.
    _WRect cell{wrap(int64_t(column) * m_nHGap + (int64_t(column) - 1) * m_nCellWidth),
                wrap(int64_t(row) * m_nVGap + (int64_t(row) - 1) * m_nCellHeight), m_nCellWidth,
                m_nCellHeight};
    item->SetRect(&cell, true);
    InsertWidget(item, 1u);
}

CGridMenuContainer::CGridMenuContainer() {}

// A copy owns nothing: the entries and widgets stay with the original.
CGridMenuContainer::CGridMenuContainer(const CGridMenuContainer& other) : CGridContainer(other) {}

CGridMenuContainer& CGridMenuContainer::operator=(const CGridMenuContainer& other) {
    if (this != &other)
        CGridContainer::operator=(other);
    return *this;
}

CGridMenuContainer::~CGridMenuContainer() {
    // The base destructor only unlinks children, so the widgets made here are deleted here. They
    // go before the entries, which their m_pMenuProperty points to.
    for (CObjItem* item = m_created.m_pFirst; item; item = item->m_pNext) {
        auto* widget = static_cast<CImageWidget*>(item->m_pObj);
        RemoveWidget(widget);
        delete widget;
    }
    m_created.clear();
    m_pHovered = m_pBackground = nullptr;
    for (CMenuProperty* entry = m_pFirstEntry; entry;) {
        CMenuProperty* next = entry->next;
        delete entry;
        entry = next;
    }
    m_pFirstEntry = m_pLastEntry = nullptr;
}

CMenuProperty* CGridMenuContainer::Clone(CMenuProperty* p) {
    if (!p)
        return nullptr;
    // The links are cleared below so that the copy doesn't point into the caller's list; the
    // caller keeps p.
    auto* copy = new CMenuProperty(*p);
    copy->image[sizeof copy->image - 1] = '\0'; // a host may have filled all 128 bytes
    copy->next = copy->previous = nullptr;
    return copy;
}

void CGridMenuContainer::SetBkGround(char* image, int width, int height) {
    auto* background = new CImageWidget();
    m_created.add(background);
    char layout[64];
    FormatPieceLayout(layout, 0, width, height);
    background->setImage(image, layout);
    _WRect r{0, 0, width, height};
    background->SetRect(&r, true);
    // Placed first in the child list, so it is drawn beneath entries that were added earlier.
    InsertWidget(background, WIDGET_LEVEL_BOTTOM);
    m_pBackground = background;
}

void CGridMenuContainer::AddMenu(CMenuProperty* p) {
    CMenuProperty* entry = Clone(p);
    if (!entry)
        return;
    entry->previous = m_pLastEntry;
    (m_pLastEntry ? m_pLastEntry->next : m_pFirstEntry) = entry;
    m_pLastEntry = entry;
    ++m_nCount;

    auto* item = new GridEntry();
    m_created.add(item);
    ShowPicture(item, entry, false);
    item->m_pMenuProperty = entry;
    item->SetFocusable(true); // the arrows move between entries
    InsertItem(item, entry->column, entry->row);
}

int CGridMenuContainer::HandleEvent(int code, intptr_t data, int extra) {
    if (code == WEVENT_MOUSE_MOVE && data)
        FollowPointer(*reinterpret_cast<_WPoint*>(data)); // NOLINT(performance-no-int-to-ptr)
    // The entries then see the pointer as every widget does: capture, Clicked and Hovered.
    // Keys stay with the menu, as they always have: with routing on they reach the focused
    // entry directly.
    if (!is_pointer_code(code))
        return 0;
    CGridContainer::HandleEvent(code, data, extra);
    return 0;
}

void CGridMenuContainer::FollowPointer(const _WPoint& at) {
    _WPoint point = at;

    // Only entry widgets take part: anything else a host stacked here has no pictures to swap.
    CImageWidget* hit = nullptr;
    for (CWidget* child = m_pLastChild; child; child = child->m_pPrevSibling) {
        if (child == m_pBackground || !child->m_pMenuProperty)
            continue;
        _WRect s{0, 0, 0, 0};
        child->GetRectAsScreen(&s);
        if (!CRectOp::IsPtIn(&point, &s))
            continue;
        hit = dynamic_cast<CImageWidget*>(child);
        if (hit)
            break;
    }

    // The entry the pointer leaves goes back to its normal picture, unless the keys are on it.
    if (hit) {
        show_entry(hit, true);
        if (m_pHovered && m_pHovered != hit && !has_key_focus(m_pHovered)) {
            show_entry(m_pHovered, false);
            m_pHovered->InvalidateContent(nullptr);
        }
        if (hit != m_pHovered)
            hit->InvalidateContent(nullptr);
        m_pHovered = hit;
        return;
    }
    if (m_pHovered) {
        if (!has_key_focus(m_pHovered)) {
            show_entry(m_pHovered, false);
            m_pHovered->InvalidateContent(nullptr);
        }
        m_pHovered = nullptr;
    }
}

// Grid container and the picture grid menu with hover highlighting.
#include "vyrel/gridmenu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vyrel/decorwidgets.h"
#include "src/geometry/coords.h"
#include "src/widgets/widget_internal.h"

namespace {

// "H:1,<x>,0,<w>,<h>,1,": one piece of the entry's image, drawn once.
void FormatPieceLayout(char (&layout)[64], int x, int width, int height) {
    std::snprintf(layout, sizeof layout, "H:1,%d,0,%d,%d,1,", x, width, height);
}

void ShowPicture(CImageWidget* item, const CMenuProperty* entry, bool highlighted) {
    if (!item || !entry)
        return;
    char layout[64];
    FormatPieceLayout(layout, highlighted ? entry->width : 0, entry->width, entry->height);
    item->setImage(const_cast<char*>(entry->image), layout);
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
    const double usedWidth = double(columns) * cellWidth;
    const double usedHeight = double(rows) * cellHeight;
    if (usedWidth > r.w || usedHeight > r.h)
        return false;
    // columns + 1 of 0 (a column count of -1) would divide by zero; keep the gaps then.
    if (int64_t(columns) + 1 == 0 || int64_t(rows) + 1 == 0)
        return true;
    using vyrel::coords::wrap_truncated;
    m_nHGap = wrap_truncated((r.w - usedWidth) / (double(columns) + 1));
    m_nVGap = wrap_truncated((r.h - usedHeight) / (double(rows) + 1));
    return true;
}

void CGridContainer::InsertItem(CWidget* item, int column, int row) {
    if (!item)
        return;
    // Cells far outside the grid wrap like every other coordinate instead of overflowing.
    using vyrel::widgets::wrap;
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

    auto* item = new CImageWidget();
    m_created.add(item);
    ShowPicture(item, entry, false);
    item->m_pMenuProperty = entry;
    item->SetFocusable(true); // the arrows move between entries
    InsertItem(item, entry->column, entry->row);
}

int CGridMenuContainer::HandleEvent(int code, intptr_t data, int) {
    if (code != WEVENT_MOUSE_MOVE || !data)
        return 0;
    _WPoint point = *reinterpret_cast<_WPoint*>(data);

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

    if (hit) {
        ShowPicture(hit, hit->m_pMenuProperty, true);
        if (m_pHovered && m_pHovered != hit) {
            ShowPicture(m_pHovered, m_pHovered->m_pMenuProperty, false);
            m_pHovered->InvalidateContent(nullptr);
        }
        if (hit != m_pHovered)
            hit->InvalidateContent(nullptr);
        m_pHovered = hit;
        return 0;
    }
    if (m_pHovered) {
        ShowPicture(m_pHovered, m_pHovered->m_pMenuProperty, false);
        m_pHovered->InvalidateContent(nullptr);
        m_pHovered = nullptr;
    }
    return 0;
}

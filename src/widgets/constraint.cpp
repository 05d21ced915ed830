// Constraint layout: rules evaluated against the container and the previous sibling.
#include "vyrel/constraint.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/geometry/coords.h"

// Lives in a child's garbage list so that the container that made the child's constraint copy
// learns when the child is destroyed (the child frees the copy itself) and, when the container
// goes first, can free the copy of a child that is still alive. It owns nothing.
class ConstraintCopy : public CCommonObject {
  public:
    ConstraintCopy(CConstraintContainer* maker, CWidget* child) : m_pChild(child) { Attach(maker); }
    ~ConstraintCopy() override { Detach(); }

    void Attach(CConstraintContainer* maker) {
        m_pMaker = maker;
        m_pPrev = nullptr;
        m_pNext = maker->m_pFirstCopy;
        if (m_pNext)
            m_pNext->m_pPrev = this;
        maker->m_pFirstCopy = this;
    }
    void Detach() {
        if (!m_pMaker)
            return;
        (m_pPrev ? m_pPrev->m_pNext : m_pMaker->m_pFirstCopy) = m_pNext;
        if (m_pNext)
            m_pNext->m_pPrev = m_pPrev;
        m_pMaker = nullptr;
        m_pNext = m_pPrev = nullptr;
    }

    CConstraintContainer* m_pMaker = nullptr;
    CWidget* m_pChild;
    ConstraintCopy* m_pNext = nullptr;
    ConstraintCopy* m_pPrev = nullptr;
};

namespace {

ConstraintCopy* FindCopyRecord(CWidget* child) {
    for (CCommonObject* g = child->m_pFirstGarbage; g; g = g->m_pNextGarbage)
        if (auto* record = dynamic_cast<ConstraintCopy*>(g))
            return record;
    return nullptr;
}

// Sums and products wrap in 32 bits; the result keeps its low 16 bits, read as signed.
int Wrap16(int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
}
int Wrap32(int64_t value) {
    return vyrel::coords::wrap(value);
}

bool SameConstraint(const WidgetConstraint& a, const WidgetConstraint& b) {
    return a.xKind == b.xKind && a.xValue == b.xValue && a.widthKind == b.widthKind &&
           a.widthValue == b.widthValue && a.yKind == b.yKind && a.yValue == b.yValue &&
           a.heightKind == b.heightKind && a.heightValue == b.heightValue && a.flag == b.flag;
}

} // namespace

CConstraintContainer::CConstraintContainer() {}

// A copy starts without constraint copies of its own: those belong to the original.
CConstraintContainer::CConstraintContainer(const CConstraintContainer& other)
    : CContainerWidget(other) {}

CConstraintContainer& CConstraintContainer::operator=(const CConstraintContainer& other) {
    if (this != &other)
        CContainerWidget::operator=(other);
    return *this;
}

CConstraintContainer::~CConstraintContainer() {
    while (ConstraintCopy* record = m_pFirstCopy) {
        CWidget* child = record->m_pChild;
        std::free(child->m_pConstraint);
        child->m_pConstraint = nullptr;
        child->RemoveGarbage(record); // deletes the record, which unlinks itself
    }
}

int CConstraintContainer::EvaluateRule(int kind, int value, const _WRect& container,
                                       const _WRect* previous) {
    const int64_t v = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    int64_t result = 0;
    switch (kind & 0xFFFF) {
    case WC_ABSOLUTE_X:
    case WC_ABSOLUTE_Y:
        result = v;
        break;
    case WC_FROM_RIGHT:
        result = Wrap32(v + container.w);
        break;
    case WC_FROM_BOTTOM:
        result = Wrap32(v + container.h);
        break;
    case WC_PERCENT_WIDTH:
        result = Wrap32(v * container.w) / 100;
        break;
    case WC_PERCENT_HEIGHT:
        result = Wrap32(v * container.h) / 100;
        break;
    case WC_CENTER_X:
        result = Wrap32(container.w / 2 + v);
        break;
    case WC_CENTER_Y:
        result = Wrap32(container.h / 2 + v);
        break;
    case WC_PREV_X:
        result = previous ? Wrap32(previous->x + v) : v;
        break;
    case WC_PREV_RIGHT:
        result = previous ? Wrap32(int64_t(previous->x) + previous->w + v) : v;
        break;
    case WC_PREV_Y:
        result = previous ? Wrap32(previous->y + v) : v;
        break;
    case WC_PREV_BOTTOM:
        result = previous ? Wrap32(int64_t(previous->y) + previous->h + v) : v;
        break;
    default: // WC_KEEP_SIZE and unknown kinds
        result = 0;
        break;
    }
    return Wrap16(result);
}

int CConstraintContainer::SetConstraint(CWidget* child, const WidgetConstraint* constraint,
                                        CWidget*) {
    if (!child || !constraint)
        return 0;
    if (!child->m_pConstraint) {
        auto* copy = static_cast<WidgetConstraint*>(std::malloc(sizeof(WidgetConstraint)));
        if (!copy)
            return 0;
        std::memcpy(copy, constraint, sizeof(WidgetConstraint));
        child->m_pConstraint = copy;
        child->AddGarbage(new ConstraintCopy(this, child));
        DoLayout(child, nullptr);
        return 0;
    }
    if (SameConstraint(*child->m_pConstraint, *constraint))
        return 0;
    std::memcpy(child->m_pConstraint, constraint, sizeof(WidgetConstraint));
    // A child moved here from another constraint container: its copy now lives with us.
    if (ConstraintCopy* record = FindCopyRecord(child)) {
        if (record->m_pMaker != this) {
            record->Detach();
            record->Attach(this);
        }
    } else {
        child->AddGarbage(new ConstraintCopy(this, child));
    }
    DoLayout(child, nullptr);
    return 0;
}

int CConstraintContainer::LayoutWidget(CWidget* child) {
    if (!child || !child->m_pConstraint)
        return 0;
    _WRect k{0, 0, 0, 0};
    if (CContainerWidget* container = child->GetContainer())
        container->GetRect(&k);
    const WidgetConstraint& c = *child->m_pConstraint;

    _WRect previousRect{0, 0, 0, 0};
    const _WRect* previous = nullptr;
    if (child->m_pPrevSibling) {
        child->m_pPrevSibling->GetRect(&previousRect);
        previous = &previousRect;
    }

    int x = EvaluateRule(c.xKind, c.xValue, k, previous);
    int y = EvaluateRule(c.yKind, c.yValue, k, previous);
    int width = EvaluateRule(c.widthKind, c.widthValue, k, previous);
    int height = EvaluateRule(c.heightKind, c.heightValue, k, previous);

    _WRect current{0, 0, 0, 0};
    child->GetRect(&current);
    const int xKind = c.xKind & 0xFFFF, widthKind = c.widthKind & 0xFFFF;
    const int yKind = c.yKind & 0xFFFF, heightKind = c.heightKind & 0xFFFF;
    if (xKind == WC_CENTER_X && widthKind == WC_CENTER_X) {
        width = current.w;
        x = Wrap32(int64_t(k.w) - current.w) / 2;
    }
    if (heightKind == WC_KEEP_SIZE)
        height = current.h;
    if (widthKind == WC_KEEP_SIZE)
        width = current.w;
    if (yKind == WC_CENTER_Y || heightKind == WC_CENTER_Y) {
        height = current.h;
        y = Wrap32(int64_t(k.h) - current.h) / 2;
    }

    _WRect placed{x, y, width, height};
    child->SetRect(&placed, true);
    child->m_bLayoutPending = true;
    return 0;
}

int CConstraintContainer::DoLayout(CWidget* child, _WRect*) {
    bool reached = false;
    for (CWidget* w = m_pFirstChild; w; w = w->m_pNextSibling) {
        if (w == child)
            reached = true;
        if (reached)
            LayoutWidget(w); // marks only children that carry a constraint
    }
    _WRect united{0, 0, 0, 0};
    for (CWidget* w = m_pFirstChild; w; w = w->m_pNextSibling) {
        if (!w->m_bLayoutPending)
            continue;
        _WRect r{0, 0, 0, 0};
        w->GetRect(&r);
        if (united.w == 0)
            united = r;
        else
            UnionRect(&united, &united, &r);
        w->m_bLayoutPending = false;
    }
    ExtendBoundary(&united);
    InvalidateClientArea(&united);
    return 0;
}

int CConstraintContainer::ExtendBoundary(_WRect* rect) {
    if (!rect)
        return 0;
    _WRect r{0, 0, 0, 0};
    GetRect(&r);
    // The true edges decide; a wrapped width would turn the growth they ask for into a shrink,
    // so the container grows as far as a width reaches.
    using vyrel::coords::end;
    using vyrel::coords::saturate;
    const int64_t right = end(rect->x, rect->w), bottom = end(rect->y, rect->h);
    if (r.w < right)
        r.w = saturate(right);
    if (r.h < bottom)
        r.h = saturate(bottom);
    SetRect(&r, true);
    return 0;
}

// Mask, ghost (reflection), mirror bar and mirror container.
#include "vyrel/cmaskwidget.h"

#include <cstdint>

#include "platform/sys/trace.h"
#include "vyrel/vybitmap.h"
#include "src/widgets/widget_internal.h"

void CMaskWidget::Mask(CWidget* target, int alpha) {
    CWidget* previous = m_pTarget;
    m_pTarget = target;
    if (!target) {
        SetVisible(false);
        if (previous)
            previous->InvalidateContent(nullptr);
        return;
    }
    if (target == previous)
        return;
    SetVisible(true);
    _WRect r{0, 0, 0, 0};
    target->GetRectAsScreen(&r);
    // Without a container the mask has no coordinate space to lie in; it stays where it is.
    CContainerWidget* container = GetContainer();
    if (!container)
        return;
    container->ScreenToClient(&r);
    SetRect(&r, true);
    SetAlpha(alpha);
    if (previous)
        previous->InvalidateContent(nullptr);
    InvalidateContent(nullptr);
}

int CMaskWidget::CustDraw(CFrameSurface* surface) {
    if (!m_pTarget || !surface)
        return 0;
    _WRect r{0, 0, 0, 0};
    GetRectAsScreen(&r);
    surface->FillRect(&r, m_nBackgroundColor);
    return 0;
}

namespace {

// True when following ghosts from `target` to their targets comes back to `ghost`. Every ghost
// sets its rectangle when its target's is set, so such a ring would set rectangles forever. The
// walk keeps a mark that moves to where it stands at each power of two steps, so a ring that
// does not pass through `ghost` (linked by a derived class) still ends it.
bool closes_ring(const CGhostWidget* ghost, CWidget* target) {
    CWidget* mark = target;
    for (size_t steps = 0, limit = 1; target;) {
        if (target == ghost)
            return true;
        auto* next = dynamic_cast<CGhostWidget*>(target);
        target = next ? next->GetTarget() : nullptr;
        if (target == mark)
            return true;
        if (++steps == limit) {
            mark = target;
            limit *= 2;
            steps = 0;
        }
    }
    return false;
}

} // namespace

void CGhostWidget::AttachWidget(CWidget* target) {
    if (closes_ring(this, target)) {
        VY_TRACE("ghost: attachment refused, it would follow itself\n");
        return;
    }
    m_pTarget = target;
    // The listener has one pair of links: leave the previous target's model before joining
    // the new one, or both lists would share (and corrupt) the same record.
    ModelListener* listener = GetEventListener();
    CModel* model = target ? target->GetEventModel() : nullptr;
    if (listener->model && listener->model != model) {
        listener->model->RemoveListener(listener);
        listener->model = nullptr;
    }
    if (!target)
        return;
    if (model)
        model->AddListener(listener);
    target->SetGhost(this);
}

void CGhostWidget::HandleModelEvent(ModelEvent* event) {
    if (!event || event->code != WIDGET_EVENT_RECT_SET || !event->data)
        return;
    CContainerWidget* container = GetContainer();
    if (!container)
        return;
    auto* sender = reinterpret_cast<CWidget*>(event->data);
    _WRect r{0, 0, 0, 0};
    sender->GetRectAsScreen(&r);
    container->ScreenToClient(&r);
    r.y = vyrel::widgets::wrap(int64_t(r.y) + r.h + m_nDistance);
    SetRect(&r, true);
}

int CGhostWidget::CustDraw(CFrameSurface* surface) {
    // A ghost lying over its own target would be painted again by the target's own picture.
    if (!m_pTarget || !surface || m_bReflecting)
        return 0;
    m_bReflecting = true;
    CMemoryFrameSurface* picture = m_pTarget->CreateMemoryFrameSurface(nullptr);
    m_bReflecting = false;
    if (!picture)
        return 0; // the target has no display manager to paint with

    _WRect r{0, 0, 0, 0};
    GetRectAsScreen(&r);
    CMemBitmap* background = surface->CopySurface(&r);
    CMemBitmap* pictureBitmap = picture->GetSurfaceMemBitmap();
    CVyBitmap* image = pictureBitmap ? pictureBitmap->GetBMP() : nullptr;
    CVyBitmap* backgroundImage = background ? background->GetBMP() : nullptr;
    if (image && backgroundImage && image->DaoYin(backgroundImage, true))
        surface->DrawBmp(image, &r);
    delete picture;
    delete background;
    return 0;
}

CMirrorBarWidget::CMirrorBarWidget(const CMirrorBarWidget& other) : CWidget(other) {
    for (CObjItem* item = other.m_mirrored.m_pFirst; item; item = item->m_pNext)
        m_mirrored.add(item->m_pObj);
}

CMirrorBarWidget& CMirrorBarWidget::operator=(const CMirrorBarWidget& other) {
    if (this == &other)
        return *this;
    CWidget::operator=(other);
    m_mirrored.clear();
    for (CObjItem* item = other.m_mirrored.m_pFirst; item; item = item->m_pNext)
        m_mirrored.add(item->m_pObj);
    return *this;
}

CMirrorBarWidget::~CMirrorBarWidget() {
    m_mirrored.clear();
}

bool CMirrorBarWidget::MirrorMirror(CWidget* widget) {
    m_mirrored.add(widget);
    return true;
}

CMirrorContainer::CMirrorContainer() {
    m_strClassName = "CListWidget";
}

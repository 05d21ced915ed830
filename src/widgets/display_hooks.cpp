// What the display pipeline asks of widgets, given to it through its hooks so that it never
// needs the widget classes: a surface's widget and the container that cuts out the siblings
// stacked above it.
#include "vyrel/widget.h"
#include "src/display/hooks.h"
#include "src/widgets/focus_internal.h"
#include "src/widgets/widget_internal.h"

namespace {

void* widget_container(void* widget) {
    return static_cast<CWidget*>(widget)->GetContainer();
}

int widget_recalculate_overlap(void* container, CMemoryFrameSurface* surface) {
    return static_cast<CContainerWidget*>(container)->ReCalOverlapInvalidSurface(surface);
}

const vyrel::display::WidgetHooks kHooks{widget_container, widget_recalculate_overlap,
                                         vyrel::widgets::forget_display,
                                         vyrel::widgets::overlay_focus_rings};

// Installed as the library loads. In a static link this file comes in with containers, whose
// virtual table names the function below; without containers no surface has a widget whose
// siblings could cover it, and the pipeline does without hooks.
[[maybe_unused]] const bool g_installed = (vyrel::display::set_widget_hooks(&kHooks), true);

} // namespace

int CContainerWidget::ReCalOverlapInvalidSurface(CMemoryFrameSurface* surface) {
    if (!surface)
        return 0;
    auto* widget = static_cast<CWidget*>(surface->GetWidget());
    if (!widget)
        return 0;
    _WRect frame;
    widget->GetRect(&frame);
    bool passed = false;
    for (CWidget* child = m_pFirstChild; child; child = child->m_pNextSibling) {
        if (child == widget) {
            passed = true;
            continue;
        }
        if (!passed)
            continue;
        _WRect rect;
        child->GetRect(&rect);
        if (!IntersectRect(nullptr, &rect, &frame))
            continue;
        ClientToScreen(&rect);
        surface->ReCalSurfaceByExcludeRect(&rect);
    }
    return 0;
}

// How the display pipeline reaches widgets without knowing their classes: the widget layer
// fills these in (src/widgets/display_hooks.cpp) and the pipeline calls them. A program without
// widgets has none installed, and the pipeline then does without.
#pragma once

class CDC;
class CDirtyTable;
class CDisplayManage;
class CMemoryFrameSurface;

namespace vyrel::display {

// Every member may be null, meaning the pipeline skips that step.
struct WidgetHooks {
    // The widget's container, or null.
    void* (*container_of)(void* widget) = nullptr;
    // Cuts the areas of the container's children stacked above the surface's widget out of the
    // surface's nodes (the container's ReCalOverlapInvalidSurface).
    int (*recalculate_overlap)(void* container, CMemoryFrameSurface* surface) = nullptr;
    // Called by a display manager that is going: every widget that shows it forgets it.
    void (*forget_display)(CDisplayManage* display) = nullptr;
    // Draws what lies above every surface (the focus ring) into the back buffer, within the
    // areas the flush changed, just before they go to the screen.
    void (*draw_overlay)(CDisplayManage* display, CDC* bufferDC, CDirtyTable* changed) = nullptr;
};

// Installs the hooks any flushing thread reads from now on; null leaves none installed. The hooks
// must stay valid while installed.
void set_widget_hooks(const WidgetHooks* hooks);
// The installed hooks, or null.
const WidgetHooks* widget_hooks();

} // namespace vyrel::display

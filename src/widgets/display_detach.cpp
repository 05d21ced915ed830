// What the widgets do when their display manager is deleted: they forget it, so that nothing of
// a tree (a list's destructor, a later RemoveItem or paint) reaches it again, and a list ends the
// animations whose pictures the display manager owns while it still exists.
// Containers are recorded with the display manager they carry, whether or not they are still in
// its tree (a panel taken out keeps it); their children follow them. Guarded by its own mutex,
// never held while widget code runs.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "src/display/display_internal.h"
#include "src/widgets/widget_internal.h"
#include "vyrel/widget.h"

namespace {

struct Carriers {
    std::mutex mutex;
    std::unordered_map<CContainerWidget*, CDisplayManage*> displays;
};

// Never destroyed: containers of static duration may go after any other static object.
Carriers& carriers() {
    static auto* c = new Carriers;
    return *c;
}

} // namespace

namespace vyrel::widgets {

void note_display(CContainerWidget* container, CDisplayManage* display) {
    Carriers& c = carriers();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (display)
        c.displays[container] = display;
    else
        c.displays.erase(container);
}

void forget_carrier(CContainerWidget* container) {
    Carriers& c = carriers();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.displays.find(container);
    if (it == c.displays.end())
        return;
    // A root destroyed before its display manager: nothing may reach the tree through it.
    if (it->second->m_pRootContainer == static_cast<CWidgetDisplayInterface*>(container))
        it->second->m_pRootContainer = nullptr;
    c.displays.erase(it);
}

void forget_display(CDisplayManage* display) {
    std::vector<CContainerWidget*> carrying;
    {
        Carriers& c = carriers();
        std::lock_guard<std::mutex> lock(c.mutex);
        for (const auto& [container, shown] : c.displays)
            if (shown == display)
                carrying.push_back(container);
    }
    // Outermost first would reach the inner ones anyway; the order does not matter, and a
    // container reached twice has forgotten already.
    for (CContainerWidget* container : carrying)
        if (container->GetDisplayManage() == display)
            container->SetDisplayManage(nullptr);
}

} // namespace vyrel::widgets

// Who hears that a display manager or a widget is going: the layer above the display (the
// animation engine) installs one observer, and the two destructors call it before anything of
// theirs is destroyed. Nothing here owns anything; the observer stays valid while installed.
#pragma once

class CDisplayManage;

namespace vyrel::display {

struct LifetimeObserver {
    void (*display_going)(CDisplayManage* display);
    void (*widget_going)(void* widget);
};
// Null uninstalls.
void set_lifetime_observer(const LifetimeObserver* observer);
void display_going(CDisplayManage* display);
void widget_going(void* widget);

} // namespace vyrel::display

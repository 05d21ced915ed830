// The process-wide entry points: the most recently made display manager, which callers without
// one of their own use.
#include "vyrel/displaymanage.h"

CDisplayManage* g_pDisplayManage = nullptr;

void FlushDisplay() {
    if (CDisplayManage* manager = g_pDisplayManage)
        manager->FlushSurface();
}

void AddFrameSurfaceToDisplay(CFrameSurface* s) {
    if (CDisplayManage* manager = g_pDisplayManage)
        manager->AddFrameSurface(s);
}

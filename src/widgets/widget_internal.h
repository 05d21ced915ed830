// Internal helpers shared by the widget and container sources.
// Nothing here owns widgets; PaintLock holds a display manager's surface lock for its scope.
// Used on whichever thread paints; the lock is recursive, so nested cycles are fine.
#pragma once

#include <cstdint>

#include "src/display/display_internal.h"

#include "src/geometry/coords.h"

class CContainerWidget;
class CDisplayManage;
class CWidget;

namespace vyrel::widgets {

// The display manager whose lock guards the tree the widget belongs to, or null.
CDisplayManage* display_of_tree(CWidget* widget);

// Takes the surface lock of a display manager (none when it or its lock is missing).
class PaintLock {
  public:
    explicit PaintLock(CDisplayManage* display);
    ~PaintLock();
    PaintLock(const PaintLock&) = delete;
    PaintLock& operator=(const PaintLock&) = delete;

  private:
    vyrel::display::SurfaceLockScope m_Scope;
};

// Coordinates wrap instead of overflowing, as everywhere in the library.
using vyrel::coords::wrap;

// True when the container's list holds the widget.
bool lists_child(CContainerWidget* container, CWidget* child);

// Takes a widget out of the container's list if it is listed there; used by destructors.
void unlink_from_container(CContainerWidget* container, CWidget* child);

} // namespace vyrel::widgets

// Internal helpers shared by the widget and container sources.
// Nothing here owns widgets; PaintLock holds a display manager's surface lock for its scope.
// Used on whichever thread paints; the lock is recursive, so nested cycles are fine.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/sys/deferred.h"
#include "src/display/display_internal.h"
#include "src/display/paint_cycle.h"

#include "src/geometry/coords.h"

#include "vyrel/widget.h"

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

// The bookkeeping behind a widget's container: which list holds it, and which widgets name a
// container so that its destructor can clear their pointers.
struct Links {
    static bool lists(CContainerWidget* container, CWidget* child) {
        return container && child->m_pListedIn == container;
    }
    static CContainerWidget* listed_in(CWidget* child) { return child->m_pListedIn; }
    static void set_listed(CWidget* child, CContainerWidget* container);
    // Makes the widget one of the container's namers (null: of none).
    static void name(CWidget* widget, CContainerWidget* container);
    // Called by a container's destructor: no widget keeps it as list or container.
    static void forget_container(CContainerWidget* container);
    // The pointer capture the widget holds (its event's root, null: none) and its place in
    // the list of captors; both guarded by the capture lock in widget_input.cpp.
    static const CWidget*& capture_root(CWidget* widget) { return widget->m_pCaptureRoot; }
    static size_t& capture_slot(CWidget* widget) { return widget->m_nCaptureSlot; }
};

// True when the container's list holds the widget.
inline bool lists_child(CContainerWidget* container, CWidget* child) {
    return Links::lists(container, child);
}

// The display manager a container carries, recorded so that the container forgets it when the
// display manager is deleted (null: none). forget_carrier is the container's destructor's.
void note_display(CContainerWidget* container, CDisplayManage* display);
void forget_carrier(CContainerWidget* container);
// Every container that carries display forgets it, and so its tree does (the display manager's
// widget hook, called as it is deleted).
void forget_display(CDisplayManage* display);

// Bumped by every change of a widget's rectangle or viewport: what a walk read of where widgets
// lie on the screen is stale once it moves.
uint64_t geometry_serial();
void geometry_changed();

// Takes a widget out of the list that holds it, if any; used by destructors.
void unlink_from_container(CWidget* child);

// Tells the event walks under way on this thread that a widget is being destroyed: they hold
// its address in their snapshot of the child order and must not reach it again.
void note_destroyed(const CWidget* widget);

// The pointer's moves and its release go to `widget` until the release, wherever the pointer
// is. Every widget a press reaches takes it.
void capture_pointer(CWidget* widget);

// Signals raised while a queue is open on the thread are emitted when the outermost one closes,
// in the order raised: after every hook of the event or call, with no lock of the call held and
// nothing left to do with the widgets, so a slot may destroy any of them. Every HandleEvent
// opens one; so do the list's calls that raise signals and each animation tick. Without one,
// emit_later emits at once.
using SignalQueue = vyrel::sys::DeferScope;
inline void emit_later(std::function<void()> emission) {
    vyrel::sys::defer(std::move(emission));
}

// Emits the signal's slots later with these arguments (copies), unless the signal is gone then.
template <class... Args, class... Values>
void emit_later(const vyrel::Signal<Args...>& signal, Values&&... values) {
    auto emitter = signal.Share();
    if (!emitter)
        return; // nobody connected
    emit_later([emitter, ... args = std::decay_t<Args>(std::forward<Values>(values))] {
        emitter.Emit(args...);
    });
}

} // namespace vyrel::widgets

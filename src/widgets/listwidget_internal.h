// Internal parts of the list widget shared by its two sources: the record of the list's own
// animation threads and the locks the list takes around everything that moves items.
// The list owns the records (not the threads: the engine does); guarded by the surface lock.
#pragma once

#include <mutex>
#include <vector>

#include "src/widgets/widget_internal.h"
#include "vyrel/animate.h"
#include "vyrel/widget.h"

struct CListWidget::Animations {
    struct Entry {
        CAnimateThread* thread;
        CMemoryFrameSurface* picture; // the moving picture; flagged by the engine when it ends
        CWidget* widget;              // the item the move puts in place; null for a removal
        _WPoint target;               // where that item goes, in item-container coordinates
        bool superseded;              // a later move or a removal took the item over
    };

    Entry* Find(CAnimateThread* thread) {
        for (Entry& e : entries)
            if (e.thread == thread)
                return &e;
        return nullptr;
    }
    void Erase(Entry* entry) { entries.erase(entries.begin() + (entry - entries.data())); }

    std::vector<Entry> entries;
};

namespace vyrel::widgets {

// For pointers the host may have destroyed since the list kept them: compared by address along
// the item list, never read, where the O(1) membership test would read the widget itself.
inline bool holds_item(CContainerWidget* items, const CWidget* widget) {
    for (CWidget* w = items->m_pFirstChild; w; w = w->m_pNextSibling)
        if (w == widget)
            return true;
    return false;
}

// The surface lock of the list's tree: enough for everything that moves items but starts or
// stops no animation, so the host may call those while it holds the surface lock itself.
class ListLock {
  public:
    explicit ListLock(CWidget* list) : m_paint(display_of_tree(list)) {}
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

  private:
    PaintLock m_paint;
};

// The engine lock, then the surface lock: for calls that may start or stop the list's
// animations. A caller that already holds the surface lock (the host, around its own tree
// changes) gets the engine lock only if it is free: waiting for it there would wait for a tick
// that itself waits for the surface lock. Without it the call animates nothing (can_animate).
class EngineListLock {
  public:
    explicit EngineListLock(CWidget* list);
    ~EngineListLock();
    EngineListLock(const EngineListLock&) = delete;
    EngineListLock& operator=(const EngineListLock&) = delete;

  private:
    std::recursive_mutex* m_pEngine = nullptr; // held by this scope, or null
    PaintLock m_paint;
};

// Whether the calling thread may start and stop animation threads now: it holds the engine lock.
bool can_animate();

// A stopped thread of one move frame, after an optional wait: the picture from `from` to `to`
// (screen coordinates). Null, with the picture deleted, when no record could be allocated.
CAnimateThread* queue_move(ModelListener* listener, CMemoryFrameSurface* picture, CWidget* widget,
                           int waitTicks, _WPoint from, _WPoint to, float acceleration);

} // namespace vyrel::widgets

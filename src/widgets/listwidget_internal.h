// Internal parts of the list widget shared by its two sources: the record of the list's own
// animation threads and the lock the list takes around everything that moves items.
// The list owns the records (not the threads: the engine does); guarded by the engine lock.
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

class ListLock {
  public:
    explicit ListLock(CWidget* list);
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

  private:
    std::lock_guard<std::recursive_mutex> m_engine;
    PaintLock m_paint;
};

// A stopped thread of one move frame, after an optional wait: the picture from `from` to `to`
// (screen coordinates). Null, with the picture deleted, when no record could be allocated.
CAnimateThread* queue_move(ModelListener* listener, CMemoryFrameSurface* picture, CWidget* widget,
                           int waitTicks, _WPoint from, _WPoint to, float acceleration);

} // namespace vyrel::widgets

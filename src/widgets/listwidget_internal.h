// Internal parts of the list widget shared by its two sources: the record of the list's own
// animation threads and the locks the list takes around everything that moves items.
// The list owns the records (not the threads: the engine does); guarded by the surface lock.
#pragma once

#include <algorithm>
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
        CWidget* removed = nullptr;   // a removal's item, told when the slide ends (address only)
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

// The list's own insertions and removals of rows: what it keeps of them it settles itself.
struct CListWidget::OwnRowChange {
    explicit OwnRowChange(CListWidget* list) : m_pList(list), m_bWas(list->m_bOwnRowChange) {
        list->m_bOwnRowChange = true;
    }
    ~OwnRowChange() { m_pList->m_bOwnRowChange = m_bWas; }
    OwnRowChange(const OwnRowChange&) = delete;
    OwnRowChange& operator=(const OwnRowChange&) = delete;
    CListWidget* m_pList;
    bool m_bWas;
};

namespace vyrel::widgets {

// Pointers in order with room at both ends, so that taking out or putting in near either end
// (the first row removed, a row appended) moves only the few on that side.
class RowArray {
  public:
    size_t size() const { return m_buf.size() - m_head; }
    bool empty() const { return size() == 0; }
    CWidget* operator[](size_t i) const { return m_buf[m_head + i]; }
    CWidget* back() const { return m_buf.back(); }
    CWidget* const* begin() const { return m_buf.data() + m_head; }
    CWidget* const* end() const { return m_buf.data() + m_buf.size(); }
    void clear() {
        m_buf.clear();
        m_head = 0;
    }
    void push_back(CWidget* w) { m_buf.push_back(w); }
    void insert(size_t at, CWidget* w) {
        if (at * 2 >= size()) {
            m_buf.insert(m_buf.begin() + ptrdiff_t(m_head + at), w);
            return;
        }
        if (m_head == 0) {
            // Room in front, a quarter of the rows' worth.
            const size_t room = std::max<size_t>(16, size() / 4);
            m_buf.insert(m_buf.begin(), room, nullptr);
            m_head = room;
        }
        --m_head;
        std::copy(m_buf.begin() + ptrdiff_t(m_head + 1), m_buf.begin() + ptrdiff_t(m_head + 1 + at),
                  m_buf.begin() + ptrdiff_t(m_head));
        m_buf[m_head + at] = w;
    }
    void erase(size_t at) {
        if (at * 2 >= size()) {
            m_buf.erase(m_buf.begin() + ptrdiff_t(m_head + at));
            return;
        }
        std::copy_backward(m_buf.begin() + ptrdiff_t(m_head),
                           m_buf.begin() + ptrdiff_t(m_head + at),
                           m_buf.begin() + ptrdiff_t(m_head + at + 1));
        m_buf[m_head++] = nullptr;
    }

  private:
    std::vector<CWidget*> m_buf;
    size_t m_head = 0; // m_buf[0..m_head) is room
};

} // namespace vyrel::widgets

// The rows of a list's item container in child order. Positions are those of the child list;
// tops never decrease along the rows that are not loose (the floating row, rows found out of
// order). Kept in step by the container's own insertions and removals; rebuilt from the links
// after any other change (a row destroyed, raised by focus).
struct CListItemContainer::Index {
    void Sync(CListItemContainer* items);
    void Rebuild(CListItemContainer* items);
    bool IsLoose(const CWidget* w) const;
    int TopAt(size_t p) const;
    // The first position whose top lies below y (greater than y), by binary search.
    size_t FirstBelow(int64_t y) const;
    size_t FirstAtOrBelow(int y) const;
    size_t Find(const CWidget* w) const; // rows.size() when absent
    void SetFloating(CListItemContainer* items, CWidget* w);
    CWidget* NextForward();
    CWidget* NextBackward();

    vyrel::widgets::RowArray rows;
    std::vector<CWidget*> loose; // walked after the ordered rows (forward), before them (back)
    CWidget* floating = nullptr;
    bool unordered = false; // too many loose rows: every child is walked
    bool valid = false;
    uint32_t synced = 0;   // the container's m_nListChanges that rows reflect
    uint32_t rebuilds = 0; // rebuilt from the links this often: rows may have been destroyed

    // The walk of ChildMeeting under way.
    struct Walk {
        size_t begin = 0, end = 0; // the ordered range still to yield
        size_t looseAt = 0;
        int phase = 0;
        bool forward = true;
        uint32_t synced = 0;
        CWidget* last = nullptr;
    } walk;
};

namespace vyrel::widgets {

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

// Tells SelectionChanged when the list's selected row is no longer `before`; every path that
// changes the selection (pointer, keys, removal) calls it after HandleItemSelected.
inline void report_selection(CListWidget* list, CWidget* before) {
    if (list->m_pSelectedItem != before)
        emit_later(list->SelectionChanged, list->m_pSelectedItem);
}

// Whether the calling thread may start and stop animation threads now: it holds the engine lock.
bool can_animate();

// A stopped thread of one move frame, after an optional wait: the picture from `from` to `to`
// (screen coordinates). Null, with the picture deleted, when no record could be allocated.
CAnimateThread* queue_move(ModelListener* listener, CMemoryFrameSurface* picture, CWidget* widget,
                           int waitTicks, _WPoint from, _WPoint to, float acceleration);

} // namespace vyrel::widgets

// Dirty-rectangle nodes and the table that owns them.
#include "vyrel/geometry.h"

#include <algorithm>
#include <vector>

#include "platform/sys/thread_stash.h"
#include "src/geometry/coords.h"

using vyrel::coords::end;
using vyrel::coords::wrap;

// Keeps dirty rectangles as nodes of a doubly linked list with head, tail and count, and recycles
// the nodes' memory through a bounded stash of spare blocks. The table owns what is added: Clear,
// the destructor and a merge delete nodes, while Remove only unlinks one and leaves it to the
// caller. Merging walks the list once and folds a node into the one before it when their union is
// exactly a rectangle.
SDL_Rect::~SDL_Rect() {}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepNodes = false; // a kept node would hide its use after free
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepNodes = false;
#else
constexpr bool kKeepNodes = true;
#endif
#else
constexpr bool kKeepNodes = true;
#endif

// Holds raw memory whose destructors have already run, so the blocks are freed with the global
// operator delete and not as objects.
struct SpareNodes {
    static constexpr size_t kKept = 1024;
    std::vector<void*> nodes;
    ~SpareNodes() {
        for (void* node : nodes)
            ::operator delete(node);
    }
};
using Spare = vyrel::sys::ThreadStash<SpareNodes>;

} // namespace

void* SDL_Rect::operator new(size_t size) {
    // The size check sends a derived class of another size to the global heap, here and in
    // operator delete, so a kept block always fits the node built in it.
    if (kKeepNodes && size == sizeof(SDL_Rect))
        if (SpareNodes* spare = Spare::Peek(); spare && !spare->nodes.empty()) {
            void* node = spare->nodes.back();
            spare->nodes.pop_back();
            return node;
        }
    return ::operator new(size);
}

void SDL_Rect::operator delete(void* node, size_t size) {
    if (!node)
        return;
    // With no stash to be had, or 1024 blocks already kept, the memory goes back to the heap.
    if (kKeepNodes && size == sizeof(SDL_Rect))
        if (SpareNodes* spare = Spare::Get(); spare && spare->nodes.size() < SpareNodes::kKept) {
            spare->nodes.push_back(node);
            return;
        }
    ::operator delete(node);
}

// Fields are copied one by one so that the links are not: the copy is in no table until it is
// added to one.
SDL_Rect* SDL_Rect::Clone() {
    auto* c = new SDL_Rect;
    c->x = x;
    c->y = y;
    c->w = w;
    c->h = h;
    c->alpha = alpha;
    c->bitmap = bitmap;
    c->m_bBackGround = m_bBackGround;
    c->m_bPlusOffset = m_bPlusOffset;
    return c; // links null, draw op 2
}

CDirtyTable::~CDirtyTable() {
    Clear();
}

void CDirtyTable::Clear() {
    for (SDL_Rect* n = m_pFirst; n;) {
        // Read before the delete, which ends the node's life.
        SDL_Rect* next = n->next;
        delete n;
        n = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}

// The node must come with null links and be in no table: next is not reset here, and a leftover
// one would lead walks past m_pLast.
void CDirtyTable::Add(SDL_Rect* node) {
    if (!node)
        return;
    if (m_pLast) {
        m_pLast->next = node;
        node->prev = m_pLast;
        m_pLast = node;
    } else {
        m_pFirst = m_pLast = node;
    }
    ++m_nCount;
}

void CDirtyTable::AddToHead(SDL_Rect* node) {
    if (!node)
        return;
    if (m_pFirst) {
        m_pFirst->prev = node;
        node->next = m_pFirst;
        m_pFirst = node;
    } else {
        m_pFirst = m_pLast = node;
    }
    ++m_nCount;
}

// Searches by address, so a node of another table or a null one returns 0 and changes nothing.
// Unlinking moves the head or tail when the node was at an end; the node keeps its own old links.
int CDirtyTable::Remove(SDL_Rect* node) {
    for (SDL_Rect* n = m_pFirst; n; n = n->next) {
        if (n != node)
            continue;
        (n->prev ? n->prev->next : m_pFirst) = n->next;
        (n->next ? n->next->prev : m_pLast) = n->prev;
        --m_nCount;
        return 1;
    }
    return 0;
}

// The union is written to b and a is left alone, so the argument order decides which node grows.
void CDirtyTable::MergeRect(SDL_Rect* a, SDL_Rect* b) {
    const _WRect ra{a->x, a->y, a->w, a->h}, rb{b->x, b->y, b->w, b->h};
    _WRect u;
    UnionRect(&u, &ra, &rb);
    b->x = u.x;
    b->y = u.y;
    b->w = u.w;
    b->h = u.h;
}

void CDirtyTable::IntersectRect(SDL_Rect* a, SDL_Rect* b) {
    const int64_t right = std::min(end(a->x, a->w), end(b->x, b->w));
    const int64_t bottom = std::min(end(a->y, a->h), end(b->y, b->h));
    // The far edges had to be taken first, because b's origin is overwritten here. Spans 0 to 10
    // and 20 to 25 give x 20 and width max(0, 10 - 20) = 0.
    b->x = std::max(a->x, b->x);
    b->y = std::max(a->y, b->y);
    b->w = wrap(std::max<int64_t>(0, right - b->x));
    b->h = wrap(std::max<int64_t>(0, bottom - b->y));
}

namespace {
// Spans [a, a + al] and [b, b + bl] touch or overlap.
bool spans_meet(int32_t a, int32_t al, int32_t b, int32_t bl) {
    return (a <= b && b <= end(a, al)) || (b <= a && a <= end(b, bl));
}
bool mergeable(const SDL_Rect* anchor, const SDL_Rect* cur) {
    if (anchor->bitmap != cur->bitmap || anchor->alpha != cur->alpha)
        return false;
    // With equal columns and touching rows the bounding box covers no pixel outside the two:
    // {0,0,10,5} and {0,5,10,5} become {0,0,10,10}.
    if (anchor->x == cur->x && anchor->w == cur->w)
        return spans_meet(anchor->y, anchor->h, cur->y, cur->h);
    if (anchor->y == cur->y && anchor->h == cur->h)
        return spans_meet(anchor->x, anchor->w, cur->x, cur->w);
    return false;
}
} // namespace

// Compares list neighbours only, so two matching nodes with an unrelated one between them stay
// apart. The anchor grows as it absorbs: strips of height 5 at y 0, 5 and 10 end as one of height
// 15 in a single pass.
void CDirtyTable::MergeNeighborRect() {
    SDL_Rect* anchor = nullptr;
    SDL_Rect* cur = m_pFirst;
    while (cur) {
        if (!anchor) {
            anchor = cur;
            cur = cur->next;
            continue;
        }
        // Taken now because cur may be deleted below.
        SDL_Rect* next = cur->next;
        if (mergeable(anchor, cur)) {
            MergeRect(cur, anchor);
            // cur is known to be linked here: unlink directly, keeping the pass linear.
            (cur->prev ? cur->prev->next : m_pFirst) = cur->next;
            (cur->next ? cur->next->prev : m_pLast) = cur->prev;
            --m_nCount;
            delete cur;
        } else {
            anchor = cur;
        }
        cur = next;
    }
}

// Pointer lists and garbage lists.
#include "vyrel/commonobject.h"

// Keeps two kinds of doubly linked list with different ownership. CObjList allocates a node per
// pointer and frees nodes in remove and clear, but leaves the objects pointed to alone. The
// garbage list of CCommonObject runs through links inside the listed objects, and removing or
// clearing deletes the objects themselves.
CObjList::~CObjList() {}

// Appends without looking for duplicates, so the same pointer may be listed several times.
void CObjList::add(void* p) {
    auto* n = new CObjItem(p);
    if (m_pLast) {
        m_pLast->m_pNext = n;
        n->m_pPrev = m_pLast;
        m_pLast = n;
    } else {
        m_pFirst = m_pLast = n;
    }
    ++m_nCount;
}

// Takes out every node holding p: removing A from A, B, A leaves B and a count of 1.
void CObjList::remove(void* p) {
    CObjItem* n = m_pFirst;
    while (n) {
        // Read first, because the node may be deleted below.
        CObjItem* next = n->m_pNext;
        if (n->m_pObj == p) {
            (n->m_pPrev ? n->m_pPrev->m_pNext : m_pFirst) = n->m_pNext;
            (n->m_pNext ? n->m_pNext->m_pPrev : m_pLast) = n->m_pPrev;
            --m_nCount;
            delete n;
        }
        n = next;
    }
    if (m_nCount == 0)
        m_pFirst = m_pLast = nullptr;
}

void CObjList::clear() {
    for (CObjItem* n = m_pFirst; n;) {
        CObjItem* next = n->m_pNext;
        delete n;
        n = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}

// Null asks for the first node, and the last node yields null. A loop must stop there, or it
// starts over.
CObjItem* CObjList::Next(CObjItem* item) {
    return item ? item->m_pNext : m_pFirst;
}

// Entries are deleted with their owner, and their destructors clear their own lists in turn.
CCommonObject::~CCommonObject() {
    ClearGarbage();
}

// The list takes ownership, so obj must come from new. Its links fit one list, so it must not
// already be in one.
void CCommonObject::AddGarbage(CCommonObject* obj) {
    if (!obj)
        return;
    obj->m_pNextGarbage = nullptr;
    if (m_pLastGarbage) {
        m_pLastGarbage->m_pNextGarbage = obj;
        obj->m_pPrevGarbage = m_pLastGarbage;
        m_pLastGarbage = obj;
    } else {
        m_pFirstGarbage = m_pLastGarbage = obj;
        obj->m_pPrevGarbage = nullptr;
    }
    ++m_nGarbageCount;
}

// Searches by address, so an object that is not listed is left alone; a listed one is deleted.
void CCommonObject::RemoveGarbage(CCommonObject* obj) {
    CCommonObject* n = m_pFirstGarbage;
    while (n) {
        CCommonObject* next = n->m_pNextGarbage;
        if (n == obj) {
            (n->m_pPrevGarbage ? n->m_pPrevGarbage->m_pNextGarbage : m_pFirstGarbage) =
                n->m_pNextGarbage;
            (n->m_pNextGarbage ? n->m_pNextGarbage->m_pPrevGarbage : m_pLastGarbage) =
                n->m_pPrevGarbage;
            --m_nGarbageCount;
            // By now the list and count no longer include the object, so its destructor meets a
            // consistent owner.
            n->m_pNextGarbage = n->m_pPrevGarbage = nullptr;
            delete n;
        }
        n = next;
    }
    if (m_nGarbageCount == 0)
        m_pFirstGarbage = m_pLastGarbage = nullptr;
}

void CCommonObject::ClearGarbage() {
    CCommonObject* n = m_pFirstGarbage;
    // Detach first so an entry's destructor sees a consistent (empty) owner.
    m_pFirstGarbage = m_pLastGarbage = nullptr;
    m_nGarbageCount = 0;
    while (n) {
        CCommonObject* next = n->m_pNextGarbage;
        n->m_pNextGarbage = n->m_pPrevGarbage = nullptr;
        delete n;
        n = next;
    }
}

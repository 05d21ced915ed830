// Object model: pointer lists and the common base object with its garbage list.
// A CObjList owns its nodes, never the pointers stored in them; a garbage list owns its entries.
// Neither locks: one thread at a time uses a list (callers that share one hold their own lock).
#pragma once

#include "vyrel/export.h"

class VYREL_API CObjItem {
  public:
    CObjItem() {} // leaves the fields unset; the list never uses it
    explicit CObjItem(void* p) : m_pObj(p), m_pNext(nullptr), m_pPrev(nullptr) {}

    void* m_pObj;
    CObjItem* m_pNext;
    CObjItem* m_pPrev;
};

class VYREL_API CObjList {
  public:
    CObjList() = default;
    virtual ~CObjList(); // releases nothing: clear() a list that still holds nodes

    void add(void* p);
    void remove(void* p);
    void clear();
    CObjItem* Next(CObjItem* item);
    int GetCount() const { return m_nCount; }

    CObjItem* m_pFirst = nullptr;
    CObjItem* m_pLast = nullptr;
    int m_nCount = 0;
};

class VYREL_API CCommonObject {
  public:
    CCommonObject() = default;
    // Copies start with an empty garbage list of their own: ownership is never shared.
    CCommonObject(const CCommonObject&) {}
    CCommonObject& operator=(const CCommonObject&) { return *this; }
    virtual ~CCommonObject();

    void AddGarbage(CCommonObject* obj);
    void RemoveGarbage(CCommonObject* obj);
    void ClearGarbage();
    int GetGarbageCount() const { return m_nGarbageCount; }

    CCommonObject* m_pFirstGarbage = nullptr;
    CCommonObject* m_pLastGarbage = nullptr;
    int m_nGarbageCount = 0;
    CCommonObject* m_pNextGarbage = nullptr;
    CCommonObject* m_pPrevGarbage = nullptr;
};

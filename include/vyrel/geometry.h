// Rectangle algebra and dirty-rectangle tables.
// CRectOp is stateless; a CDirtyTable owns its nodes, a node never owns its bitmap.
// No locks: a table is used by one thread at a time (the display manager guards shared ones).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyrel/commonobject.h"
#include "vyrel/export.h"

struct _WRect {
    int32_t x, y, w, h;
};

struct _WPoint {
    int32_t x, y;
};

class CWidget;
class CMemBitmap;

VYREL_API bool IntersectRect(_WRect* out, const _WRect* a, const _WRect* b);
VYREL_API void UnionRect(_WRect* out, const _WRect* a, const _WRect* b);

class VYREL_API CRectOp {
  public:
    CRectOp() {}
    ~CRectOp() {}

    static bool BottomOverTop(_WRect* a, _WRect* b);
    static bool TopLowBottom(_WRect* a, _WRect* b);
    static bool RightBeforeLeft(_WRect* a, _WRect* b);
    static bool LeftAfterRight(_WRect* a, _WRect* b);
    static bool TopLeft(_WRect* a, _WRect* b);
    static bool TopRight(_WRect* a, _WRect* b);
    static bool BottomLeft(_WRect* a, _WRect* b);
    static bool BottomRight(_WRect* a, _WRect* b);
    static bool Top(_WRect* a, _WRect* b);
    static bool Bottom(_WRect* a, _WRect* b);
    static bool Left(_WRect* a, _WRect* b);
    static bool Right(_WRect* a, _WRect* b);
    static bool IsPtIn(int px, int py, _WRect* r);
    static bool IsPtIn(_WPoint* p, _WRect* r);
    static bool IsRectSame(_WRect* a, _WRect* b);
    static _WRect* IsRectContain(_WRect* a, _WRect* b);
    static void ZoomRect(_WRect* src, _WRect* dst, float scale);
    // Pieces of a not covered by b; out is malloc'ed (free it whenever it is not null).
    static int CalDirty(_WRect* a, _WRect* b, _WRect*& out);
    static int ConvertToClientCoord(CWidget* widget, _WPoint* p);
};

enum : unsigned int { DRAWOP_ONCE = 0, DRAWOP_SUSPENDED = 1, DRAWOP_EVERY = 2 };

class VYREL_API SDL_Rect : public CCommonObject {
  public:
    SDL_Rect() {}
    ~SDL_Rect() override;
    // Nodes come and go by the hundred in every frame: freed ones are kept per thread for the
    // next.
    static void* operator new(size_t size);
    static void operator delete(void* node, size_t size);

    void SetDrawOp(unsigned int op) { m_nDrawOp = op; }
    unsigned int GetDrawOp() { return m_nDrawOp; }
    bool IsBackGround() { return m_bBackGround; }
    bool IsPlusOffset() { return m_bPlusOffset; }
    SDL_Rect* Clone();

    // Every creator sets these; they start defined anyway so a forgotten field is harmless.
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t alpha = 255;
    CMemBitmap* bitmap = nullptr;
    SDL_Rect* next = nullptr;
    SDL_Rect* prev = nullptr;
    bool m_bPlusOffset = false;
    bool m_bBackGround = false;
    unsigned int m_nDrawOp = DRAWOP_EVERY;
};

class VYREL_API CDirtyTable : public CCommonObject {
  public:
    CDirtyTable() {}
    explicit CDirtyTable(int) {}
    ~CDirtyTable() override;

    void Clear();
    int GetCount() { return m_nCount; }
    void Add(SDL_Rect* node);
    void AddToHead(SDL_Rect* node);
    int Remove(SDL_Rect* node);
    void MergeRect(SDL_Rect* a, SDL_Rect* b);
    void IntersectRect(SDL_Rect* a, SDL_Rect* b);
    void MergeNeighborRect();
    SDL_Rect* GetFirst() { return m_pFirst; }
    SDL_Rect* GetLast() { return m_pLast; }

    int m_nCount = 0;
    SDL_Rect* m_pFirst = nullptr;
    SDL_Rect* m_pLast = nullptr;
};

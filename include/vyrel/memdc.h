// Scoped double buffering for hosts: draw into a CMemDC, and its destruction copies the result
// to the target DC. The object owns its memory DC and bitmap; the target stays the caller's.
// One thread at a time, the one that owns the target DC.
#pragma once

#include "vyrel/export.h"
#include "vyrel/gdi.h"

class VYREL_API CMemDC : public CDC {
  public:
    // rect may be null: the target's clip box is covered then. target must not be null.
    CMemDC(CDC* target, const CRect* rect = nullptr);
    ~CMemDC() override;

    CMemDC* operator->() { return this; }
    operator CMemDC*() { return this; }

    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
    CDC* m_pDC = nullptr;
    CRect m_rect;
    bool m_bMemDC = false;
};

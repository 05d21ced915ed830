// Grid layout and the picture grid menu built on it.
// A grid container owns nothing; a grid menu owns the entry widgets, background items and entry
// copies it creates and deletes them with itself. Host user-interface thread only.
#pragma once

#include "vyrel/widget.h"

class CImageWidget;

// One menu entry; the image holds the normal picture at x 0 and the highlighted one at x width.
class VYREL_API CMenuProperty {
  public:
    CMenuProperty();
    CMenuProperty(const CMenuProperty&) = default;
    CMenuProperty& operator=(const CMenuProperty&) = default;
    ~CMenuProperty() {}

    int column; // 1-based
    int row;    // 1-based
    int width;
    int height;
    int value1; // copied, never read
    char image[128];
    int value2; // copied, never read
    CMenuProperty* next;
    CMenuProperty* previous;
};

class VYREL_API CGridContainer : public CContainerWidget {
  public:
    CGridContainer();
    CGridContainer(const CGridContainer&) = default;
    CGridContainer& operator=(const CGridContainer&) = default;
    ~CGridContainer() override;

    virtual bool SetGridProperty(int columns, int rows, int cellWidth, int cellHeight);
    virtual void InsertItem(CWidget* item, int column, int row);

    int GetHorizontalGap() const { return m_nHGap; }
    int GetVerticalGap() const { return m_nVGap; }

  protected:
    int m_nRows = 0;
    int m_nColumns = 0;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    int m_nHGap = 0;
    int m_nVGap = 0;
};

class VYREL_API CGridMenuContainer : public CGridContainer {
  public:
    CGridMenuContainer();
    CGridMenuContainer(const CGridMenuContainer&);
    CGridMenuContainer& operator=(const CGridMenuContainer&);
    // Deletes every entry widget, background item and entry copy it made.
    ~CGridMenuContainer() override;

    static CMenuProperty* Clone(CMenuProperty* p);
    void SetBkGround(char* image, int width, int height);
    void SetBkGround(const char* image, int width, int height) { // the name is only copied
        SetBkGround(const_cast<char*>(image), width, height);
    }
    virtual void AddMenu(CMenuProperty* p);
    // A pointer move lights the entry under it (and the entry with the keyboard's focus stays
    // lit); the pointer then reaches the entries as in any container. Keys stop here.
    int HandleEvent(int code, intptr_t data, int extra) override;

    int GetMenuCount() const { return m_nCount; }
    CImageWidget* GetHoveredItem() const { return m_pHovered; }
    CImageWidget* GetBackgroundItem() const { return m_pBackground; }
    CMenuProperty* GetFirstEntry() const { return m_pFirstEntry; }

  protected:
    int m_nCount = 0;
    CMenuProperty* m_pFirstEntry = nullptr;
    CMenuProperty* m_pLastEntry = nullptr;
    CImageWidget* m_pBackground = nullptr;
    CImageWidget* m_pHovered = nullptr;

  private:
    // Lights the entry under the pointer and puts back the one it left.
    void FollowPointer(const _WPoint& point);

    CObjList m_created; // every image widget made here, background items included
};

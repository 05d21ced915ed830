// Widgets that decorate a target widget: a translucent mask over it, a fading reflection (ghost)
// below it, and the mirror bar and mirror container. None owns its target; a ghost stays a
// listener of its target's model. Host user-interface thread only.

// widget.h comes first, outside the guard: its list widget holds a mask widget and includes
// this header back, which then must still see the base classes.
#include "vyrel/widget.h"

#ifndef VYREL_CMASKWIDGET_H
#define VYREL_CMASKWIDGET_H

class VYREL_API CMaskWidget : public CWidget {
  public:
    CMaskWidget() {}
    CMaskWidget(const CMaskWidget&) = default;
    CMaskWidget& operator=(const CMaskWidget&) = default;
    ~CMaskWidget() override {}

    void Mask(CWidget* target, int alpha);
    CWidget* GetTarget() const { return m_pTarget; }
    int CustDraw(CFrameSurface* surface) override;

  protected:
    CWidget* m_pTarget = nullptr;
};

class VYREL_API CGhostWidget : public CWidget {
  public:
    CGhostWidget() {}
    CGhostWidget(const CGhostWidget&) = default;
    CGhostWidget& operator=(const CGhostWidget&) = default;
    ~CGhostWidget() override {}

    void SetDistance(int distance) { m_nDistance = distance; }
    int GetDistance() { return m_nDistance; }
    CWidget* GetTarget() const { return m_pTarget; }

    virtual void AttachWidget(CWidget* target);
    void HandleModelEvent(ModelEvent* event) override;
    int CustDraw(CFrameSurface* surface) override;

  protected:
    CWidget* m_pTarget = nullptr;
    int m_nDistance = 0;

  private:
    bool m_bReflecting = false; // set while the target paints itself for the reflection
};

class VYREL_API CMirrorBarWidget : public CWidget {
  public:
    CMirrorBarWidget() {}
    CMirrorBarWidget(const CMirrorBarWidget&);
    CMirrorBarWidget& operator=(const CMirrorBarWidget&);
    ~CMirrorBarWidget() override;

    virtual bool MirrorMirror(CWidget* widget);
    int CustDraw(CFrameSurface*) override { return 0; }
    void HandleModelEvent(ModelEvent*) override {}

    CObjList& GetMirroredWidgets() { return m_mirrored; }

  protected:
    CObjList m_mirrored; // CWidget* items, not owned
};

class VYREL_API CMirrorContainer : public CContainerWidget {
  public:
    CMirrorContainer();
    CMirrorContainer(const CMirrorContainer&) = default;
    CMirrorContainer& operator=(const CMirrorContainer&) = default;
    ~CMirrorContainer() override {}

    virtual CWidget* GetSelectedItem() { return nullptr; }
    virtual void HandleItemSelected(CWidget*) {}
    bool HandleMouseEvent(int, _WPoint*, int) override { return true; }
    static void HandleAnimateListener(void*, ModelEvent*) {}
};

#endif // VYREL_CMASKWIDGET_H

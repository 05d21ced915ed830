// Constraint layout: a container that places each child by four rules (x, width, y, height).
// The container keeps each child's constraint copy until that child or the container is gone;
// it never owns the children themselves. Host user-interface thread only.
#pragma once

#include "vyrel/widget.h"

// Filled by the caller; the container keeps its own copy.
struct WidgetConstraint {
    int xKind;
    int xValue;
    int widthKind;
    int widthValue;
    int yKind;
    int yValue;
    int heightKind;
    int heightValue;
    char flag;
};

// Rule kinds (low 16 bits of a kind field).
enum : int {
    WC_ABSOLUTE_X = 0x100,
    WC_FROM_RIGHT = 0x101,
    WC_ABSOLUTE_Y = 0x102,
    WC_FROM_BOTTOM = 0x103,
    WC_PERCENT_WIDTH = 0x104,
    WC_PERCENT_HEIGHT = 0x105,
    WC_CENTER_X = 0x106,
    WC_CENTER_Y = 0x107,
    WC_KEEP_SIZE = 0x108,
    WC_PREV_X = 0x200,
    WC_PREV_RIGHT = 0x201,
    WC_PREV_Y = 0x202,
    WC_PREV_BOTTOM = 0x203,
};

class ConstraintCopy;

class VYREL_API CConstraintContainer : public CContainerWidget {
  public:
    CConstraintContainer();
    CConstraintContainer(const CConstraintContainer&);
    CConstraintContainer& operator=(const CConstraintContainer&);
    // Frees the constraint copies this container made, for children still alive.
    ~CConstraintContainer() override;

    int SetConstraint(CWidget* child, const WidgetConstraint* constraint, CWidget* unused);
    int DoLayout(CWidget* child, _WRect* unused) override;
    int LayoutWidget(CWidget* child);
    int ExtendBoundary(_WRect* rect) override;

    // Result of one rule, wrapped to a signed 16-bit number. previous may be null.
    static int EvaluateRule(int kind, int value, const _WRect& container, const _WRect* previous);

  private:
    friend class ConstraintCopy;
    ConstraintCopy* m_pFirstCopy = nullptr; // copies made here, still attached to a live child
};

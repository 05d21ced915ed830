// The stock push button: a label in the library's markup on a face that shows whether the pointer
// is over it, presses it, or the keyboard focus is on it; Clicked tells of a click.
// The button owns its label; the host owns the button. Host user-interface thread only.
#pragma once

#include "vyrel/widget.h"

class VYREL_API CButtonWidget : public CWidget {
  public:
    enum Look { LOOK_NORMAL, LOOK_HOVER, LOOK_PRESSED, LOOK_FOCUSED, LOOK_COUNT };

    CButtonWidget();
    explicit CButtonWidget(const char* label);
    // A copy has the label and looks, not the slots nor the state of a press under way.
    CButtonWidget(const CButtonWidget& other);
    CButtonWidget& operator=(const CButtonWidget& other);
    ~CButtonWidget() override;

    // Markup (<b>, <i>, <font color=...>, ...); drawn centred in the look's text colour unless
    // the markup sets its own. Null: no label.
    void SetLabel(const char* markup);
    const char* GetLabel() const { return m_strLabel; }
    // Colours are 0x00BBGGRR (RGB()); the border is one pixel wide.
    void SetLookColours(Look look, COLORREF face, COLORREF border, COLORREF text);

    // Pressed while a press that began on it is held over it; hover while the pointer is over
    // it; focused while it has the focus; normal otherwise.
    Look GetLook() const { return m_nLook; }

    int CustDraw(CFrameSurface* surface) override;
    bool HandleMouseEvent(int code, _WPoint* point, int extra) override;
    // Enter or Space while the button has the focus click it, as a press and release would.
    bool HandleKeyDown(unsigned int key, unsigned int modifiers, unsigned int flags) override;
    int GainFocus() override;
    int LostFocus() override;

  private:
    struct Colours {
        COLORREF face, border, text;
    };
    void Track(); // follows the pointer's coming and going through Hovered
    void Refresh();
    bool IsOver(const _WPoint* point);

    CString m_strLabel;
    Colours m_Colours[LOOK_COUNT];
    Look m_nLook = LOOK_NORMAL;
    bool m_bDown = false; // a press began on the button and is not released yet
    bool m_bOver = false; // the pointer is over the button
    int m_nLabelW = -1;   // the label's measured size; -1: not measured yet
    int m_nLabelH = 0;
    vyrel::ScopedConnection m_HoverSlot;
};

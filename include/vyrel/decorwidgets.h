// Decorative widgets: image (tiled resource), message (image plus mark-up text), input text
// and background (fills its container's visible area). Each widget owns only its own texts;
// resources belong to the display manager. Host user-interface thread only.

#include <cstddef>

// widget.h comes first, outside the guard: its list widget holds a background widget and includes
// this header back, which then must still see the base classes.
#include "vyrel/widget.h"

#ifndef VYREL_DECORWIDGETS_H
#define VYREL_DECORWIDGETS_H

class VYREL_API CImageWidget : public CWidget {
  public:
    enum { IMAGE_NAME_SIZE = 128, LAYOUT_SIZE = 512 };

    CImageWidget();
    CImageWidget(const CImageWidget&) = default;
    CImageWidget& operator=(const CImageWidget&) = default;
    ~CImageWidget() override;

    // Texts longer than their buffers are cut; the layout's last character becomes a comma.
    void setImage(char* image, char* layout);
    // Both texts are copied, never written through, so read-only texts serve as well, in any
    // mix with writable ones (a template, so that no mix is ambiguous).
    template <class Image, class Layout>
    requires vyrel::ReadOnlyTexts<Image, Layout>
    void setImage(Image image, Layout layout) {
        setImage(vyrel::AsText(image), vyrel::AsText(layout));
    }
    void setLabel(wchar_t*) {}
    int CustDraw(CFrameSurface* surface) override;
    int Draw(CFrameSurface* surface) override;

    const char* GetImageName() const { return m_szImage; }
    const char* GetLayout() const { return m_szLayout; }
    void* GetResource() const { return m_pResource; }

  protected:
    char m_szImage[IMAGE_NAME_SIZE];
    void* m_pResource = nullptr; // a CWidgetResource*, owned by the display manager
    char m_szLayout[LAYOUT_SIZE];
};

class VYREL_API CMessageWidget : public CImageWidget {
  public:
    CMessageWidget();
    CMessageWidget(const CMessageWidget&) = default;
    CMessageWidget& operator=(const CMessageWidget&) = default;
    ~CMessageWidget() override;

    void SetBKColor(int colour) { m_nBkColor = colour; }
    void SetMessage(CString& message) { m_strMessage = message; }
    void SetMessage(const char* message) { m_strMessage = message; } // null: no text
    const CString& GetMessage() const { return m_strMessage; }
    int CustDraw(CFrameSurface* surface) override;

    // The text's colour (0x00BBGGRR), the widget's own style's text colour: VY_STYLE_UNSET takes
    // the container's again. Inside a list's selected row the selection text colour holds.
    void SetTextColour(int colour);
    int GetTextColour() const;
    // DrawTextA's format flags for the text: DT_WORDBREAK (left-aligned, as messages have always
    // been drawn) unless set.
    void SetTextAlignment(unsigned int format) { m_nTextFormat = format; }
    unsigned int GetTextAlignment() const { return m_nTextFormat; }

  protected:
    int m_nBkColor = 0;
    CString m_strMessage;
    unsigned int m_nTextFormat = 0x10; // DT_WORDBREAK
    VyStyleFont m_Font;              // the style's font, when it asks for one
};

class VYREL_API CInputTextWidget : public CWidget {
  public:
    CInputTextWidget() { m_bFocusable = true; }
    CInputTextWidget(const CInputTextWidget&) = default;
    CInputTextWidget& operator=(const CInputTextWidget&) = default;
    ~CInputTextWidget() override {}

    // The text it holds (UTF-8), copied; null sets it empty. A text that differs from the one
    // held emits TextChanged with a copy of it (valid during the call), as widget signals are.
    void SetText(const char* text);
    const char* GetText() const { return m_strText; }
    vyrel::Signal<const char*> TextChanged;

  private:
    CString m_strText;
};

class VYREL_API CBackGroundWidget : public CWidget {
  public:
    CBackGroundWidget() {}
    CBackGroundWidget(const CBackGroundWidget&) = default;
    CBackGroundWidget& operator=(const CBackGroundWidget&) = default;
    ~CBackGroundWidget() override {}

    // The container's viewport; without a container, the widget's own rectangle.
    int GetRect(_WRect* rect) override;
    void GetRectAsScreen(_WRect* rect) override;
    int CustDraw(CFrameSurface* surface) override;
};

#endif // VYREL_DECORWIDGETS_H

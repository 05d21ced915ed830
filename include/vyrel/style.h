// Styling: one record of the defaults widgets draw with (text, selection and hover colours, the
// font, corner radii and shadows). A widget may set some of its fields; each field it leaves
// unset comes from its container, and so on up to the root, then from the process-wide defaults.
// A widget owns the copy of the style set on it. UI thread, as the widgets' other setters; the
// process-wide defaults may be read and set from any thread.
#pragma once

#include "vyrel/export.h"
#include "vyrel/gdi.h"

// A field holding this takes its value from the container.
enum : int { VY_STYLE_UNSET = -1 };
enum : int { VY_STYLE_FACE_SIZE = 32 };

struct VyStyle {
    int textColour = VY_STYLE_UNSET;          // text of the widgets that draw text (0x00BBGGRR)
    int selectionColour = VY_STYLE_UNSET;     // the background of a list's selected row
    int selectionTextColour = VY_STYLE_UNSET; // text inside a selected row
    int hoverColour = VY_STYLE_UNSET;         // the list's mark over the row under the pointer
    int hoverAlpha = VY_STYLE_UNSET;          // its opacity, 0 to 255
    int floatingAlpha = VY_STYLE_UNSET;       // the opacity of a row being dragged
    // Character height in pixels; 0: the display manager's font.
    int fontHeight = VY_STYLE_UNSET;
    // A family name resolved through fontconfig; "" unset. The defaults hold "*": the display
    // manager's font's own face.
    char fontFace[VY_STYLE_FACE_SIZE] = {};
    int cornerRadius = VY_STYLE_UNSET; // of cards and the list's dragged row's shadow
    int shadowColour = VY_STYLE_UNSET;
    int shadowOpacity = VY_STYLE_UNSET; // 0: no shadow
    int shadowBlur = VY_STYLE_UNSET;    // pixels; the shadow reaches 1.5 x this beyond its shape
    int shadowOffsetX = VY_STYLE_UNSET;
    int shadowOffsetY = VY_STYLE_UNSET;
};

// The process-wide defaults, every field set. Chosen so that text stays readable: the default
// text on the default white background, and both the default text and the selection text on
// the selection colour, reach a contrast of at least 4.5:1.
VYREL_API void VyGetDefaultStyle(VyStyle* style);
// The fields set in style replace the defaults; null brings back the built-in ones.
VYREL_API void VySetDefaultStyle(const VyStyle* style);
// Fills every unset field of style from fallback.
VYREL_API void VyMergeStyle(VyStyle* style, const VyStyle* fallback);

// A font made for a style's face and height, made again when they change. Copies start empty.
class VYREL_API VyStyleFont {
  public:
    VyStyleFont() {}
    VyStyleFont(const VyStyleFont&) {}
    VyStyleFont& operator=(const VyStyleFont&) { return *this; }
    ~VyStyleFont();

    // The font a resolved style asks for, built on base (the display manager's font); null when
    // that is base itself. Valid until the next call or the holder's end.
    CFont* Get(const VyStyle& style, CFont* base);

  private:
    CFont* m_pFont = nullptr;
    LOGFONTA m_LogFont{};
};

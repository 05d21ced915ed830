// The host kit's on-screen monitor: frame rate, time and pixels per frame, drawn with the
// library's own text into a small bitmap of its own (never into the window surface, whose
// pixels stay the tree's). Owns its DC, bitmap and font. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "vyrel/platform.h"

namespace vyrel::host {

class MonitorPanel {
  public:
    static constexpr int kWidth = 168;
    static constexpr int kHeight = 54;

    MonitorPanel();
    ~MonitorPanel();
    MonitorPanel(const MonitorPanel&) = delete;
    MonitorPanel& operator=(const MonitorPanel&) = delete;

    // Redraws the panel; the pixels (top-down BGRX, kWidth by kHeight) or null when the panel
    // could not be made.
    const uint32_t* Draw(double framesPerSecond, double millisecondsPerFrame,
                         double pixelsPerFrame);

    static std::string Text(double framesPerSecond, double millisecondsPerFrame,
                            double pixelsPerFrame);

  private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    uint32_t* m_bits = nullptr;
};

} // namespace vyrel::host

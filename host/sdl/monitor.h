// The host kit's on-screen monitor: frame rate, time and pixels per frame, drawn with the
// library's own text into a small bitmap of its own (never into the window surface, whose
// pixels stay the tree's). Owns its DC, bitmap and font. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "vyrel/host_sdl.h"
#include "vyrel/platform.h"

namespace vyrel::host {

class MonitorPanel {
  public:
    // Logical pixels; the panel is made at the display scale in force when it is made.
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 70;

    MonitorPanel();
    ~MonitorPanel();
    MonitorPanel(const MonitorPanel&) = delete;
    MonitorPanel& operator=(const MonitorPanel&) = delete;

    // Redraws the panel; the pixels (top-down BGRX, Width() by Height()) or null when the
    // panel could not be made.
    const uint32_t* Draw(const VyHostSdlStats& stats);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Rates, and the time between presented frames: its mean, deviation and range, whose
    // spread shows as uneven motion.
    static std::string Text(const VyHostSdlStats& stats);

  private:
    int m_width = kWidth, m_height = kHeight; // device pixels
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    uint32_t* m_bits = nullptr;
};

} // namespace vyrel::host

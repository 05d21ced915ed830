// The host kit's on-screen monitor.
#include "host/sdl/monitor.h"

#include <cstdio>
#include <cstring>

#include "vyrel/scale.h"

namespace vyrel::host {

// Draws a small statistics panel into an off-screen 32-bit bitmap and hands its pixels out
// directly. The constructor fixes the size at the current display scale and sets m_bits last, once
// bitmap, DC and font all exist, so a null m_bits marks a panel that could not be made and Draw
// returns null for it. Each Draw repaints everything with the string from Text, and the destructor
// undoes the selections before deleting.
MonitorPanel::MonitorPanel() : m_width(VyScaled(kWidth)), m_height(VyScaled(kHeight)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = -m_height; // top-down, so the pixels can be handed out as they are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_dc = CreateCompatibleDC(nullptr);
    LOGFONTA font{};
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    std::strcpy(font.lfFaceName, "DejaVu Sans Mono");
    m_font = CreateFontIndirectA(&font);
    if (!m_bitmap || !m_dc || !m_font)
        return;
    // These pixels belong to the bitmap, so they stay valid until the destructor deletes it and
    // are never freed on their own.
    m_bits = static_cast<uint32_t*>(bits);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    m_oldFont = SelectObject(m_dc, m_font);
}

MonitorPanel::~MonitorPanel() {
    if (m_dc) {
        // The old objects go back first, because a bitmap or font must not be deleted while a DC
        // still has it selected.
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
    }
    if (m_font)
        DeleteObject(m_font);
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

std::string MonitorPanel::Text(const VyHostSdlStats& stats) {
    char text[200];
    // The last line reads like "16.7±0.4 ms 16-18 vsync"; \xC2\xB1 is the plus-minus sign in
    // UTF-8.
    std::snprintf(text, sizeof text,
                  "%.1f fps\n%.2f ms/frame\n%.0f px/frame\n%.1f\xC2\xB1%.1f ms %.0f-%.0f%s",
                  stats.framesPerSecond, stats.millisecondsPerFrame, stats.pixelsPerFrame,
                  stats.intervalMilliseconds, stats.intervalDeviation, stats.intervalShortest,
                  stats.intervalLongest, stats.presentsInStep ? " vsync" : "");
    return text;
}

const uint32_t* MonitorPanel::Draw(const VyHostSdlStats& stats) {
    if (!m_bits)
        return nullptr;
    // The full fill wipes the previous text, which the transparent text background would leave
    // showing through.
    VyFillSolidRect(m_dc, 0, 0, m_width, m_height, RGB(28, 30, 38));
    VyFillSolidRect(m_dc, 0, 0, VyScaled(3), m_height, RGB(90, 200, 120));
    SetBkMode(m_dc, TRANSPARENT);
    SetTextColor(m_dc, RGB(235, 238, 210));
    const std::string text = Text(stats);
    RECT area{VyScaled(10), VyScaled(4), m_width - VyScaled(4), m_height - VyScaled(2)};
    DrawTextA(m_dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_NOPREFIX);
    return m_bits;
}

} // namespace vyrel::host

// A render mode for tests that compare them: how a repaint is drawn (in place or through
// bitmaps, whole or in bands) and by how many compose threads, set for a scope.
#pragma once

#include <cstdint>

#include "platform/sys/workers.h"
#include "src/display/paint_cycle.h"
#include "vyrel/displaymanage.h"

struct Mode {
    const char* name;
    bool direct;
    int bandRows; // 0: one cycle
    int threads;
};

// Sets the mode for a window `width` pixels wide, and puts the options back on leaving.
class ModeScope {
  public:
    ModeScope(const Mode& mode, int width) : m_Saved(vyrel::display::render_options()) {
        vyrel::display::RenderOptions options = m_Saved;
        options.directPaint = mode.direct;
        options.bandBytes = int64_t(mode.bandRows) * width * 4;
        vyrel::display::set_render_options(options);
        VySetComposeThreads(mode.threads);
        vyrel::sys::set_split_pixels(mode.threads > 1 ? 0 : -1);
    }
    ~ModeScope() {
        vyrel::display::set_render_options(m_Saved);
        VySetComposeThreads(0);
        vyrel::sys::set_split_pixels(-1);
    }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;

  private:
    vyrel::display::RenderOptions m_Saved;
};

// Internal helpers of the display pipeline: thread identifiers, the widget hook of the
// compositor, and the reader of comma-terminated number lists (mask specifications, layouts).
// The hook is installed once by the widget layer and read by any flushing thread.
#pragma once

#include <cstdint>

class CMemoryFrameSurface;

namespace vyrel::display {

// The calling thread's kernel id; fits the 32-bit field surfaces keep.
uint32_t current_thread_id();

// How the compositor reaches the widget a memory surface shows without knowing widget classes.
// container_of returns the widget's container or null; recalculate_overlap is the container's
// ReCalOverlapInvalidSurface.
struct WidgetHooks {
    void* (*container_of)(void* widget);
    int (*recalculate_overlap)(void* container, CMemoryFrameSurface* surface);
};
// Null uninstalls. The hooks must stay valid while installed.
void set_widget_hooks(const WidgetHooks* hooks);
const WidgetHooks* widget_hooks();

// Decimal numbers, each ended by a comma and at most 15 characters long, as the 16-byte buffers
// of the text formats allow. A number without its comma or longer than that ends the list, and
// so does every read after it. Values beyond the int range are clamped.
class NumberReader {
  public:
    explicit NumberReader(const char* text) : m_text(text), m_ok(text != nullptr) {}
    bool Next(int& value);
    bool ok() const { return m_ok; }

  private:
    const char* m_text;
    bool m_ok;
};

} // namespace vyrel::display

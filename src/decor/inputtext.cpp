// The input-text widget's text and the signal that tells of its changes.
#include <string>

#include "src/widgets/widget_internal.h"
#include "vyrel/decorwidgets.h"

void CInputTextWidget::SetText(const char* text) {
    if (m_strText == text)
        return;
    m_strText = text ? text : "";
    auto emitter = TextChanged.Share();
    if (!emitter)
        return;
    // The slot may run after later changes: it gets the text as it was set here.
    vyrel::widgets::emit_later(
        [emitter, copy = std::string(m_strText)] { emitter.Emit(copy.c_str()); });
}

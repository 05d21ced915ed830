// What the rest of the pipeline asks of the screen buffer beyond its class.
#pragma once

#include "vyrel/geometry.h"

class CScreenBuffer;

namespace vyrel::display {

// The window is about to show something other than the back buffer over area (screen
// coordinates): a back buffer that is the window's memory stops being it first, keeping its
// pixels, until every such area has been flushed to the window again.
void keep_back_buffer(CScreenBuffer* screen, const _WRect& area);

} // namespace vyrel::display

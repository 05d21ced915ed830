// Display scale: how many device pixels one logical pixel covers on the screen being shown.
// One value for the process, as there is one display manager; it holds no object.
// Any thread may read it; set it on the UI thread before the display manager and tree are made.
#pragma once

#include "vyrel/export.h"

// The tree works in device pixels: a host places widgets at VyScaled(logical) and gives the root
// the window's size in device pixels. Fonts follow on their own: LOGFONT heights (the display
// manager's font, markup sizes, styles) stay logical and are drawn at height x scale, so text
// is rasterised sharp at the device size rather than enlarged. Pictures that widgets load by
// name are enlarged by the scale, or taken 1:1 from "name@2x.ext" when the scale is 2 or more
// and such a file exists. The SDL host kit sets the scale from the display; VYREL_SCALE=2 (any
// value from 0.5 to 8) forces one over both.
extern "C" {
VYREL_API float VyGetScale(void);
// 1 when taken; 0 for a scale outside [0.5, 8] or while VYREL_SCALE forces one. Fonts made
// before the change are drawn at the new scale from their next use; pictures already loaded
// keep the size they were loaded at, and the host lays its tree out again.
VYREL_API int VySetScale(float scale);
// Device pixels of a length in logical pixels, rounded to the nearest; a length of at least one
// logical pixel never shrinks to nothing.
VYREL_API int VyScaled(int logical);
}

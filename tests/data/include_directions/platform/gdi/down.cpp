// Only what the GDI stand-in may use: none of it is reported.
#include "platform/gdi/gdi_internal.h"
#include "platform/raster/raster.h"
#include "platform/window/window_drawing.h"
#include "vyrel/platform.h"

// The public face of the display scale. The value itself lives with the platform layer, where
// the font engine and the image loaders read it too.
#include "vyrel/scale.h"

#include <cmath>
#include <algorithm>

#include "platform/sys/display_scale.h"

float VyGetScale(void) {
    return vyrel::sys::display_scale();
}

int VySetScale(float scale) {
    return vyrel::sys::set_display_scale(scale) ? 1 : 0;
}

int VyScaled(int logical) {
    const double device = std::round(double(logical) * vyrel::sys::display_scale());
    // Clamped first: a huge length must not overflow the conversion back to int.
    const double clamped = std::clamp(device, double(-0x7FFFFFFF), double(0x7FFFFFFF));
    int out = int(clamped);
    if (out == 0 && logical != 0)
        out = logical > 0 ? 1 : -1; // a hairline stays visible
    return out;
}

// Numbers of the text formats (picture layouts, mask specifications) name pixels of a picture as
// drawn at scale 1; pictures are loaded at the display's scale, so the numbers follow.
// Pure; any thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

namespace vyrel::display {

inline int scaled_length(int length, float scale) {
    return int(std::clamp(std::round(double(length) * scale), double(INT_MIN), double(INT_MAX)));
}

} // namespace vyrel::display

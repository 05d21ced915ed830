// The process's display scale: device pixels per logical pixel. Kept this low so that the font
// engine, the image loaders and the widgets all read one value. Any thread may read or set it.
#pragma once

namespace vyrel::sys {

constexpr float kSmallestScale = 0.5f;
constexpr float kLargestScale = 8.0f;

// The scale in force: VYREL_SCALE when it names a usable one, else the last value set (1 at
// start).
float display_scale();
// False, and nothing changes, for a value outside [kSmallestScale, kLargestScale] or when
// VYREL_SCALE forces the scale.
bool set_display_scale(float scale);
// The scale a VYREL_SCALE text asks for; 0 for none or one out of range ("2", "1.5", " 2 ").
float parse_scale(const char* text);
// Counts changes, so that caches made at one scale can tell they are stale.
unsigned display_scale_generation();

} // namespace vyrel::sys

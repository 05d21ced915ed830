// Pictures for the gallery, drawn by code: nothing is downloaded or shipped.
#pragma once

#include <string>

namespace gallery {

// Writes every picture the gallery uses into dir (24-bit .bmp files and one .png with alpha);
// false on a write error.
bool WriteAssets(const std::string& dir);

} // namespace gallery

// The contact sheet: the recorded window states, scaled down and laid out in a grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {

struct Frame {
    std::string label;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // BGRX words, top-down, as the window surface keeps them
};

// Writes the frames at half size, `columns` to a row, as an RGB PNG; false on failure.
bool WriteContactSheet(const std::string& path, const std::vector<Frame>& frames, int columns);

} // namespace gallery

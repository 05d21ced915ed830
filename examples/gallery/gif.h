// The session as an animated GIF: one palette made for the whole session (median cut over every
// picture's colours), and after the first picture only the rectangle that changed, its unchanged
// pixels transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {

class GifRecorder {
  public:
    GifRecorder(int width, int height) : m_width(width), m_height(height) {}

    // A picture of the window (0x00RRGGBB words, top-down) shown for delay hundredths of a
    // second; a picture equal to the one before only lengthens that one.
    void Add(const uint32_t* pixels, int delay);
    // Lengthens the last picture.
    void Hold(int delay);
    // Writes every picture, looping for ever; false on failure.
    bool Write(const std::string& path) const;

    size_t FrameCount() const { return m_frames.size(); }

  private:
    struct Frame {
        int x = 0, y = 0, w = 0, h = 0;
        int delay = 0;
        std::vector<uint32_t> pixels; // 0x00RRGGBB; kUnchanged where the last picture shows
    };
    int m_width, m_height;
    std::vector<uint32_t> m_shown; // the picture as it stands
    std::vector<Frame> m_frames;
};

} // namespace gallery

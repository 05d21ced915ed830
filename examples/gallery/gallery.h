// The gallery's two ways to run: headless, writing pictures, or in an SDL window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSdlHost;

namespace gallery {

class Scene;

struct Options {
    std::string out = "out";
    bool window = false;
    bool scriptOnly = false; // in the window: play the session, save the window, and close
    bool quiet = false;      // no pauses between the states in the window
};

// Writes the pictures the scene uses under out/assets; the directory, or empty on failure.
std::string PrepareAssets(const std::string& out);

// Plays the session headless; writes each state, the contact sheet and the GIF under out/.
// finalPixels, when given, receives the last picture. 0 on success.
int RunHeadless(const Options& options, std::vector<uint32_t>* finalPixels = nullptr);

// Plays the session in a window, then (unless scriptOnly) leaves it to the user until closed.
// beforeScript and afterScript, when given, run with the window open before the session starts
// and once it has ended.
using WindowHook = std::function<void(CSdlHost&, Scene&)>;
int RunWindow(const Options& options, const WindowHook& afterScript = nullptr,
              const WindowHook& beforeScript = nullptr);

} // namespace gallery

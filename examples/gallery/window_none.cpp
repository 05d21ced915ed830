// Built without the SDL host kit: no window to show the gallery in.
#include <cstdio>

#include "gallery.h"

namespace gallery {

int RunWindow(const Options&, const WindowHook&, const WindowHook&) {
    std::fprintf(stderr, "gallery: built without the SDL host kit (Debian: libsdl2-dev); "
                         "only the headless run is available\n");
    return 1;
}

} // namespace gallery

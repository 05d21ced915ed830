// The gallery: one screen with every widget of the library and every transition, played through
// a scripted session, headless (pictures and an animation under out/) or in an SDL window.
#include <cstdio>
#include <cstring>

#include "gallery.h"

// Reads the arguments left to right. A bad command line returns 2 and --help returns 0 at once,
// even with other arguments after it; otherwise the exit status is whatever the chosen host
// returns.
int main(int argc, char** argv) {
    gallery::Options options;
    for (int i = 1; i < argc; ++i) {
        // The i + 1 < argc test keeps ++i inside argv: a trailing --out with no directory falls
        // through to the unknown-argument branch and returns 2.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            options.out = argv[++i];
        } else if (std::strcmp(argv[i], "--window") == 0) {
            options.window = true;
        } else if (std::strcmp(argv[i], "--script") == 0) {
            options.scriptOnly = true;
            options.quiet = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: gallery [--out DIR] [--window [--script]]\n"
                "Headless (the default): plays the scripted session and writes DIR/NN-*.png, "
                "the contact sheet DIR/gallery.png and the animation DIR/gallery.gif.\n"
                "--window: the same scene in a window: the session plays, then it is yours "
                "(keys listed on screen; Esc or closing the window ends it).\n"
                "--script: with --window, play the session at full speed, save "
                "DIR/window-final.png and close.\n");
            return 0;
        } else {
            std::fprintf(stderr, "gallery: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }
    // Checked only after the loop, so the two flags may come in either order: --script --window
    // passes, --script alone does not.
    if (options.scriptOnly && !options.window) {
        std::fprintf(stderr, "gallery: --script goes with --window\n");
        return 2;
    }
    return options.window ? gallery::RunWindow(options) : gallery::RunHeadless(options);
}

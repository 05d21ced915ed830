// Window surfaces: the stand-in for a host window, a BGRX buffer the library draws into.
// The surface owns its pixel bitmap; the host owns the surface (create/destroy).
// Damage, presenter and message handler are guarded, so any thread may draw or read; the pixels
// themselves are read and written under the surface's pixel lock, the innermost lock of all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/window/window_drawing.h"

namespace vyrel::window {

struct WindowSurface {
    // Its shared lock is held by every drawing call on the pixels, by a compositor for a whole
    // flush and by hosts between VyLockWindowPixels and VyUnlockWindowPixels.
    gdi::Bitmap* pixels = nullptr;
    std::mutex mutex; // guards the fields below
    // Threads between VyLockWindowPixels and VyUnlockWindowPixels: destroying waits for them.
    int pins = 0;
    bool has_damage = false;
    RECT damage{};
    VyPresentProc present = nullptr;
    void* present_context = nullptr;
    VyMessageProc handler = nullptr;
    void* handler_context = nullptr;
    // Threads inside the presenter or the handler right now. Replacing either, or destroying
    // the surface, waits until no other thread is still inside, so the host may free the old
    // context as soon as the call returns.
    std::vector<std::thread::id> calling;
    std::condition_variable calls_done;
    // Set once by VyDestroyWindowSurface. The surface and its pixels stay allocated while DCs
    // still hold them, so a thread drawing as the window goes writes into memory nobody shows
    // rather than freed memory; each DC stops drawing on them at its next call.
    std::atomic<bool> closed{false};
    // The surface itself and each DC tied to it; guarded by the live-surface lock. The last
    // to go frees the surface and its pixels.
    int refs = 1;
};

void lock_pixels(gdi::SharedPixels* pixels);
// Calls the presenters held back while this thread held pixel locks, once it holds none.
void unlock_pixels(gdi::SharedPixels* pixels);

} // namespace vyrel::window

// Synthetic SDL input for the window tests.
#include "sdl_input.h"

#include <SDL.h>

namespace sdl_input {
namespace {

// Turns plain calls into SDL events and puts them on SDL's own queue, so a test's input takes the
// same way into the host as a user's. Each push starts from a zeroed event, and nothing is heard
// until the host pumps. WarpPointer differs: it moves the pointer itself and leaves SDL to report
// the motion. Key events and Scancode draw on one table, so a test can predict the code a widget
// will see.
struct KeyCodes {
    SDL_Keycode sym;
    SDL_Scancode scancode;
};

// There is no default label, so a compiler can warn when a new key lacks its case. A value outside
// the list falls through to the unknown pair.
KeyCodes Codes(Key key) {
    switch (key) {
    case Key::A:
        return {SDLK_a, SDL_SCANCODE_A};
    case Key::Z:
        return {SDLK_z, SDL_SCANCODE_Z};
    case Key::Digit7:
        return {SDLK_7, SDL_SCANCODE_7};
    case Key::Return:
        return {SDLK_RETURN, SDL_SCANCODE_RETURN};
    case Key::Escape:
        return {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE};
    case Key::Left:
        return {SDLK_LEFT, SDL_SCANCODE_LEFT};
    case Key::Down:
        return {SDLK_DOWN, SDL_SCANCODE_DOWN};
    case Key::F5:
        return {SDLK_F5, SDL_SCANCODE_F5};
    case Key::F12:
        return {SDLK_F12, SDL_SCANCODE_F12};
    case Key::Keypad7:
        return {SDLK_KP_7, SDL_SCANCODE_KP_7};
    case Key::Comma:
        return {SDLK_COMMA, SDL_SCANCODE_COMMA};
    case Key::LeftShift:
        return {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT};
    case Key::Tab:
        return {SDLK_TAB, SDL_SCANCODE_TAB};
    case Key::Up:
        return {SDLK_UP, SDL_SCANCODE_UP};
    case Key::Right:
        return {SDLK_RIGHT, SDL_SCANCODE_RIGHT};
    case Key::Delete:
        return {SDLK_DELETE, SDL_SCANCODE_DELETE};
    }
    return {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN};
}

// Prefers the focused window and falls back to number 1, for when no window has the keyboard. 0
// means neither was found.
Uint32 WindowId() {
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window)
        window = SDL_GetWindowFromID(1);
    return window ? SDL_GetWindowID(window) : 0;
}

} // namespace

void PushButton(bool down, int x, int y, bool right) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowId();
    e.button.button = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
}

void PushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowId();
    e.motion.x = x, e.motion.y = y;
    SDL_PushEvent(&e);
}

void PushKey(bool down, Key key, bool shift, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = Codes(key).sym;
    e.key.keysym.scancode = Codes(key).scancode;
    // The modifier travels in the event alone; no shift key is pressed for it.
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    SDL_PushEvent(&e);
}

void PushExpose() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&e);
}

void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// With no window found the lookup gives null, for which SDL uses the window that has the mouse.
void WarpPointer(int x, int y) {
    SDL_WarpMouseInWindow(SDL_GetWindowFromID(WindowId()), x, y);
}

uint32_t Scancode(Key key) {
    return static_cast<uint32_t>(Codes(key).scancode);
}

} // namespace sdl_input

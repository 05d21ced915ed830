// Synthetic SDL input for the window tests, behind functions free of SDL's types (the tests'
// widget code cannot see SDL's headers: both name a type SDL_Rect).
#pragma once

#include <cstdint>

namespace sdl_input {

enum class Key {
    A,
    Z,
    Digit7,
    Return,
    Escape,
    Left,
    Down,
    F5,
    F12,
    Keypad7,
    Comma,
    LeftShift,
    Tab,
    Up,
    Right,
    Delete,
};

void PushButton(bool down, int x, int y, bool right = false);
void PushMotion(int x, int y);
void PushKey(bool down, Key key, bool shift = false, bool repeat = false);
void PushExpose();
void PushQuit();
// Moves the X pointer into the window, so the motion comes back through the X server.
void WarpPointer(int x, int y);
// SDL's scancode of a key, as the kit puts it into the key record.
uint32_t Scancode(Key key);

} // namespace sdl_input

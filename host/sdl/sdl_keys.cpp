// SDL key codes to the platform's virtual-key numbers, which hosts of the library act on.
#include <SDL_keyboard.h>

#include "host/sdl/sdl_window.h"
#include "vyrel/host_sdl.h"
#include "vyrel/keys.h"

namespace vyrel::host {

// Translates SDL key codes and modifier bits into the numbers the library's key records carry. A
// key code first goes through contiguous ranges handled by arithmetic, then through a table
// searched from the top, and ends as 0 when neither knows it. Both functions are stateless, and
// SdlWindow's Poll uses them for incoming keys, while its Push runs the key translation backwards
// by trying candidates.
uint32_t VirtualKeyFromSdl(int32_t keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return static_cast<uint32_t>('A' + (keycode - SDLK_a));
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return static_cast<uint32_t>('0' + (keycode - SDLK_0));
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
        return VK_F1 + static_cast<uint32_t>(keycode - SDLK_F1);
    // SDL numbers F13 to F24 apart from F1 to F12, so they need their own range: F15 gives VK_F1 +
    // 12 + 2.
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24)
        return VK_F1 + 12 + static_cast<uint32_t>(keycode - SDLK_F13);
    // SDL places keypad 0 after keypad 9, so the range starts at 1 and the table holds 0. Keypad 5
    // gives VK_NUMPAD0 + 1 + 4.
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<uint32_t>(keycode - SDLK_KP_1);
    // Several SDL keys may share one virtual key, as Return and keypad Enter do, so the mapping
    // has no unique inverse.
    static constexpr struct {
        SDL_Keycode sdl;
        uint32_t virtualKey;
    } kKeys[] = {
        {SDLK_BACKSPACE, VK_BACK},
        {SDLK_TAB, VK_TAB},
        {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},
        {SDLK_PAUSE, VK_PAUSE},
        {SDLK_CAPSLOCK, VK_CAPITAL},
        {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_SPACE, VK_SPACE},
        {SDLK_PAGEUP, VK_PRIOR},
        {SDLK_PAGEDOWN, VK_NEXT},
        {SDLK_END, VK_END},
        {SDLK_HOME, VK_HOME},
        {SDLK_LEFT, VK_LEFT},
        {SDLK_UP, VK_UP},
        {SDLK_RIGHT, VK_RIGHT},
        {SDLK_DOWN, VK_DOWN},
        {SDLK_PRINTSCREEN, VK_SNAPSHOT},
        {SDLK_INSERT, VK_INSERT},
        {SDLK_DELETE, VK_DELETE},
        {SDLK_LGUI, VK_LWIN},
        {SDLK_RGUI, VK_RWIN},
        {SDLK_APPLICATION, VK_APPS},
        {SDLK_KP_0, VK_NUMPAD0},
        {SDLK_KP_MULTIPLY, VK_MULTIPLY},
        {SDLK_KP_PLUS, VK_ADD},
        {SDLK_KP_MINUS, VK_SUBTRACT},
        {SDLK_KP_PERIOD, VK_DECIMAL},
        {SDLK_KP_DIVIDE, VK_DIVIDE},
        {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
        {SDLK_SCROLLLOCK, VK_SCROLL},
        {SDLK_LSHIFT, VK_LSHIFT},
        {SDLK_RSHIFT, VK_RSHIFT},
        {SDLK_LCTRL, VK_LCONTROL},
        {SDLK_RCTRL, VK_RCONTROL},
        {SDLK_LALT, VK_LMENU},
        {SDLK_RALT, VK_RMENU},
        {SDLK_SEMICOLON, VK_OEM_1},
        {SDLK_EQUALS, VK_OEM_PLUS},
        {SDLK_COMMA, VK_OEM_COMMA},
        {SDLK_MINUS, VK_OEM_MINUS},
        {SDLK_PERIOD, VK_OEM_PERIOD},
        {SDLK_SLASH, VK_OEM_2},
        {SDLK_BACKQUOTE, VK_OEM_3},
        {SDLK_LEFTBRACKET, VK_OEM_4},
        {SDLK_BACKSLASH, VK_OEM_5},
        {SDLK_RIGHTBRACKET, VK_OEM_6},
        {SDLK_QUOTE, VK_OEM_7},
    };
    for (const auto& entry : kKeys)
        if (entry.sdl == keycode)
            return entry.virtualKey;
    // Poll drops a key that comes back as 0, so a key missing above never reaches the tree.
    return 0;
}

// The KMOD masks cover the left and right key together, so either side sets the one bit. Lock
// states such as Caps Lock are left out.
uint32_t ModifiersFromSdl(uint16_t mod) {
    uint32_t out = 0;
    if (mod & KMOD_SHIFT)
        out |= VYKEY_MOD_SHIFT;
    if (mod & KMOD_CTRL)
        out |= VYKEY_MOD_CONTROL;
    if (mod & KMOD_ALT)
        out |= VYKEY_MOD_ALT;
    if (mod & KMOD_GUI)
        out |= VYKEY_MOD_META;
    return out;
}

} // namespace vyrel::host

// Key codes: the virtual-key numbers and modifier masks that key events carry, for every host.
// Plain numbers; nothing here is owned or allocated.
// Any thread.
#pragma once

// Key events reach the tree as WKEY_EVENT_T {virtual key, modifiers, keystroke flags}, code
// 0x1008 for a press and 0x1009 for a release. Virtual keys are the platform's numbers: letters
// and digits are their upper-case ASCII codes, the rest below.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60 // to VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70 // to VK_F24 0x87
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA // ;
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF // /
#define VK_OEM_3 0xC0 // `
#define VK_OEM_4 0xDB // [
#define VK_OEM_5 0xDC // backslash
#define VK_OEM_6 0xDD // ]
#define VK_OEM_7 0xDE // '

// Modifiers held during a key event (WKEY_EVENT_T.v2).
#define VYKEY_MOD_SHIFT 0x01u
#define VYKEY_MOD_CONTROL 0x02u
#define VYKEY_MOD_ALT 0x04u
#define VYKEY_MOD_META 0x08u
// Keystroke flags (WKEY_EVENT_T.v3), laid out as the platform's key messages carry them: a repeat
// count of 1 in bits 0-15, the physical key (SDL scancode) in bits 16-24, an automatic repeat in
// bit 30, a release in bit 31.
#define VYKEY_SCANCODE(flags) (((flags) >> 16) & 0x1FFu)
#define VYKEY_FLAG_REPEAT (1u << 30)
#define VYKEY_FLAG_RELEASED (1u << 31)

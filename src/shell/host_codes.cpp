#include "shell/host_codes.h"

#include <QKeyEvent>

#include "keyboard/keyboard.h"

namespace kelvo {

namespace {

struct code_pair {
    uint32_t from;
    uint8_t dik;
};

// Evdev codes beyond the main block and their DIK_ codes.
constexpr code_pair extended_keys[] = {
    {96, DIK_NUMPADENTER},  // keypad Enter
    {97, DIK_RCONTROL},     // Right Ctrl
    {98, DIK_DIVIDE},       // keypad divide
    {99, DIK_SYSRQ},        // SysRq / Print Screen
    {100, DIK_RMENU},       // Right Alt
    {102, DIK_HOME},        // Home
    {103, DIK_UP},          // Up
    {104, DIK_PRIOR},       // Page Up
    {105, DIK_LEFT},        // Left
    {106, DIK_RIGHT},       // Right
    {107, DIK_END},         // End
    {108, DIK_DOWN},        // Down
    {109, DIK_NEXT},        // Page Down
    {110, DIK_INSERT},      // Insert
    {111, DIK_DELETE},      // Delete
    {119, DIK_PAUSE},       // Pause
    {125, DIK_LWIN},        // left Windows key
    {126, DIK_RWIN},        // right Windows key
    {127, DIK_APPS},        // menu key
};

// Qt keys of the main block. Shifted characters name the key they are typed with on a US layout,
// so that a release after Shift changes the character still finds the key.
constexpr code_pair qt_main_keys[] = {
    {Qt::Key_Escape, DIK_ESCAPE},
    {Qt::Key_1, DIK_1},
    {Qt::Key_Exclam, DIK_1},
    {Qt::Key_2, DIK_2},
    {Qt::Key_At, DIK_2},
    {Qt::Key_3, DIK_3},
    {Qt::Key_NumberSign, DIK_3},
    {Qt::Key_4, DIK_4},
    {Qt::Key_Dollar, DIK_4},
    {Qt::Key_5, DIK_5},
    {Qt::Key_Percent, DIK_5},
    {Qt::Key_6, DIK_6},
    {Qt::Key_AsciiCircum, DIK_6},
    {Qt::Key_7, DIK_7},
    {Qt::Key_Ampersand, DIK_7},
    {Qt::Key_8, DIK_8},
    {Qt::Key_Asterisk, DIK_8},
    {Qt::Key_9, DIK_9},
    {Qt::Key_ParenLeft, DIK_9},
    {Qt::Key_0, DIK_0},
    {Qt::Key_ParenRight, DIK_0},
    {Qt::Key_Minus, DIK_MINUS},
    {Qt::Key_Underscore, DIK_MINUS},
    {Qt::Key_Equal, DIK_EQUALS},
    {Qt::Key_Plus, DIK_EQUALS},
    {Qt::Key_Backspace, DIK_BACK},
    {Qt::Key_Tab, DIK_TAB},
    {Qt::Key_Backtab, DIK_TAB},
    {Qt::Key_Q, DIK_Q},
    {Qt::Key_W, DIK_W},
    {Qt::Key_E, DIK_E},
    {Qt::Key_R, DIK_R},
    {Qt::Key_T, DIK_T},
    {Qt::Key_Y, DIK_Y},
    {Qt::Key_U, DIK_U},
    {Qt::Key_I, DIK_I},
    {Qt::Key_O, DIK_O},
    {Qt::Key_P, DIK_P},
    {Qt::Key_BracketLeft, DIK_LBRACKET},
    {Qt::Key_BraceLeft, DIK_LBRACKET},
    {Qt::Key_BracketRight, DIK_RBRACKET},
    {Qt::Key_BraceRight, DIK_RBRACKET},
    {Qt::Key_Return, DIK_RETURN},
    {Qt::Key_Control, DIK_LCONTROL},
    {Qt::Key_A, DIK_A},
    {Qt::Key_S, DIK_S},
    {Qt::Key_D, DIK_D},
    {Qt::Key_F, DIK_F},
    {Qt::Key_G, DIK_G},
    {Qt::Key_H, DIK_H},
    {Qt::Key_J, DIK_J},
    {Qt::Key_K, DIK_K},
    {Qt::Key_L, DIK_L},
    {Qt::Key_Semicolon, DIK_SEMICOLON},
    {Qt::Key_Colon, DIK_SEMICOLON},
    {Qt::Key_Apostrophe, DIK_APOSTROPHE},
    {Qt::Key_QuoteDbl, DIK_APOSTROPHE},
    {Qt::Key_QuoteLeft, DIK_GRAVE},
    {Qt::Key_AsciiTilde, DIK_GRAVE},
    {Qt::Key_Shift, DIK_LSHIFT},
    {Qt::Key_Backslash, DIK_BACKSLASH},
    {Qt::Key_Bar, DIK_BACKSLASH},
    {Qt::Key_Z, DIK_Z},
    {Qt::Key_X, DIK_X},
    {Qt::Key_C, DIK_C},
    {Qt::Key_V, DIK_V},
    {Qt::Key_B, DIK_B},
    {Qt::Key_N, DIK_N},
    {Qt::Key_M, DIK_M},
    {Qt::Key_Comma, DIK_COMMA},
    {Qt::Key_Less, DIK_COMMA},
    {Qt::Key_Period, DIK_PERIOD},
    {Qt::Key_Greater, DIK_PERIOD},
    {Qt::Key_Slash, DIK_SLASH},
    {Qt::Key_Question, DIK_SLASH},
    {Qt::Key_Alt, DIK_LMENU},
    {Qt::Key_Space, DIK_SPACE},
    {Qt::Key_CapsLock, DIK_CAPITAL},
    {Qt::Key_F1, DIK_F1},
    {Qt::Key_F2, DIK_F2},
    {Qt::Key_F3, DIK_F3},
    {Qt::Key_F4, DIK_F4},
    {Qt::Key_F5, DIK_F5},
    {Qt::Key_F6, DIK_F6},
    {Qt::Key_F7, DIK_F7},
    {Qt::Key_F8, DIK_F8},
    {Qt::Key_F9, DIK_F9},
    {Qt::Key_F10, DIK_F10},
    {Qt::Key_NumLock, DIK_NUMLOCK},
    {Qt::Key_ScrollLock, DIK_SCROLL},
    {Qt::Key_F11, DIK_F11},
    {Qt::Key_F12, DIK_F12},
    {Qt::Key_AltGr, DIK_RMENU},
    {Qt::Key_Home, DIK_HOME},
    {Qt::Key_Up, DIK_UP},
    {Qt::Key_PageUp, DIK_PRIOR},
    {Qt::Key_Left, DIK_LEFT},
    {Qt::Key_Right, DIK_RIGHT},
    {Qt::Key_End, DIK_END},
    {Qt::Key_Down, DIK_DOWN},
    {Qt::Key_PageDown, DIK_NEXT},
    {Qt::Key_Insert, DIK_INSERT},
    {Qt::Key_Delete, DIK_DELETE},
    {Qt::Key_Pause, DIK_PAUSE},
    {Qt::Key_Print, DIK_SYSRQ},
    {Qt::Key_Menu, DIK_APPS},
    {Qt::Key_Meta, DIK_LWIN},
    {Qt::Key_Super_L, DIK_LWIN},
    {Qt::Key_Super_R, DIK_RWIN},
};

// Qt keys with the keypad modifier. Without Num Lock the digit keys arrive as cursor keys.
constexpr code_pair qt_keypad_keys[] = {
    {Qt::Key_7, DIK_NUMPAD7},         {Qt::Key_Home, DIK_NUMPAD7},
    {Qt::Key_8, DIK_NUMPAD8},         {Qt::Key_Up, DIK_NUMPAD8},
    {Qt::Key_9, DIK_NUMPAD9},         {Qt::Key_PageUp, DIK_NUMPAD9},
    {Qt::Key_Minus, DIK_SUBTRACT},    {Qt::Key_4, DIK_NUMPAD4},
    {Qt::Key_Left, DIK_NUMPAD4},      {Qt::Key_5, DIK_NUMPAD5},
    {Qt::Key_Clear, DIK_NUMPAD5},     {Qt::Key_6, DIK_NUMPAD6},
    {Qt::Key_Right, DIK_NUMPAD6},     {Qt::Key_Plus, DIK_ADD},
    {Qt::Key_1, DIK_NUMPAD1},         {Qt::Key_End, DIK_NUMPAD1},
    {Qt::Key_2, DIK_NUMPAD2},         {Qt::Key_Down, DIK_NUMPAD2},
    {Qt::Key_3, DIK_NUMPAD3},         {Qt::Key_PageDown, DIK_NUMPAD3},
    {Qt::Key_0, DIK_NUMPAD0},         {Qt::Key_Insert, DIK_NUMPAD0},
    {Qt::Key_Period, DIK_DECIMAL},    {Qt::Key_Delete, DIK_DECIMAL},
    {Qt::Key_Comma, DIK_DECIMAL},     {Qt::Key_Asterisk, DIK_MULTIPLY},
    {Qt::Key_Enter, DIK_NUMPADENTER}, {Qt::Key_Slash, DIK_DIVIDE},
};

template <size_t n>
uint8_t look_up(const code_pair (&table)[n], uint32_t from) {
    for (const code_pair& p : table)
        if (p.from == from) return p.dik;
    return 0;
}

}  // namespace

int unshifted_qt_key(uint8_t dik) {
    // The table lists each key's unshifted character first.
    for (const code_pair& p : qt_main_keys)
        if (p.dik == dik) return static_cast<int>(p.from);
    return 0;
}

namespace {

// Evdev codes that are one and the same as the DIK_ codes.
constexpr uint32_t last_main_block_code = 88;
// Evdev codes in that range that are not keys of the PC keyboard's main block.
constexpr uint32_t evdev_zenkaku = 85;

}  // namespace

uint8_t dik_from_evdev(uint32_t evdev) {
    if (evdev >= 1 && evdev <= last_main_block_code && evdev != evdev_zenkaku)
        return static_cast<uint8_t>(evdev);
    return look_up(extended_keys, evdev);
}

uint8_t dik_from_qt_key(int key, bool keypad) {
    if (keypad) {
        if (const uint8_t dik = look_up(qt_keypad_keys, static_cast<uint32_t>(key))) return dik;
    }
    // Keypad Enter without the modifier is still keypad Enter.
    if (key == Qt::Key_Enter) return DIK_NUMPADENTER;
    return look_up(qt_main_keys, static_cast<uint32_t>(key));
}

uint8_t dik_from_key_event(const QKeyEvent& event, bool native_codes) {
    // X11 and Wayland number keys as evdev + 8; a code below 9 means none was given.
    if (native_codes && event.nativeScanCode() > 8)
        return dik_from_evdev(event.nativeScanCode() - 8);
    return dik_from_qt_key(event.key(), event.modifiers() & Qt::KeypadModifier);
}

}  // namespace kelvo

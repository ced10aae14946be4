// Host key codes to DIK_ scan codes, the numbering the machine's key map uses.
//
// On X11 and Wayland a key event's native scan code is the Linux evdev code plus 8. Evdev codes
// 1-88 (the main block, the function keys to F12 and the numeric keypad) are the DIK_ codes
// themselves; the keys a PC keyboard sends with an extended prefix (arrows, the block above
// them, Right Ctrl, Right Alt, keypad Enter and divide, the Windows keys) need a table. Where
// the platform gives no native code, the Qt key code and the keypad modifier decide.
#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace kelvo {

// DIK_ code of an evdev key code; 0 when the key has no DIK_ code.
uint8_t dik_from_evdev(uint32_t evdev);
// DIK_ code of a Qt key; `keypad` when the event carried the keypad modifier. 0 when unknown.
uint8_t dik_from_qt_key(int key, bool keypad);
// The Qt key that the main-block key `dik` types without Shift (Qt::Key_1 for DIK_1); 0 if none.
int unshifted_qt_key(uint8_t dik);
// DIK_ code of a key event; `native_codes` when the platform's scan codes are evdev + 8.
uint8_t dik_from_key_event(const QKeyEvent& event, bool native_codes);

}  // namespace kelvo

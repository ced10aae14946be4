// What the main window lends the controllers of its menus (the save-state entries, the debug
// output, dialogs): they receive these parts and never the window itself, so none of them
// depends on the main window's header.
#pragma once

#include <functional>

class QStatusBar;
class QWidget;

namespace kelvo {

class KeyboardDevice;
class QtHost;

struct window_parts {
    QWidget* window = nullptr;           // their dialogs' parent; carries their shortcuts
    QStatusBar* status_bar = nullptr;    // their short messages
    KeyboardDevice* keyboard = nullptr;  // let go while they hold the machine
    QtHost* host = nullptr;              // the surface, for pictures of it
    // After a dialog: the window active again, the keys to the machine.
    std::function<void()> take_keyboard_back;
};

}  // namespace kelvo

#include "shell/machine_pause.h"

#include <QWidget>

#include "machine/machine.h"
#include "shell/keyboard_device.h"

namespace kelvo {

machine_pause::machine_pause(KeyboardDevice* keyboard, const QWidget& window)
    : keyboard_(keyboard), window_(window) {
    if (keyboard_) keyboard_->unacquire();
    pause_emulation();
}

machine_pause::~machine_pause() {
    // Still holding the machine: the copy the windows read is taken while nothing runs.
    publish_media_status();
    resume_emulation();
    if (keyboard_ && window_.isActiveWindow()) keyboard_->acquire();
}

}  // namespace kelvo

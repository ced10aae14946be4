// A hold on the machine for a change made on the GUI thread: the keyboard is let go and the
// ticks stop; when the hold goes out of scope the windows are told what the drives now hold,
// the hold is given back, and the keyboard is taken again if its window is active.
//
// Holds are counted (machine.h), so a dialog that pauses inside another's pause never resumes
// the machine early.
#pragma once

class QWidget;

namespace kelvo {

class KeyboardDevice;

class machine_pause {
public:
    // `keyboard` may be null (no keyboard to give back); `window` is the one that takes the
    // keys again when it is active.
    machine_pause(KeyboardDevice* keyboard, const QWidget& window);
    ~machine_pause();
    machine_pause(const machine_pause&) = delete;
    machine_pause& operator=(const machine_pause&) = delete;

private:
    KeyboardDevice* keyboard_;
    const QWidget& window_;
};

}  // namespace kelvo

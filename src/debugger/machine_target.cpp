// The command box's view of the real machine. Kept apart so that only a program that uses it
// links the processor and the frame driver.
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "z80/z80.h"

namespace kelvo {

namespace {

// Taking the hold waits for the tick in progress, so a breakpoint stop that tick makes is
// complete when it is adopted here, and no tick runs while the debugger holds the machine.
void hold() {
    if (debugger_holds_pause) return;
    pause_emulation();
    release_breakpoint_hold();
    debugger_holds_pause = true;
}

void release() {
    if (!debugger_holds_pause) return;
    debugger_holds_pause = false;
    resume_emulation();
}

bool take_stop() {
    if (debugger_holds_pause) return false;
    pause_emulation();
    if (release_breakpoint_hold()) {
        debugger_holds_pause = true;
        return true;
    }
    // A stop a command has taken and run on from since: let that run go on.
    resume_emulation();
    return false;
}

}  // namespace

// A step runs the processor outside the frame driver; a recording cannot follow it.
void step() {
    note_off_frame_run("a debugger step", false);
    step_instruction();
}

// Made as an edit, so that a recording replays it.
void reset() { make_machine_edit({machine_edit_kind::processor_reset}); }

DebugTarget machine_debug_target() {
    // clang-format off
    return {&cpu_state, step, reset,
            hold,       release,          [] { return !debugger_holds_pause; },
            take_stop};
    // clang-format on
}

}  // namespace kelvo

// The command box's view of the real machine. Kept apart so that only a program that uses it
// links the processor and the frame driver.
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "z80/z80.h"

namespace kelvo {

DebugTarget machine_debug_target() {
    return {&cpu_state,      step_instruction, reset_cpu,
            pause_emulation, resume_emulation, [] { return emulation_running.load() != 0; }};
}

}  // namespace kelvo

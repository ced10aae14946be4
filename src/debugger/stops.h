// Shared by the debugger core's stops, not part of its interface.
#pragma once

#include <cstdint>

namespace kelvo {

// Records the processor's position at a stop: the run that resumes from it executes the
// instruction there before a breakpoint at it can stop the processor.
void note_stop_position();

// The instruction at `pc` is a CALL, RST or repeating block instruction: stepping over it runs
// the processor rather than one step.
bool runs_through(uint16_t pc);

}  // namespace kelvo

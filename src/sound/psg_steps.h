// Private to the sound folder: the step generator and the catch-up of timed changes.
#pragma once

#include "sound/sound.h"

namespace kelvo {

// Runs the PSG `count` steps (clock / 8 each) and writes the mixed level of the three channels
// and the click, one value per step.
void render_psg_steps(PsgState& p, float* out, int count);
// Generates the steps of the running tick up to the current T-state, so that a change made now
// takes effect at its place in the tick.
void catch_up_sound();
// Takes the host's mouse into `mouse_frame_input`; part of `latch_joystick_pins`.
void latch_mouse_input();

}  // namespace kelvo

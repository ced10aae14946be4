// Run-ahead: the shown frame comes from the machine a frame or two ahead, made from a snapshot
// and thrown away again.
#include <algorithm>
#include <vector>

#include "machine/machine.h"
#include "sound/sound.h"
#include "z80/z80.h"

namespace kelvo {

std::atomic<uint32_t> run_ahead_frames{0};

namespace {

// The machine between its frame and the frames ahead; kept so that its capacity is reused.
std::vector<uint8_t> present_machine;

}  // namespace

void run_shown_frame(uint64_t& z80_sum, uint64_t& vdp_sum, uint64_t& border_sum) {
    const uint32_t ahead = std::min(run_ahead_frames.load(), largest_run_ahead);
    const bool drawing = draw_frames, sounding = sound_output;
    // A processor that may stop must stop in the machine's own frame, where the debugger looks.
    const bool may_stop = cpu_state.breakpoint != no_breakpoint || breakpoint_hook.map;
    if (ahead == 0 || may_stop || (!drawing && !sounding)) {
        run_frame(z80_sum, vdp_sum, border_sum);
        return;
    }
    // Undrawn and unheard, the machine is the same as drawn and heard.
    draw_frames = false;
    sound_output = false;
    run_frame(z80_sum, vdp_sum, border_sum);
    save_machine_snapshot(present_machine);
    const DebugPortState port = debug_port;
    const uint16_t rows_read = matrix_rows_read;
    debug_port_quiet = true;
    for (uint32_t i = 1; i < ahead; ++i) run_frame(z80_sum, vdp_sum, border_sum);
    draw_frames = drawing;
    sound_output = sounding;
    run_frame(z80_sum, vdp_sum, border_sum);
    debug_port_quiet = false;
    debug_port = port;
    matrix_rows_read = rows_read;
    load_machine_snapshot(present_machine);
}

}  // namespace kelvo

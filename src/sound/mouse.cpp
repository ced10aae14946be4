// The MSX mouse behind the PSG's I/O port A.
#include <algorithm>

#include "sound/psg_steps.h"

namespace kelvo {

MouseState mouse{};
std::atomic<uint8_t> host_mouse_port{0};
std::atomic<int32_t> host_mouse_motion[2];
mouse_input mouse_frame_input{};

namespace {

// The movement a reading sends, at most a signed byte each way; the rest stays pending.
uint8_t take_movement(int32_t& pending) {
    const int32_t sent = std::clamp(pending, -128, 127);
    pending -= sent;
    return static_cast<uint8_t>(sent);
}

// Takes up to a 16-bit movement from what the host piled up; the rest stays for later frames.
int16_t take_host_motion(std::atomic<int32_t>& motion) {
    const int32_t taken = std::clamp(motion.load(), -32767, 32767);
    motion.fetch_sub(taken);
    return static_cast<int16_t>(taken);
}

}  // namespace

void latch_mouse_input() {
    mouse_frame_input.port = host_mouse_port.load();
    if (mouse_frame_input.port > 2) mouse_frame_input.port = 0;
    mouse_frame_input.dx = take_host_motion(host_mouse_motion[0]);
    mouse_frame_input.dy = take_host_motion(host_mouse_motion[1]);
}

void start_mouse_frame(int64_t previous_frame_tstates) {
    mouse.port = mouse_frame_input.port;
    // The mouse counts right and down as negative.
    mouse.pending_x = std::clamp(mouse.pending_x - mouse_frame_input.dx, -mouse_pending_limit,
                                 mouse_pending_limit);
    mouse.pending_y = std::clamp(mouse.pending_y - mouse_frame_input.dy, -mouse_pending_limit,
                                 mouse_pending_limit);
    // Only whether pin 8 rested long enough matters, so the time is kept near the tick.
    mouse.last_strobe =
        std::max(mouse.last_strobe - previous_frame_tstates, -2 * mouse_idle_tstates);
}

void strobe_mouse(int64_t now) {
    if (now - mouse.last_strobe > mouse_idle_tstates || mouse.nibble == 3) {
        mouse.nibble = 0;
        mouse.x = take_movement(mouse.pending_x);
        mouse.y = take_movement(mouse.pending_y);
    } else {
        ++mouse.nibble;
    }
    mouse.last_strobe = now;
}

uint8_t mouse_nibble() {
    switch (mouse.nibble & 3) {
        case 0: return mouse.x >> 4;
        case 1: return mouse.x & 0x0F;
        case 2: return mouse.y >> 4;
        default: return mouse.y & 0x0F;
    }
}

}  // namespace kelvo

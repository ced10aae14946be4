// The VDP's registers and address state, and the start-of-program values of everything the
// video subsystem keeps between frames.
#include <cstring>

#include "machine/machine.h"
#include "video/video.h"

namespace kelvo {

uint8_t vdp_register[8];
uint8_t vdp_status = 0;
uint16_t vram_address = 0;
uint8_t vdp_latch = 0;
bool vdp_latch_full = false;

void reset_vdp_state() {
    std::memset(vdp_register, 0, sizeof vdp_register);
    vdp_status = 0;
    vram_address = 0;
    vdp_latch = 0;
    vdp_latch_full = false;
    std::memset(vram, 0, sizeof vram);
    std::memset(line_buffer, 0, sizeof line_buffer);
    palette32[0] = palette32[1];
    palette16[0] = palette16[1];
}

}  // namespace kelvo

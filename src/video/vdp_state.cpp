// The VDP's registers and address state, and the start-of-program values of everything the
// video subsystem keeps between frames.
#include <cstring>

#include "video/video.h"

namespace kelvo {

VdpState vdp;

FrameState frame_state;
int pixel_depth = 32;

void reset_vdp_state() {
    vdp = VdpState{};
    std::memset(line_buffer, 0, sizeof line_buffer);
    palette32[0] = palette32[1];
    palette16[0] = palette16[1];
}

void reset_vdp_registers() {
    VdpState fresh{};
    std::memcpy(fresh.vram, vdp.vram, sizeof(fresh.vram));
    vdp = fresh;
}

}  // namespace kelvo

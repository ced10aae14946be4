// Ports 0x98 (VRAM data) and 0x99 (control and status).
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

namespace {
constexpr uint16_t vram_mask = 0x3FFF;
}

void vdp_data_write(uint8_t value) {
    io_byte = value;
    vram[vdp.vram_address] = value;
    vdp.vram_address = (vdp.vram_address + 1) & vram_mask;
}

uint8_t vdp_data_read() {
    const uint8_t value = vram[vdp.vram_address];
    vdp.vram_address = (vdp.vram_address + 1) & vram_mask;
    io_byte = value;
    return value;
}

void vdp_control_write(uint8_t value) {
    io_byte = value;
    if (!vdp.vdp_latch_full) {
        vdp.vdp_latch = value;
        vdp.vdp_latch_full = true;
        return;
    }
    vdp.vdp_latch_full = false;
    if (value & 0x80) {
        // Bits 3-6 are not decoded: every second byte with bit 7 set names R0-R7 by its low bits.
        vdp.vdp_register[value & 7] = vdp.vdp_latch;
    } else {
        // The read/write intent in bit 6 makes no difference without a read-ahead buffer.
        vdp.vram_address = static_cast<uint16_t>(((value & 0x3F) << 8) | vdp.vdp_latch);
    }
}

uint8_t vdp_status_read() {
    const uint8_t value = vdp.vdp_status;
    vdp.vdp_status = value & 0x7F;
    io_byte = value;
    return value;
}

}  // namespace kelvo

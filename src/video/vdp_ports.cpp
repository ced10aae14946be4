// Ports 0x98 (VRAM data) and 0x99 (control and status).
#include "video/video.h"

namespace kelvo {

void vdp_data_write(uint8_t value) {
    // The chip writes through its read-ahead buffer, so a read right after a write returns the
    // byte written, not the one at the next address.
    vdp.vram[vdp.vram_address] = value;
    vdp.vdp_read_ahead = value;
    vdp.vram_address = (vdp.vram_address + 1) & vram_address_mask;
}

uint8_t vdp_data_read() {
    const uint8_t value = vdp.vdp_read_ahead;
    vdp.vdp_read_ahead = vdp.vram[vdp.vram_address];
    vdp.vram_address = (vdp.vram_address + 1) & vram_address_mask;
    return value;
}

void vdp_control_write(uint8_t value) {
    if (!vdp.vdp_latch_full) {
        vdp.vdp_latch = value;
        vdp.vdp_latch_full = true;
        return;
    }
    vdp.vdp_latch_full = false;
    if (value & vdp_control_register_write) {
        // Bits 3-6 are not decoded: every second byte with bit 7 set names R0-R7 by its low bits.
        vdp.vdp_register[value & vdp_control_register_number] = vdp.vdp_latch;
    } else {
        vdp.vram_address =
            static_cast<uint16_t>(((value & vdp_control_address_high) << 8) | vdp.vdp_latch);
        // A read set-up (bit 6 clear) fetches the first byte ahead; a write set-up leaves the
        // buffer as it was, so a read after it returns a stale byte.
        if (!(value & vdp_control_write_setup)) {
            vdp.vdp_read_ahead = vdp.vram[vdp.vram_address];
            vdp.vram_address = (vdp.vram_address + 1) & vram_address_mask;
        }
    }
}

uint8_t vdp_status_read() {
    const uint8_t value = vdp.vdp_status;
    // The flags clear on reading; the sprite number stays. Software reads the status to put the
    // control port back to its first byte.
    vdp.vdp_status = value & vdp_status_sprite_number;
    vdp.vdp_latch_full = false;
    return value;
}

}  // namespace kelvo

// The sprite pass: up to four of the 32 hardware sprites on one line of a graphic mode.
#include <cstring>

#include "machine/machine.h"
#include "video/render_tables.h"
#include "video/video.h"

namespace kelvo {

namespace {

constexpr uint8_t end_of_table = 208;
constexpr int sprites_per_line = 4;

// Draws the set bits of one pattern byte at `at`, except over pixels that a lower-numbered sprite
// already took on this line (bit 4 set): the lower number always wins, whatever its colour.
void draw_eight(uint8_t* at, uint8_t pattern, uint64_t colour) {
    uint64_t eight;
    std::memcpy(&eight, at, 8);
    const uint64_t taken = ((eight & render::sprite_mark) >> 4) * 0xFF;
    const uint64_t draw = render::expand_bits[pattern] & ~taken;
    eight = (eight & ~draw) | (colour & draw);
    std::memcpy(at, &eight, 8);
}

}  // namespace

void render_sprites() {
    const uint8_t* attributes = vram + (vdp.vdp_register[5] & 0x7F) * 128;
    const uint8_t* patterns = vram + (vdp.vdp_register[6] & 7) * 2048;
    const bool large = vdp.vdp_register[1] & 0x02;
    const int height = large ? 16 : 8;
    const uint8_t name_mask = large ? 0xFC : 0xFF;

    int count = 0;
    for (int n = 0; n < 32; ++n) {
        const uint8_t* entry = attributes + 4 * n;
        int y = entry[0];
        if (y == end_of_table) break;
        // Sprites above line 0 wrap round from the bottom of the range.
        if (y > 190) y -= 256;
        const int row = current_line - 1 - y;
        if (row < 0 || row >= height) continue;

        // A transparent sprite draws nothing but still takes one of the four places.
        const uint8_t colour = entry[3] & 0x0F;
        if (colour != 0) {
            const uint64_t marked = render::every_byte(colour | 0x10);
            const uint8_t* pattern = patterns + (entry[2] & name_mask) * 8 + row;
            // Early clock shifts the sprite 32 pixels left, into the slack before the border.
            uint8_t* at = line_buffer + line_picture_start + entry[1] - ((entry[3] & 0x80) ? 32 : 0);
            draw_eight(at, pattern[0], marked);
            if (large) draw_eight(at + 8, pattern[16], marked);
        }
        if (++count == sprites_per_line) break;
    }
}

}  // namespace kelvo

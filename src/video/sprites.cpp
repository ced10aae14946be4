// The sprite pass: up to four of the 32 hardware sprites on one line, the collision flag and
// the fifth-sprite flag of the status byte.
#include <cstring>

#include "video/render_tables.h"
#include "video/video.h"

namespace kelvo {

namespace {

constexpr uint8_t end_of_table = 208;
constexpr int sprites_per_line = 4;

// Entry i: the pattern byte i with every bit doubled (bit 15 leftmost), for magnified sprites.
constexpr std::array<uint16_t, 256> doubled_bits = [] {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) table[i] |= static_cast<uint16_t>(3 << (2 * b));
    return table;
}();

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

// A sprite drawn on this line, kept for the collision test.
struct drawn_sprite {
    int x;                // picture column of the left edge, -32 to 255
    uint8_t left, right;  // pattern bytes of this row (right: 16 x 16 only)
};

// The sprite's set pixels on this row as bits, bit 31 its leftmost pixel, limited to the
// picture's columns 0-255: the chip sees no collision outside them.
uint32_t visible_pixels(const drawn_sprite& s, bool large, bool magnified) {
    uint32_t bits =
        magnified ? (uint32_t{doubled_bits[s.left]} << 16) | (large ? doubled_bits[s.right] : 0u)
                  : (uint32_t{s.left} << 24) | (large ? uint32_t{s.right} << 16 : 0u);
    if (s.x < 0) bits &= static_cast<uint32_t>(0xFFFFFFFFull >> -s.x);
    if (s.x > 224) bits &= 0xFFFFFFFFu << (s.x - 224);
    return bits;
}

// Whether two of the sprites drawn on this line have a set pixel in the same column.
bool sprites_meet(const drawn_sprite* sprites, int count, bool large, bool magnified) {
    uint32_t bits[sprites_per_line];
    for (int i = 0; i < count; ++i) bits[i] = visible_pixels(sprites[i], large, magnified);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // Line up the right-hand sprite's bits with the left-hand one's.
            const int d = sprites[j].x - sprites[i].x;
            if (d <= -32 || d >= 32) continue;
            const uint64_t meet =
                d >= 0 ? (uint64_t{bits[i]} << d) & bits[j] : (uint64_t{bits[j]} << -d) & bits[i];
            if (meet != 0) return true;
        }
    }
    return false;
}

// The pass itself; without `Draw` only the status byte changes (the line buffer is left alone).
template <bool Draw>
void sprite_pass() {
    const uint8_t r1 = vdp.vdp_register[1];
    const uint8_t* attributes = vdp.vram + sprite_attribute_address(vdp);
    const uint8_t* patterns = vdp.vram + sprite_pattern_address(vdp);
    const bool large = r1 & vdp_r1_large_sprites;
    const bool magnified = r1 & vdp_r1_magnified;
    const int height = (large ? 16 : 8) << magnified;
    const uint8_t name_mask = large ? 0xFC : 0xFF;
    // Once a fifth sprite is recorded, the status keeps its number until the next status read,
    // so a line need not look past its fourth sprite.
    const bool fifth_recorded = vdp.vdp_status & vdp_status_fifth_sprite;

    drawn_sprite drawn[sprites_per_line];
    int count = 0;
    int n = 0;
    bool fifth = false;
    for (; n < 32; ++n) {
        const uint8_t* entry = attributes + 4 * n;
        int y = entry[0];
        if (y == end_of_table) break;
        // Sprites above line 0 wrap round from the bottom of the range.
        if (y > 190) y -= 256;
        const int row = frame_state.current_line - 1 - y;
        if (row < 0 || row >= height) continue;
        if (count == sprites_per_line) {
            fifth = true;
            break;
        }

        const uint8_t* pattern = patterns + (entry[2] & name_mask) * 8 + (row >> magnified);
        // Early clock shifts the sprite 32 pixels left, into the slack before the border.
        const int x = entry[1] - ((entry[3] & sprite_early_clock) ? 32 : 0);
        drawn[count] = {x, pattern[0], large ? pattern[16] : uint8_t{0}};

        // A transparent sprite draws nothing but still takes one of the four places.
        const uint8_t colour = entry[3] & sprite_colour_bits;
        if (Draw && colour != 0) {
            const uint64_t marked = render::every_byte(colour | 0x10);
            uint8_t* at = line_buffer + line_picture_start + x;
            if (!magnified) {
                draw_eight(at, pattern[0], marked);
                if (large) draw_eight(at + 8, pattern[16], marked);
            } else {
                const uint16_t wide = doubled_bits[pattern[0]];
                draw_eight(at, wide >> 8, marked);
                draw_eight(at + 8, wide & 0xFF, marked);
                if (large) {
                    const uint16_t right = doubled_bits[pattern[16]];
                    draw_eight(at + 16, right >> 8, marked);
                    draw_eight(at + 24, right & 0xFF, marked);
                }
            }
        }
        if (++count == sprites_per_line && fifth_recorded) break;
    }

    uint8_t status = vdp.vdp_status;
    if (!fifth_recorded) {
        // Without a fifth sprite the number is that of the last entry looked at: the end mark, or
        // entry 31 when the table has none.
        const int last = n < 32 ? n : 31;
        const uint8_t kept = status & (vdp_status_frame | vdp_status_collision);
        status = static_cast<uint8_t>(kept | (fifth ? vdp_status_fifth_sprite : 0) | last);
    }
    if (count > 1 && !(status & vdp_status_collision) &&
        sprites_meet(drawn, count, large, magnified))
        status |= vdp_status_collision;
    vdp.vdp_status = status;
}

}  // namespace

void render_sprites() { sprite_pass<true>(); }

void scan_line_status() {
    // The lines `render_line` draws sprites on.
    if (static_cast<unsigned>(frame_state.current_line) >= 192) return;
    if (!(vdp.vdp_register[1] & vdp_r1_display) || !mode_has_sprites(screen_mode_of(vdp))) return;
    sprite_pass<false>();
}

}  // namespace kelvo

// Shared helpers of the video tests: the reference colours and a one-row surface to render into.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "video/video.h"

namespace kelvo::test {

struct colour {
    uint8_t r, g, b;
    uint16_t rgb565;
};

// The MSX colours with their published 16-bit values; entry 0 is unused (it shows the backdrop).
inline constexpr colour msx_colour[16] = {
    // clang-format off
    {0, 0, 0, 0x0000},       {0, 0, 0, 0x0000},       {0, 137, 10, 0x0441},
    {43, 158, 56, 0x2D07},   {36, 25, 184, 0x28D7},   {82, 61, 206, 0x51FA},
    {168, 24, 18, 0xA8C2},   {23, 179, 195, 0x1DB8},  {217, 31, 26, 0xD903},
    {255, 68, 60, 0xFA28},   {168, 141, 26, 0xAC63},  {184, 154, 69, 0xBCE9},
    {0, 104, 5, 0x0341},     {163, 38, 132, 0xA151},  {163, 168, 152, 0xA553},
    {217, 212, 206, 0xDEBA},
    // clang-format on
};

inline uint32_t rgb32(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

// A clean VDP with the display on, in graphic 1, and frame settings of a default even row.
inline void reset_video(uint8_t r1 = 0x40) {
    reset_vdp_state();
    vdp.vdp_register[1] = r1;
    frame_state.line_multiplier = 128 * 0x01010101u;
    pixel_depth = 32;
}

// The host pixels of one row: 0x00RRGGBB at 32 bits, the 5-6-5 value at 16 bits.
inline std::vector<uint32_t> read_row(const uint8_t* row, int depth) {
    std::vector<uint32_t> pixels(surface_width);
    for (int x = 0; x < surface_width; ++x) {
        if (depth == 32) {
            std::memcpy(&pixels[x], row + 4 * x, 4);
        } else {
            uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            pixels[x] = p;
        }
    }
    return pixels;
}

// Runs `draw` (render_line or render_line_again) into a fresh row of the given depth.
inline std::vector<uint32_t> draw_row(void (*draw)(), int depth) {
    alignas(8) static uint8_t row[surface_width * 4];
    std::memset(row, 0xEE, sizeof row);
    pixel_depth = depth;
    frame_state.line_pointer = row;
    draw();
    return read_row(row, depth);
}

// Builds `line` with `render_line` and gives back its host pixels.
inline std::vector<uint32_t> render_row(int line, int depth = 32) {
    frame_state.current_line = line;
    return draw_row(render_line, depth);
}

// The row as MSX pixels (0-295: 20 border, 256 picture, 20 border), each a colour index
// written as a hex digit, or '?' where the two host pixels differ or match no colour. Index 1
// stands for black wherever it shows.
inline std::string msx_pixels(const std::vector<uint32_t>& row, int depth = 32) {
    std::string out;
    for (int p = 0; p < 296; ++p) {
        const uint32_t a = row[2 * p];
        char c = '?';
        if (a == row[2 * p + 1]) {
            for (int i = 15; i >= 1; --i) {
                const colour& k = msx_colour[i];
                if (a == (depth == 32 ? rgb32(k.r, k.g, k.b) : k.rgb565)) c = "0123456789ABCDEF"[i];
            }
        }
        out += c;
    }
    return out;
}

// The 256 picture pixels of `line` at 32 bits as hex digits.
inline std::string picture(int line) { return msx_pixels(render_row(line)).substr(20, 256); }

}  // namespace kelvo::test

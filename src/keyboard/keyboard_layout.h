// The picture of the MSX keyboard used by the keyboard configuration dialog, as data: where each
// key is, what is printed on it, and which matrix position it presses. The drawn picture and
// the hit map are both made from this one table, so they can never disagree.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo {

constexpr int keyboard_picture_width = 617;
constexpr int keyboard_picture_height = 241;
// Hit-map value of a pixel that shows no key.
constexpr uint8_t no_key = 255;

// One key cap: up to two rectangles (the RETURN key is L-shaped), its legends, and its code,
// (matrix row << 4) | bit.
struct layout_key {
    struct rect {
        int16_t x, y, w, h;
    };
    std::array<rect, 2> rects;  // a second rect with w == 0 is absent
    const char* legend;         // top legend; "\n" separates a second line
    uint8_t code;
    bool dark;  // drawn in the darker colour of the special keys
};

// Every key of the picture.
std::span<const layout_key> keyboard_layout();

// 617 x 241 bytes, row by row: the code of the key drawn at each pixel, or `no_key`.
std::vector<uint8_t> build_keyboard_hit_map();

}  // namespace kelvo

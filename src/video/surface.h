// The host surface the picture is drawn into, as the renderers and the host both see it.
#pragma once

#include <cstdint>

namespace kelvo {

constexpr int surface_width = 592;
constexpr int surface_height = 480;

// A locked surface: `pixels` points at row 0, rows are `pitch` bytes apart, `depth` is 16 or 32.
struct surface_lock {
    uint8_t* pixels;
    int pitch;
    int depth;
};

// 8-bit channels of a host colour.
struct rgb_colour {
    uint8_t r, g, b;
};

}  // namespace kelvo

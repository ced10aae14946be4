// The television border overlay and the presentation of the finished frame.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "machine/host.h"
#include "machine/machine.h"
#include "video/video.h"

namespace kelvo {

namespace {

struct channels {
    int r, g, b;
};

channels row_channels32(uint32_t word) {
    return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
            static_cast<int>(word & 0xFF)};
}

// A 16-bit row's first word holds two equal pixels; the second one is taken.
channels row_channels16(uint32_t word) {
    const uint32_t pixel = word >> 16;
    return {static_cast<int>((pixel >> 8) & 0xF8), static_cast<int>((pixel >> 3) & 0xFC),
            static_cast<int>((pixel << 3) & 0xF8)};
}

uint32_t pack32(channels c) {
    return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) |
           static_cast<uint32_t>(c.b);
}

uint16_t pack16(channels c) {
    return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// The rim's coverages above 128 overshoot past the face colour; clamping keeps a channel from
// spilling into its neighbour when the face or the row is very light or very dark.
int blend_channel(int coverage, int row, int face) {
    return std::clamp(((128 - coverage) * row + coverage * face) >> 7, 0, 255);
}

template <channels (*row_channels)(uint32_t), auto pack>
auto blend(uint8_t coverage, uint32_t row_word, rgb_colour face) {
    const channels row = row_channels(row_word);
    return pack({blend_channel(coverage, row.r, face.r), blend_channel(coverage, row.g, face.g),
                 blend_channel(coverage, row.b, face.b)});
}

// The covered runs of the mask cut at row ends, so that each piece has one row colour and so one
// pixel value; the untouched runs cost nothing per frame.
struct border_segment {
    uint16_t row;
    uint16_t x;
    uint16_t count;
    uint8_t coverage;
};

std::vector<border_segment> build_segments() {
    std::vector<border_segment> segments;
    int x = 0;
    int y = 0;
    for (const border_run run : border_mask()) {
        int left = run.count;
        while (left > 0) {
            const int count = std::min(left, surface_width - x);
            if (run.coverage != 0) {
                border_segment* last = segments.empty() ? nullptr : &segments.back();
                if (last && last->row == y && last->coverage == run.coverage &&
                    last->x + last->count == x) {
                    last->count = static_cast<uint16_t>(last->count + count);
                } else {
                    segments.push_back({static_cast<uint16_t>(y), static_cast<uint16_t>(x),
                                        static_cast<uint16_t>(count), run.coverage});
                }
            }
            left -= count;
            x += count;
            if (x == surface_width) {
                x = 0;
                ++y;
            }
        }
    }
    return segments;
}

const std::vector<border_segment>& border_segments() {
    static const std::vector<border_segment> segments = build_segments();
    return segments;
}

// Building the mask takes milliseconds; done at program start, the first frame does not pay.
[[maybe_unused]] const bool built_at_start = !border_segments().empty();

// The blends of one row colour, made on first use. Even and odd rows each show one colour across
// the whole border (the backdrop at two brightnesses), so one cache per row parity keeps
// nearly every blend of a frame a lookup.
template <typename Pixel>
struct blend_cache {
    uint32_t row_word = 0;
    bool made[256] = {};
    Pixel pixel[256];
};

// Every covered pixel lies in the border, where a row shows one colour: its first word. So the
// surface is only written, never read.
template <typename Pixel, Pixel (*pixel_of)(uint8_t, uint32_t, rgb_colour)>
void overlay(Pixel* surface, int pitch, const uint32_t* row_colours) {
    const rgb_colour face = host().face_colour();
    blend_cache<Pixel> caches[2];
    for (const border_segment& s : border_segments()) {
        blend_cache<Pixel>& cache = caches[s.row & 1];
        const uint32_t word = row_colours[s.row];
        if (word != cache.row_word) {
            cache.row_word = word;
            std::fill_n(cache.made, 256, false);
        }
        if (!cache.made[s.coverage]) {
            cache.pixel[s.coverage] = pixel_of(s.coverage, word, face);
            cache.made[s.coverage] = true;
        }
        std::fill_n(surface + static_cast<ptrdiff_t>(s.row) * pitch + s.x, s.count,
                    cache.pixel[s.coverage]);
    }
}

}  // namespace

uint32_t border_pixel32(uint8_t coverage, uint32_t row_word, rgb_colour face) {
    return blend<row_channels32, pack32>(coverage, row_word, face);
}

uint16_t border_pixel16(uint8_t coverage, uint32_t row_word, rgb_colour face) {
    return blend<row_channels16, pack16>(coverage, row_word, face);
}

void apply_tv_border(uint32_t* surface, int pitch, const uint32_t* row_colours) {
    overlay<uint32_t, border_pixel32>(surface, pitch, row_colours);
}

void apply_tv_border(uint16_t* surface, int pitch, const uint32_t* row_colours) {
    overlay<uint16_t, border_pixel16>(surface, pitch, row_colours);
}

void apply_tv_border(uint8_t* surface, int pitch, const uint32_t* row_colours) {
    if (pixel_depth == 16) {
        apply_tv_border(reinterpret_cast<uint16_t*>(surface), pitch, row_colours);
    } else {
        apply_tv_border(reinterpret_cast<uint32_t*>(surface), pitch, row_colours);
    }
}

void present_frame() { host().present(); }

}  // namespace kelvo

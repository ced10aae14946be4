// The television border overlay over a finished frame.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "video/changed_rows.h"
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

// The covered pixels of the mask as runs within one row, with the coverage of each pixel; the
// untouched runs cost nothing per frame.
struct border_span {
    uint16_t x;
    uint16_t count;
    uint32_t first;  // index of the span's first pixel in `coverage`
};

struct border_layout {
    std::vector<border_span> spans;
    std::vector<uint32_t> row_start;  // spans of row y: [row_start[y], row_start[y + 1])
    std::vector<uint8_t> coverage;    // every covered pixel, row by row, left to right
};

border_layout build_layout() {
    border_layout layout;
    layout.row_start.push_back(0);
    int x = 0;
    int y = 0;
    for (const border_run run : border_mask()) {
        for (int n = 0; n < run.count; ++n) {
            if (run.coverage != 0) {
                border_span* last =
                    layout.spans.size() > layout.row_start.back() ? &layout.spans.back() : nullptr;
                if (last && last->x + last->count == x) {
                    ++last->count;
                } else {
                    layout.spans.push_back({static_cast<uint16_t>(x), 1,
                                            static_cast<uint32_t>(layout.coverage.size())});
                }
                layout.coverage.push_back(run.coverage);
            }
            if (++x == surface_width) {
                x = 0;
                ++y;
                layout.row_start.push_back(static_cast<uint32_t>(layout.spans.size()));
            }
        }
    }
    return layout;
}

const border_layout& layout() {
    static const border_layout built = build_layout();
    return built;
}

// Building the mask takes milliseconds; done at program start, the first frame does not pay.
[[maybe_unused]] const bool built_at_start = !layout().spans.empty();

// The overlay's pixels of each row, kept from frame to frame: a row's pixels depend only on its
// colour and the face colour, and in the border a row's colour rarely changes, so nearly every
// frame copies ready pixels instead of blending them again.
template <typename Pixel>
struct row_pixels {
    std::vector<Pixel> pixel;
    uint32_t row_word[surface_height] = {};
    bool made[surface_height] = {};
    rgb_colour face{};
};

bool same_colour(rgb_colour a, rgb_colour b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Every covered pixel lies in the border, where a row shows one colour: its first word. So the
// surface is only written, never read.
template <typename Pixel, Pixel (*pixel_of)(uint8_t, uint32_t, rgb_colour)>
void overlay(Pixel* surface, int pitch, const uint32_t* row_colours, rgb_colour face) {
    const border_layout& mask = layout();
    static row_pixels<Pixel> kept;
    rows::note_overlay(surface);
    if (kept.pixel.size() != mask.coverage.size() || !same_colour(face, kept.face)) {
        kept.pixel.resize(mask.coverage.size());
        std::fill_n(kept.made, surface_height, false);
        kept.face = face;
    }
    for (int y = 0; y < surface_height; ++y) {
        const border_span* const begin = mask.spans.data() + mask.row_start[y];
        const border_span* const end = mask.spans.data() + mask.row_start[y + 1];
        const uint32_t word = row_colours[y];
        if (!kept.made[y] || kept.row_word[y] != word) {
            for (const border_span* s = begin; s != end; ++s)
                for (uint32_t i = s->first; i < s->first + s->count; ++i)
                    kept.pixel[i] = pixel_of(mask.coverage[i], word, face);
            kept.row_word[y] = word;
            kept.made[y] = true;
            rows::note_overlay_row(surface, y);
        } else if (rows::holds_overlay(surface, y)) {
            continue;  // the same pixels are still there
        }
        Pixel* const row = surface + static_cast<ptrdiff_t>(y) * pitch;
        for (const border_span* s = begin; s != end; ++s)
            std::memcpy(row + s->x, kept.pixel.data() + s->first, s->count * sizeof(Pixel));
    }
}

}  // namespace

uint32_t border_pixel32(uint8_t coverage, uint32_t row_word, rgb_colour face) {
    return blend<row_channels32, pack32>(coverage, row_word, face);
}

uint16_t border_pixel16(uint8_t coverage, uint32_t row_word, rgb_colour face) {
    return blend<row_channels16, pack16>(coverage, row_word, face);
}

void apply_tv_border(uint32_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face) {
    overlay<uint32_t, border_pixel32>(surface, pitch, row_colours, face);
}

void apply_tv_border(uint16_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face) {
    overlay<uint16_t, border_pixel16>(surface, pitch, row_colours, face);
}

void apply_tv_border(uint8_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face) {
    if (pixel_depth == 16) {
        apply_tv_border(reinterpret_cast<uint16_t*>(surface), pitch, row_colours, face);
    } else {
        apply_tv_border(reinterpret_cast<uint32_t*>(surface), pitch, row_colours, face);
    }
}

namespace {

// Every covered pixel lies where its row shows one colour, so the row's colour is what the
// pixel held before the border was laid over it.
template <typename Pixel>
void uncover(Pixel* surface, int pitch, const uint32_t* row_colours) {
    const border_layout& mask = layout();
    for (int y = 0; y < surface_height; ++y) {
        const Pixel colour = static_cast<Pixel>(row_colours[y]);
        Pixel* const row = surface + static_cast<ptrdiff_t>(y) * pitch;
        for (uint32_t s = mask.row_start[y]; s < mask.row_start[y + 1]; ++s)
            std::fill_n(row + mask.spans[s].x, mask.spans[s].count, colour);
    }
}

}  // namespace

void clear_tv_border(uint8_t* surface, int pitch, const uint32_t* row_colours) {
    if (!rows::overlay_ran_before(surface)) return;
    if (pixel_depth == 16) {
        uncover(reinterpret_cast<uint16_t*>(surface), pitch, row_colours);
    } else {
        uncover(reinterpret_cast<uint32_t*>(surface), pitch, row_colours);
    }
}

}  // namespace kelvo

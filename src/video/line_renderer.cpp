// The line renderer: one MSX line from VRAM into `line_buffer`, then out to a host row.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "video/changed_rows.h"
#include "video/render_tables.h"
#include "video/video.h"

namespace kelvo {

namespace {

struct rgb {
    uint8_t r, g, b;
};

// The TMS9918 colours as 8-bit channels; index 0 (transparent) stands in for the backdrop.
constexpr rgb msx_colours[16] = {
    // clang-format off
    {0, 0, 0},       {0, 0, 0},       {0, 137, 10},    {43, 158, 56},
    {36, 25, 184},   {82, 61, 206},   {168, 24, 18},   {23, 179, 195},
    {217, 31, 26},   {255, 68, 60},   {168, 141, 26},  {184, 154, 69},
    {0, 104, 5},     {163, 38, 132},  {163, 168, 152}, {217, 212, 206},
    // clang-format on
};

constexpr uint64_t pixel_pair32(rgb c) {
    const uint64_t pixel = (uint64_t{c.r} << 16) | (uint64_t{c.g} << 8) | c.b;
    return pixel | (pixel << 32);
}

// 5-6-5 with each channel rounded to the nearest step, not truncated.
constexpr uint32_t pixel_pair16(rgb c) {
    const uint32_t r = std::min(31, (c.r + 4) >> 3);
    const uint32_t g = std::min(63, (c.g + 2) >> 2);
    const uint32_t b = std::min(31, (c.b + 4) >> 3);
    const uint32_t pixel = (r << 11) | (g << 5) | b;
    return pixel | (pixel << 16);
}

template <typename Pixel>
constexpr std::array<Pixel, 16> palette_of(Pixel (*pair)(rgb)) {
    std::array<Pixel, 16> palette{};
    for (int i = 0; i < 16; ++i) palette[i] = pair(msx_colours[i]);
    return palette;
}

constexpr int shown_start = 20;  // first byte of the left border
constexpr int shown_bytes = 296;

// The portable output loops: one 8-byte store per MSX pixel, both host pixels at once.
void write_row32_scalar(uint8_t* out, uint32_t m) {
    uint64_t colours[16];
    for (int i = 0; i < 16; ++i) {
        const uint64_t p = palette32[i];
        const uint64_t r = std::min<uint64_t>(255, (((p >> 16) & 0xFF) * m) >> 7);
        const uint64_t g = std::min<uint64_t>(255, (((p >> 8) & 0xFF) * m) >> 7);
        const uint64_t b = std::min<uint64_t>(255, ((p & 0xFF) * m) >> 7);
        const uint64_t pixel = (r << 16) | (g << 8) | b;
        colours[i] = pixel | (pixel << 32);
    }
    for (int i = shown_start; i < shown_start + shown_bytes; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, line_buffer + i, 8);
        eight &= render::nibble_mask;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k, out += 8) {
            std::memcpy(out, &colours[(eight >> (8 * k)) & 0x0F], 8);
        }
    }
}

void write_row16_scalar(uint8_t* out) {
    for (int i = shown_start; i < shown_start + shown_bytes; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, line_buffer + i, 8);
        eight &= render::nibble_mask;
#pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2, out += 8) {
            const uint64_t two = palette16[(eight >> (8 * k)) & 0x0F] |
                                 (uint64_t{palette16[(eight >> (8 * k + 8)) & 0x0F]} << 32);
            std::memcpy(out, &two, 8);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define KELVO_OUTPUT_SSSE3 1

// A byte shuffle looks up 16 colour indices at once in a 16-entry table of one channel. The
// channel tables hold the palette's bytes; entry 0 (the backdrop) comes from the live palette.
struct channel_tables {
    alignas(16) uint8_t byte[4][16];
};

template <typename Pixel, size_t N>
constexpr channel_tables split_channels(const std::array<Pixel, N>& palette) {
    channel_tables t{};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) t.byte[k][i] = static_cast<uint8_t>(palette[i] >> (8 * k));
    return t;
}

constexpr channel_tables channels32 = split_channels(palette_of(pixel_pair32));
constexpr channel_tables channels16 = split_channels(palette_of(pixel_pair16));

#define KELVO_SSSE3 __attribute__((target("ssse3")))

// Table k of `tables` with entry 0 replaced by the matching byte of the live backdrop entry.
KELVO_SSSE3 __m128i channel_table(const channel_tables& tables, int k, uint64_t backdrop) {
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.byte[k]));
    const int entries_0_1 = (_mm_extract_epi16(t, 0) & 0xFF00) | ((backdrop >> (8 * k)) & 0xFF);
    return _mm_insert_epi16(t, entries_0_1, 0);
}

// Channel k of the palette scaled by m: min(255, (channel x m) >> 7); the unsigned pack saturates.
KELVO_SSSE3 __m128i scaled_channel(int k, uint32_t m) {
    const __m128i c = channel_table(channels32, k, palette32[0]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(m));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), factor), 7);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), factor), 7);
    return _mm_packus_epi16(lo, hi);
}

// The colour indices of 16 (or, at the row's end, 8) buffer bytes; the sprite mark is dropped.
KELVO_SSSE3 __m128i indices16(const uint8_t* in) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                         _mm_set1_epi8(0x0F));
}
KELVO_SSSE3 __m128i indices8(const uint8_t* in) {
    return _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                         _mm_set1_epi8(0x0F));
}

// 16 MSX pixels make 32 host pixels; the row ends with a group of 8 (296 = 18 x 16 + 8).
static_assert(shown_bytes % 16 == 8);

KELVO_SSSE3 void write_row32_ssse3(uint8_t* out, uint32_t m) {
    const __m128i blue = scaled_channel(0, m);
    const __m128i green = scaled_channel(1, m);
    const __m128i red = scaled_channel(2, m);
    const __m128i zero = _mm_setzero_si128();
    // Four 0x00RRGGBB pixels, each written twice.
    auto store_doubled = [&out](__m128i four) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(four, four));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi32(four, four));
        out += 32;
    };
    const uint8_t* in = line_buffer + shown_start;
    for (const uint8_t* const end = in + shown_bytes - 8; in != end; in += 16) {
        const __m128i index = indices16(in);
        const __m128i b = _mm_shuffle_epi8(blue, index);
        const __m128i g = _mm_shuffle_epi8(green, index);
        const __m128i r = _mm_shuffle_epi8(red, index);
        const __m128i bg_lo = _mm_unpacklo_epi8(b, g);
        const __m128i bg_hi = _mm_unpackhi_epi8(b, g);
        const __m128i r_lo = _mm_unpacklo_epi8(r, zero);
        const __m128i r_hi = _mm_unpackhi_epi8(r, zero);
        store_doubled(_mm_unpacklo_epi16(bg_lo, r_lo));
        store_doubled(_mm_unpackhi_epi16(bg_lo, r_lo));
        store_doubled(_mm_unpacklo_epi16(bg_hi, r_hi));
        store_doubled(_mm_unpackhi_epi16(bg_hi, r_hi));
    }
    const __m128i index = indices8(in);
    const __m128i bg =
        _mm_unpacklo_epi8(_mm_shuffle_epi8(blue, index), _mm_shuffle_epi8(green, index));
    const __m128i r = _mm_unpacklo_epi8(_mm_shuffle_epi8(red, index), zero);
    store_doubled(_mm_unpacklo_epi16(bg, r));
    store_doubled(_mm_unpackhi_epi16(bg, r));
}

KELVO_SSSE3 void write_row16_ssse3(uint8_t* out) {
    const __m128i low = channel_table(channels16, 0, palette16[0]);
    const __m128i high = channel_table(channels16, 1, palette16[0]);
    // Eight 5-6-5 pixels, each written twice.
    auto store_doubled = [&out](__m128i eight) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(eight, eight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(eight, eight));
        out += 32;
    };
    const uint8_t* in = line_buffer + shown_start;
    for (const uint8_t* const end = in + shown_bytes - 8; in != end; in += 16) {
        const __m128i index = indices16(in);
        const __m128i l = _mm_shuffle_epi8(low, index);
        const __m128i h = _mm_shuffle_epi8(high, index);
        store_doubled(_mm_unpacklo_epi8(l, h));
        store_doubled(_mm_unpackhi_epi8(l, h));
    }
    const __m128i index = indices8(in);
    store_doubled(_mm_unpacklo_epi8(_mm_shuffle_epi8(low, index), _mm_shuffle_epi8(high, index)));
}

// Chosen once: every x86-64 processor of the last fifteen years has the byte shuffle.
const bool has_ssse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

void write_row32(uint8_t* out, uint32_t m) {
#ifdef KELVO_OUTPUT_SSSE3
    if (has_ssse3) return write_row32_ssse3(out, m);
#endif
    write_row32_scalar(out, m);
}

// 16-bit colour has no room for scaling: a row is either the palette colours or black.
void write_row16(uint8_t* out, uint32_t m) {
    if (m < 64) {
        std::memset(out, 0, shown_bytes * 4);
        return;
    }
#ifdef KELVO_OUTPUT_SSSE3
    if (has_ssse3) return write_row16_ssse3(out);
#endif
    write_row16_scalar(out);
}

uint32_t row_word = 0;
// The palette index transparent pixels of the last line built show.
uint8_t line_backdrop = 1;

uint32_t first_word_at(const uint8_t* row) {
    uint32_t word;
    std::memcpy(&word, row, sizeof word);
    return word;
}

void output_line() {
    // Clears sprite pixels that fell outside the picture, and shows the backdrop in the borders.
    std::memset(line_buffer + 16, 0, line_picture_start - 16);
    std::memset(line_buffer + line_picture_start + 256, 0, 24);
    const uint32_t m = frame_state.line_multiplier & 0xFF;
    const bool depth16 = pixel_depth == 16;
    bool unchanged = false;
    uint32_t* const kept_word = rows::note_output(frame_state.line_pointer, m,
                                                  depth16 ? palette16[0] : palette32[0], unchanged);
    if (unchanged) {
        row_word = *kept_word;
        return;
    }
    if (depth16) {
        write_row16(frame_state.line_pointer, m);
    } else {
        write_row32(frame_state.line_pointer, m);
    }
    row_word = first_word_at(frame_state.line_pointer);
    if (kept_word) *kept_word = row_word;
}

void draw_graphic1(int line) {
    const uint8_t* names = vdp.vram + name_table_address(vdp) + (line >> 3) * 32;
    const uint8_t* patterns = vdp.vram + pattern_table_address(vdp) + (line & 7);
    const uint8_t* colours = vdp.vram + colour_table_address(vdp);
    uint8_t* out = line_buffer + line_picture_start;
    for (int col = 0; col < 32; ++col, out += 8) {
        const uint8_t name = names[col];
        const uint8_t colour = colours[name >> 3];
        const uint64_t eight = render::pattern_pixels(
            patterns[name * 8], render::fore_table[colour], render::back_table[colour]);
        std::memcpy(out, &eight, 8);
    }
}

void draw_graphic2(int line) {
    // Each third of the screen has its own patterns and colours, unless the table masks in the
    // low bits of R3 (colour address bits 6-12) and R4 (pattern address bits 11-12) fold the
    // thirds onto one another.
    const int third = (line & 0xC0) * 32 + (line & 7);
    const int pattern_mask = graphic2_pattern_mask(vdp);
    const int colour_mask = graphic2_colour_mask(vdp);
    const uint8_t* names = vdp.vram + name_table_address(vdp) + (line >> 3) * 32;
    const uint8_t* patterns = vdp.vram + graphic2_pattern_address(vdp);
    const uint8_t* colours = vdp.vram + graphic2_colour_address(vdp);
    uint8_t* out = line_buffer + line_picture_start;
    for (int col = 0; col < 32; ++col, out += 8) {
        const int at = third + names[col] * 8;
        const uint8_t colour = colours[at & colour_mask];
        const uint64_t eight = render::pattern_pixels(
            patterns[at & pattern_mask], render::fore_table[colour], render::back_table[colour]);
        std::memcpy(out, &eight, 8);
    }
}

void draw_multicolour(int line) {
    // Blocks of 4 x 4 pixels: each character row of four takes its two pattern bytes from the
    // name's pattern by (row AND 3), the upper and lower half of the cell one byte each. The high
    // nibble colours the left block, the low nibble the right one.
    const int row = line >> 3;
    const uint8_t* names = vdp.vram + name_table_address(vdp) + row * 32;
    const uint8_t* patterns =
        vdp.vram + pattern_table_address(vdp) + (row & 3) * 2 + ((line & 7) >> 2);
    uint8_t* out = line_buffer + line_picture_start;
    for (int col = 0; col < 32; ++col, out += 8) {
        const uint8_t colour = patterns[names[col] * 8];
        const uint64_t eight =
            render::pattern_pixels(0xF0, render::fore_table[colour], render::back_table[colour]);
        std::memcpy(out, &eight, 8);
    }
}

void draw_text(int line) {
    const uint8_t* names = vdp.vram + name_table_address(vdp) + (line >> 3) * 40;
    const uint8_t* patterns = vdp.vram + pattern_table_address(vdp) + (line & 7);
    const uint64_t fore = render::fore_table[vdp.vdp_register[7]];
    const uint64_t back = render::back_table[vdp.vdp_register[7]];
    // Columns are six pixels wide: each store writes eight, and the next column (or the right
    // margin) overwrites the two pattern bits the chip does not show.
    uint8_t* out = line_buffer + line_picture_start + 8;
    for (int col = 0; col < 40; ++col, out += 6) {
        const uint64_t eight = render::pattern_pixels(patterns[names[col] * 8], fore, back);
        std::memcpy(out, &eight, 8);
    }
    std::memset(line_buffer + line_picture_start, 0, 8);
    std::memset(line_buffer + line_picture_start + 248, 0, 8);
}

}  // namespace

alignas(8) uint8_t line_buffer[line_buffer_size];

std::array<uint64_t, 16> palette32 = palette_of(pixel_pair32);
std::array<uint32_t, 16> palette16 = palette_of(pixel_pair16);

void render_line() {
    // Colour 0 shows the backdrop; a backdrop of 0 shows black.
    const int backdrop = (vdp.vdp_register[7] & 0x0F) ? (vdp.vdp_register[7] & 0x0F) : 1;
    line_backdrop = static_cast<uint8_t>(backdrop);
    palette32[0] = palette32[backdrop];
    palette16[0] = palette16[backdrop];

    const int line = frame_state.current_line;
    if (static_cast<unsigned>(line) >= 192 || !(vdp.vdp_register[1] & vdp_r1_display)) {
        std::memset(line_buffer, 0, sizeof line_buffer);
    } else {
        const screen_mode mode = screen_mode_of(vdp);
        switch (mode) {
            case screen_mode::graphic2: draw_graphic2(line); break;
            case screen_mode::text: draw_text(line); break;
            case screen_mode::multicolour: draw_multicolour(line); break;
            case screen_mode::graphic1: draw_graphic1(line); break;
        }
        if (mode_has_sprites(mode)) render_sprites();
    }
    output_line();
}

void render_line_again() { output_line(); }

uint32_t last_row_word() { return row_word; }

void copy_shown_line(uint8_t* out) {
    const uint8_t* in = line_buffer + shown_start;
    for (int i = 0; i < shown_bytes; ++i) {
        const uint8_t index = in[i] & 0x0F;
        out[i] = index ? index : line_backdrop;
    }
}

rgb_colour msx_colour(int index) {
    const rgb c = msx_colours[index & 0x0F];
    return {c.r, c.g, c.b};
}

}  // namespace kelvo

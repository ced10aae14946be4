// The TMS9918-class video display processor and the picture built from it.
//
// Models the VDP as the processor sees it through ports 0x98/0x99 (16 KB of VRAM, eight
// write-only registers, the read-ahead buffer, the status byte with its frame, collision and
// fifth-sprite flags), draws one MSX line at a time into a 592-pixel host row (graphic modes 1
// and 2 with the graphic 2 table masks, multicolour, text mode 1; sprites, magnified or not, in
// all but text mode), and blends the television-shaped border over the finished frame.
// Not emulated: access timing, the 4/16 KB selection, the undocumented mixed modes (R0 bit 1
// wins over the others, then text, then multicolour).
//
// Use: the port table calls the four port operations; the frame driver sets the line, row and
// multiplier of `frame_state` and calls `render_line` on even half-lines and
// `render_line_again` on odd ones, then `apply_tv_border` once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "video/surface.h"

namespace kelvo {

// ---- Ports and registers ------------------------------------------------------------------

// The VDP's registers, port state and video memory; a value-initialised record is the
// power-on state.
struct VdpState {
    // R0-R7 as written, all eight bits kept.
    uint8_t vdp_register[8]{};
    // Bit 7 frame flag, bit 6 fifth sprite, bit 5 sprite collision; bits 0-4 the number of the
    // fifth sprite while bit 6 is set, else of the last sprite the sprite pass looked at.
    uint8_t vdp_status = 0;
    // Address of the next data-port access, always 0x0000-0x3FFF.
    uint16_t vram_address = 0;
    // The byte the next data-port read returns: fetched ahead by a read set-up and by every read,
    // and replaced by every data write.
    uint8_t vdp_read_ahead = 0;
    // First byte of a two-byte control sequence, valid while `vdp_latch_full` is set.
    uint8_t vdp_latch = 0;
    // Set by a first control byte, cleared by the second and by a status read.
    bool vdp_latch_full = false;
    // The 16 KB of video memory.
    alignas(64) uint8_t vram[16384]{};

    bool operator==(const VdpState&) const = default;
};

extern VdpState vdp;

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
// Video memory has a chunk of its own.
template <class F>
void vdp_fields(F& f, VdpState& s) {
    f(s.vdp_register), f(s.vdp_status), f(s.vram_address), f(s.vdp_read_ahead), f(s.vdp_latch);
    f(s.vdp_latch_full);
}
static_assert(sizeof(VdpState) == 64 + 16384, "VdpState changed: update vdp_fields");
// The VDP's 16 KB of video memory.

// ---- Register, status and control bits, and the VRAM tables the registers place -----------

// The status byte.
constexpr uint8_t vdp_status_frame = 0x80;          // the picture ended; the interrupt request
constexpr uint8_t vdp_status_fifth_sprite = 0x40;   // a fifth sprite met a line
constexpr uint8_t vdp_status_collision = 0x20;      // two sprites have a pixel in common
constexpr uint8_t vdp_status_sprite_number = 0x1F;  // which sprite the flags above speak of

// R0 and R1.
constexpr uint8_t vdp_r0_m3 = 0x02;             // graphic 2
constexpr uint8_t vdp_r1_16k = 0x80;            // 4/16 KB memory (not emulated: always 16 KB)
constexpr uint8_t vdp_r1_display = 0x40;        // clear: the whole picture shows the backdrop
constexpr uint8_t vdp_r1_interrupt = 0x20;      // the frame flag drives the interrupt line
constexpr uint8_t vdp_r1_m1 = 0x10;             // text
constexpr uint8_t vdp_r1_m2 = 0x08;             // multicolour
constexpr uint8_t vdp_r1_large_sprites = 0x02;  // 16 x 16 sprites, else 8 x 8
constexpr uint8_t vdp_r1_magnified = 0x01;      // every sprite pixel doubled across and down

// The second byte of a control-port sequence.
constexpr uint8_t vdp_control_register_write = 0x80;   // set: the first byte goes to a register
constexpr uint8_t vdp_control_register_number = 0x07;  // which one (bits 3-6 not decoded)
constexpr uint8_t vdp_control_write_setup = 0x40;      // clear: a read set-up, which reads ahead
constexpr uint8_t vdp_control_address_high = 0x3F;     // address bits 8-13
constexpr uint16_t vram_address_mask = 0x3FFF;

// The fourth byte of a sprite's attribute entry.
constexpr uint8_t sprite_early_clock = 0x80;  // the sprite stands 32 pixels further left
constexpr uint8_t sprite_colour_bits = 0x0F;

// The picture's kind by M1-M3. The undocumented mixed modes are not emulated: M3 wins over the
// others, then M1, then M2.
enum class screen_mode : uint8_t { graphic1, graphic2, multicolour, text };
constexpr screen_mode screen_mode_of(const VdpState& s) {
    if (s.vdp_register[0] & vdp_r0_m3) return screen_mode::graphic2;
    if (s.vdp_register[1] & vdp_r1_m1) return screen_mode::text;
    if (s.vdp_register[1] & vdp_r1_m2) return screen_mode::multicolour;
    return screen_mode::graphic1;
}
// Only text mode has no sprites.
constexpr bool mode_has_sprites(screen_mode mode) { return mode != screen_mode::text; }

// Each table starts at a register's value shifted left into VRAM address bits; the bits above
// the 16 KB are ignored.
constexpr int name_table_shift = 10;       // R2 bits 0-3: 1 KB steps
constexpr int colour_table_shift = 6;      // R3: 64-byte steps
constexpr int pattern_table_shift = 11;    // R4 bits 0-2: 2 KB steps
constexpr int sprite_attribute_shift = 7;  // R5 bits 0-6: 128-byte steps
constexpr int sprite_pattern_shift = 11;   // R6 bits 0-2: 2 KB steps

constexpr uint16_t name_table_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[2] & 0x0F) << name_table_shift);
}
// Graphic 1's colour table; graphic 2 places its own below.
constexpr uint16_t colour_table_address(const VdpState& s) {
    return static_cast<uint16_t>(s.vdp_register[3] << colour_table_shift);
}
// The pattern table of graphic 1, multicolour and text; graphic 2 places its own below.
constexpr uint16_t pattern_table_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[4] & 0x07) << pattern_table_shift);
}
constexpr uint16_t sprite_attribute_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[5] & 0x7F) << sprite_attribute_shift);
}
constexpr uint16_t sprite_pattern_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[6] & 0x07) << sprite_pattern_shift);
}

// Graphic 2: R3 bit 7 and R4 bit 2 put the colour and pattern tables at 0 or 0x2000. The low
// bits of R3 (address bits 6-12) and R4 (bits 11-12) mask an offset into the table: cleared
// bits fold the screen's thirds onto one another.
constexpr uint16_t graphic2_colour_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[3] & 0x80) << colour_table_shift);
}
constexpr uint16_t graphic2_colour_mask(const VdpState& s) {
    return static_cast<uint16_t>(((s.vdp_register[3] & 0x7F) << colour_table_shift) | 0x003F);
}
constexpr uint16_t graphic2_pattern_address(const VdpState& s) {
    return static_cast<uint16_t>((s.vdp_register[4] & 0x04) << pattern_table_shift);
}
constexpr uint16_t graphic2_pattern_mask(const VdpState& s) {
    return static_cast<uint16_t>(((s.vdp_register[4] & 0x03) << pattern_table_shift) | 0x07FF);
}

// OUT 0x98: stores the byte at `vram_address` and in the read-ahead buffer, then advances the
// address (wrapping at 16 KB).
void vdp_data_write(uint8_t value);
// IN 0x98: the read-ahead buffer, which is then refilled from `vram_address`; advances the address.
uint8_t vdp_data_read();
// OUT 0x99: first byte latched; second byte with bit 7 set writes a register, else sets the address
// (with bit 6 clear, a read set-up, which also fetches the first byte ahead).
void vdp_control_write(uint8_t value);
// IN 0x99: the status byte; clears bits 5-7 and the first-byte latch afterwards.
uint8_t vdp_status_read();

// Registers, status, address, latch and VRAM back to zero (program start).
void reset_vdp_state();
// The reset line: registers, status, address and latch at their power-on values; VRAM keeps
// what it holds.
void reset_vdp_registers();

// ---- Line renderer ------------------------------------------------------------------------

// Size of `line_buffer`, and the byte of its first picture pixel (column 0 of the 256).
constexpr int line_buffer_size = 592;
constexpr int line_picture_start = 40;
// One colour index per MSX pixel of the current line. Bytes 20-315 are shown (20 border, 256
// picture, 20 border); the slack on both sides takes sprite pixels that fall outside the picture.
// Bit 4 marks a sprite pixel during the sprite pass. Kept between calls for `render_line_again`.
extern uint8_t line_buffer[line_buffer_size];

// Each colour twice, so one store writes both host pixels of an MSX pixel: 0x00RRGGBB pairs.
// Entry 0 is rewritten with the backdrop colour by every `render_line`.
extern std::array<uint64_t, 16> palette32;
// The same colours as 5-6-5 pairs, each channel rounded to the nearest step.
extern std::array<uint32_t, 16> palette16;

constexpr int half_lines_per_frame = 480;

// The frame being built, which the frame driver sets before each line; a value-initialised
// record is the program-start state. A save state keeps `current_line` only: the rest belongs
// to the host surface and is written afresh by every frame drawn.
struct FrameState {
    // MSX line of the current half-line (0-191 picture, 192-215 border).
    int32_t current_line = 0;
    // First pixel of the current surface row.
    uint8_t* line_pointer = nullptr;
    // Brightness m (0-254) in each of the four bytes.
    uint32_t line_multiplier = 0;
    // First 32-bit word of each row after drawing, 0 if skipped.
    uint32_t row_colours[half_lines_per_frame]{};

    bool operator==(const FrameState&) const = default;
};
extern FrameState frame_state;

// Where the frame stands: the fields a save state keeps (see `vdp_fields`). The surface row, its
// brightness and the row colours are the host surface's, written afresh by the next frame
// drawn, so they stay out of the state.
template <class F>
void frame_fields(F& f, FrameState& s) {
    f(s.current_line);
}
static_assert(sizeof(FrameState) == 1944, "FrameState changed: update frame_fields");
// The surface's bits per pixel: 16 or 32, chosen once at start-up by the front end.
extern int pixel_depth;

// Builds the line `current_line` from VRAM and the registers and writes its 592 host pixels at
// `line_pointer`, scaled by `line_multiplier`, in `pixel_depth` bits per pixel.
void render_line();
// Writes the last line built again at `line_pointer` with the present `line_multiplier`.
void render_line_again();
// The first 32-bit word of the host row the last `render_line` or `render_line_again` produced
// (the row's colour under the border), whether or not the row had to be written again.
uint32_t last_row_word();

// Adds the sprites of `current_line` (0-191) to `line_buffer` and records collisions and the
// fifth sprite in `vdp_status`; part of `render_line` in every mode but text.
void render_sprites();
// What `render_line` does to `vdp_status` for `current_line`, with nothing drawn: the sprite
// pass's collision, fifth-sprite flag and sprite number, for frames whose picture nobody needs.
void scan_line_status();

// The 296 shown pixels of the last line built (20 border, 256 picture, 20 border) as palette
// indices 1-15, transparent already replaced by that line's backdrop.
void copy_shown_line(uint8_t* out);
// The colour of palette index `index` (0-15) with no brightness or scanlines; 0 is black.
rgb_colour msx_colour(int index);

// ---- Changed rows ---------------------------------------------------------------------------

// Which rows of one surface the renderers and the border overlay changed, so that a front end
// can show only those. A row counts as changed when what is written differs from what was
// written there before (its colour indices, multiplier and backdrop; its border pixels). Rows
// written through any other surface are not followed.
// Follows the surface with its top-left pixel at `base` and `pitch` bytes per row; every row
// counts as changed at first. Call before the first frame drawn into it.
void watch_surface(const uint8_t* base, int pitch);
// Stops following the surface at `base` (one about to be freed); a watch on another surface
// stays as it is.
void unwatch_surface(const uint8_t* base);
// No surface followed, nothing known of any row: the program-start state.
void reset_surface_watch();
// The surface the watch follows now, or null.
const uint8_t* watched_surface();
// Starts a frame into the watched surface: rows drawn from the inputs they were last drawn from
// are not written again, the surface already holds them. The frame must end with
// `apply_tv_border` or `clear_tv_border`, as such a row may still carry the border of the frame
// before. Without this call every row is written.
void begin_watched_frame();
// Adds the rows changed since the last call to `rows` (true for a changed row) and forgets them;
// called on the thread that draws, with the surface still locked. Ends the frame.
void take_changed_rows(bool (&rows)[surface_height]);

// ---- Frame composer -----------------------------------------------------------------------

// One run of the television border: `count` pixels (1-255) of the same coverage. Coverage 0
// leaves the pixel, 128 paints the face colour, others blend: weight coverage/128 for the face
// (1-127 the anti-aliased edge, 129-137 a rim that overshoots past the face colour).
struct border_run {
    uint8_t coverage;
    uint8_t count;
};

// The border of the 592 x 480 frame as runs, row by row from the top-left pixel; the counts add
// up to 592 x 480. Built once, at program start, from the parabolas of the screen face.
std::span<const border_run> border_mask();

// One border pixel: `coverage` (weight coverage/128 for the face, each channel kept to 0-255)
// over a row whose first 32-bit word is `row_word`, in 32-bit 0x00RRGGBB or 16-bit 5-6-5 form.
uint32_t border_pixel32(uint8_t coverage, uint32_t row_word, rgb_colour face);
// The 16-bit form: the row colour is the second pixel of the row's first word.
uint16_t border_pixel16(uint8_t coverage, uint32_t row_word, rgb_colour face);

// Blends the border over a locked frame. `pitch` is in pixels; `row_colours` holds the first
// 32-bit word of each of the 480 rows (the colour under every covered pixel of that row);
// `face` is the window colour the border blends into. Never reads the surface.
void apply_tv_border(uint32_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face);
// The same over a 16-bit 5-6-5 surface.
void apply_tv_border(uint16_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face);
// The form of the present `pixel_depth`, for a surface given as bytes.
void apply_tv_border(uint8_t* surface, int pitch, const uint32_t* row_colours, rgb_colour face);
// Ends a frame drawn without the border: where the border covered the watched surface in the
// frame before, its pixels go back to their row's colour (rows not written again still carry
// it). Nothing for any other surface. Same arguments as `apply_tv_border`, without the face.
void clear_tv_border(uint8_t* surface, int pitch, const uint32_t* row_colours);

}  // namespace kelvo

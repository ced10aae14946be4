// The line renderer: screen modes, table addressing, backdrop and border, and the output stage
// at both pixel depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "video_fixture.h"

namespace kelvo::test {
namespace {

std::string run(char c, int n) { return std::string(n, c); }

// Text mode: names at 0x0400 (R2 = 1), patterns at 0x0800 (R4 = 1). Line 11 is character row 1,
// pixel row 3, so the name of column c is at 0x0400 + 40 + c.
void text_fixture(uint8_t r7) {
    reset_video(0x50);
    vdp.vdp_register[2] = 1;
    vdp.vdp_register[4] = 1;
    vdp.vdp_register[7] = r7;
    vdp.vram[0x0400 + 40 + 0] = 1;
    vdp.vram[0x0400 + 40 + 1] = 2;
    vdp.vram[0x0400 + 40 + 39] = 3;
    vdp.vram[0x0800 + 1 * 8 + 3] = 0xA7;  // bits 7-2: 1 0 1 0 0 1
    vdp.vram[0x0800 + 2 * 8 + 3] = 0x03;  // only the two bits that are never shown
    vdp.vram[0x0800 + 3 * 8 + 3] = 0xFF;  // its bits 1-0 would spill into the right margin
}

// Graphic 1, colour table at 0x2000 (R3 = 0x80): every pattern row is 0xFF except in the
// pattern generator at 0x3800, which holds 0x0F; every colour byte is 0xF0 (white on
// transparent). The sprite attribute table at 0x1B00 is empty.
void graphic1_fixture(uint8_t r1) {
    reset_video(r1);
    vdp.vdp_register[2] = 6;  // names at 0x1800, all 0
    vdp.vdp_register[3] = 0x80;
    vdp.vdp_register[4] = 0xFF;
    vdp.vdp_register[7] = 0x04;
    for (int a = 0; a < 0x1800; ++a) vdp.vram[a] = 0xFF;
    for (int a = 0x2000; a < 0x2020; ++a) vdp.vram[a] = 0xF0;
    for (int a = 0x3800; a < 0x4000; ++a) vdp.vram[a] = 0x0F;
    vdp.vdp_register[5] = 0x36;
    vdp.vram[0x1B00] = 208;
}

// Graphic 2, names at 0x3800: column 0 shows name 5 in every row. Each third holds its own
// pattern row for name 5 in its own colours (`third_cell`); R3 and R4 carry the table masks.
constexpr uint8_t third_pattern[3] = {0xF0, 0xC3, 0x3C};
constexpr uint8_t third_colour[3] = {0x6A, 0x2E, 0xD9};

void graphic2_fixture(uint8_t r1, uint8_t r3 = 0xFF, uint8_t r4 = 0x03) {
    reset_video(r1);
    vdp.vdp_register[0] = 0x02;
    vdp.vdp_register[2] = 0x0E;  // names at 0x3800
    vdp.vdp_register[3] = r3;
    vdp.vdp_register[4] = r4;
    for (int row = 0; row < 24; ++row) vdp.vram[0x3800 + row * 32] = 5;
    for (int third = 0; third < 3; ++third) {
        for (int y = 0; y < 8; ++y) {
            vdp.vram[third * 0x800 + 5 * 8 + y] = third_pattern[third];
            vdp.vram[0x2000 + third * 0x800 + 5 * 8 + y] = third_colour[third];
        }
    }
    // Every line of a character has its own colour byte: line 71 is row 7 of its character.
    vdp.vram[0x2000 + 0x800 + 5 * 8 + 7] = 0x5B;
}

// A graphic 2 line whose column 0 shows `pattern` in `colour` on a black backdrop.
std::string cell_line(uint8_t pattern, uint8_t colour) {
    std::string cell;
    for (int k = 0; k < 8; ++k)
        cell += "0123456789ABCDEF"[(pattern & (0x80 >> k)) ? colour >> 4 : colour & 15];
    return run('1', 20) + cell + run('1', 248) + run('1', 20);
}

// Multicolour, names at 0x1800 (R2 = 6), patterns at 0x0800 (R4 = 1), backdrop dark blue.
// Character row 5 shows names 3 and 7 in its first two columns; 5 AND 3 = 1 picks their pattern
// bytes 2 (upper four lines) and 3 (lower four). Every other cell is name 0, all colour 0.
void multicolour_fixture() {
    reset_video(0x48);
    vdp.vdp_register[2] = 6;
    vdp.vdp_register[4] = 1;
    vdp.vdp_register[7] = 0x04;
    vdp.vram[0x1800 + 5 * 32 + 0] = 3;
    vdp.vram[0x1800 + 5 * 32 + 1] = 7;
    vdp.vram[0x0800 + 3 * 8 + 2] = 0x9A;
    vdp.vram[0x0800 + 3 * 8 + 3] = 0xB0;
    vdp.vram[0x0800 + 7 * 8 + 2] = 0x1F;
    vdp.vram[0x0800 + 7 * 8 + 3] = 0xC5;
    vdp.vram[0x0800 + 3 * 8 + 0] = 0xEE;  // bytes of other character rows, never shown on row 5
    vdp.vram[0x0800 + 7 * 8 + 6] = 0xEE;
}

struct mode_case {
    const char* name;
    void (*setup)();
    int line;
    std::string shown;  // all 296 shown MSX pixels as colour digits
};

TEST(LineRenderer, ScreenModes) {
    std::string pattern_0f_row = run('4', 20);  // every character row 0x0F, white on backdrop
    for (int c = 0; c < 32; ++c) pattern_0f_row += "4444FFFF";
    pattern_0f_row += run('4', 20);
    const std::string text_row =
        run('1', 8) + "F1F11F" + run('1', 6) + run('1', 6 * 37) + "FFFFFF" + run('1', 8);
    const mode_case cases[] = {
        // clang-format off
        {"text mode shows bits 7-2 in the R7 colours; backdrop 0 shows black",
         [] { text_fixture(0xF0); }, 11, run('1', 20) + text_row + run('1', 20)},
        {"text background and margins are the backdrop",
         [] { text_fixture(0xF4); }, 11,
         run('4', 28) + "F4F44F" + run('4', 6 * 38) + "FFFFFF" + run('4', 28)},
        {"graphic 1: colour 0 in a colour byte shows the backdrop",
         [] {
             reset_video();
             vdp.vdp_register[2] = 6;
             vdp.vdp_register[3] = 0x80;
             vdp.vdp_register[7] = 0x04;
             vdp.vram[0x1800] = 0x10;              // colour byte 0x2000 + (0x10 >> 3)
             vdp.vram[0x10 * 8 + 5] = 0xF0;
             vdp.vram[0x2002] = 0x10;              // black on transparent
         },
         5, run('4', 20) + "11114444" + run('4', 248) + run('4', 20)},
        {"graphic 1 with R4 = 0xFF takes its patterns from 0x3800", [] { graphic1_fixture(0x40); },
         0, pattern_0f_row},
        {"R2 bits 4-7 are ignored",
         [] {
             graphic1_fixture(0x40);
             vdp.vdp_register[2] = 0xF6;
         },
         0, pattern_0f_row},
        {"multicolour: upper half of the cell, left and right blocks", multicolour_fixture, 40,
         run('4', 20) + "9999AAAA1111FFFF" + run('4', 240) + run('4', 20)},
        {"multicolour: lower half of the cell; colour 0 shows the backdrop", multicolour_fixture,
         47, run('4', 20) + "BBBB4444CCCC5555" + run('4', 240) + run('4', 20)},
        {"graphic 2, R3 = 0xFF, R4 = 0x03: the second third's own tables",
         [] { graphic2_fixture(0x40); }, 69, cell_line(0xC3, 0x2E)},
        {"graphic 2: each line of a character has its own colour byte",
         [] { graphic2_fixture(0x40); }, 71, cell_line(0xC3, 0x5B)},
        {"graphic 2, R3 = 0xFF, R4 = 0x03: the third third's own tables",
         [] { graphic2_fixture(0x40); }, 140, cell_line(0x3C, 0xD9)},
        {"R3 = 0x9F, R4 = 0x00: the second third uses the first third's tables",
         [] { graphic2_fixture(0x40, 0x9F, 0x00); }, 69, cell_line(0xF0, 0x6A)},
        {"R3 = 0x9F, R4 = 0x00: the third third uses the first third's tables",
         [] { graphic2_fixture(0x40, 0x9F, 0x00); }, 140, cell_line(0xF0, 0x6A)},
        {"R3 = 0xBF, R4 = 0x02: second third, first third's patterns, own colours",
         [] { graphic2_fixture(0x40, 0xBF, 0x02); }, 69, cell_line(0xF0, 0x2E)},
        {"R3 = 0xBF, R4 = 0x02: third third, own patterns, first third's colours",
         [] { graphic2_fixture(0x40, 0xBF, 0x02); }, 140, cell_line(0x3C, 0x6A)},
        {"R4 bit 2 moves the patterns to 0x2000, R3 bit 7 clear the colours to 0x0000",
         [] {
             graphic2_fixture(0x40, 0x7F, 0x07);
             for (int y = 0; y < 8; ++y) vdp.vram[0x2000 + 0x1000 + 5 * 8 + y] = 0x81;
         },
         140, cell_line(0x81, 0x3C)},
        {"R0 bit 1 wins over the text bit", [] { graphic2_fixture(0x50); }, 140,
         cell_line(0x3C, 0xD9)},
        {"display off shows only the backdrop, sprites included",
         [] {
             graphic1_fixture(0x00);
             vdp.vdp_register[7] = 0x07;
             vdp.vram[0x1B00] = 9;  // sprite 0 on lines 10-17
             vdp.vram[0x1B03] = 15;
         },
         10, run('7', 296)},
        {"line 192 shows only the backdrop", [] { graphic1_fixture(0x40); }, 192, run('4', 296)},
        {"line 215 shows only the backdrop", [] { graphic1_fixture(0x40); }, 215, run('4', 296)},
        // clang-format on
    };
    for (const mode_case& c : cases) {
        c.setup();
        EXPECT_EQ(msx_pixels(render_row(c.line)), c.shown) << c.name;
    }
}

TEST(LineRenderer, PaletteMatchesTheMsxColours) {
    reset_video();
    for (int i = 1; i < 16; ++i) {
        const colour& k = msx_colour[i];
        const uint64_t pixel = rgb32(k.r, k.g, k.b);
        EXPECT_EQ(palette32[i], pixel | (pixel << 32)) << "colour " << i;
        EXPECT_EQ(palette16[i], k.rgb565 | (uint32_t{k.rgb565} << 16)) << "colour " << i;
    }
}

TEST(LineRenderer, EntryZeroFollowsTheBackdrop) {
    const struct {
        const char* name;
        uint8_t r7;
        int shows;
    } cases[] = {
        {"backdrop 5", 0xA5, 5}, {"backdrop 0 shows black", 0xF0, 1}, {"backdrop 15", 0x0F, 15}};
    for (const auto& c : cases) {
        reset_video();
        vdp.vdp_register[7] = c.r7;
        render_row(0);
        EXPECT_EQ(palette32[0], palette32[c.shows]) << c.name;
        EXPECT_EQ(palette16[0], palette16[c.shows]) << c.name;
    }
}

// A graphic 1 screen of white characters (colour byte 0xF4 over all-set patterns) on a dark
// blue backdrop.
void white_on_blue() {
    reset_video();
    vdp.vdp_register[3] = 0x80;
    vdp.vdp_register[4] = 1;
    vdp.vdp_register[7] = 0x04;
    for (int a = 0x0800; a < 0x1000; ++a) vdp.vram[a] = 0xFF;
    for (int a = 0x2000; a < 0x2020; ++a) vdp.vram[a] = 0xF4;
}

struct output_case {
    const char* name;
    int depth;
    uint32_t m;
    uint32_t picture;  // host pixel of the white picture
    uint32_t border;   // host pixel of the dark blue border
};

TEST(LineRenderer, OutputStageScalesByTheMultiplier) {
    const output_case cases[] = {
        {"32 bits, m 128 shows the palette", 32, 128, rgb32(217, 212, 206), rgb32(36, 25, 184)},
        {"32 bits, m 254 saturates at 255", 32, 254, rgb32(255, 255, 255), rgb32(71, 49, 255)},
        {"32 bits, m 64 halves", 32, 64, rgb32(108, 106, 103), rgb32(18, 12, 92)},
        {"32 bits, m 0 is black", 32, 0, 0, 0},
        {"16 bits, m 63 is black", 16, 63, 0, 0},
        {"16 bits, m 64 shows the palette", 16, 64, 0xDEBA, 0x28D7},
        {"16 bits, m 254 shows the palette unscaled", 16, 254, 0xDEBA, 0x28D7},
        {"16 bits, m 128", 16, 128, 0xDEBA, 0x28D7},
    };
    for (const output_case& c : cases) {
        white_on_blue();
        frame_state.line_multiplier = c.m * 0x01010101u;
        const std::vector<uint32_t> row = render_row(100, c.depth);
        for (int x = 0; x < surface_width; ++x) {
            const bool in_picture = x >= 40 && x < 552;
            ASSERT_EQ(row[x], in_picture ? c.picture : c.border) << c.name << ", host pixel " << x;
        }
    }
}

// Every colour index at every place of the row, with and without the sprite mark, against the
// output formula for every multiplier; the backdrop (index 0) changes with the multiplier too.
TEST(LineRenderer, OutputStageMatchesTheFormulaForEveryMultiplier) {
    for (const int depth : {32, 16}) {
        for (uint32_t m = 0; m <= 254; ++m) {
            reset_video();
            vdp.vdp_register[7] = static_cast<uint8_t>(1 + m % 15);
            render_row(200, depth);  // sets the backdrop entry
            for (int i = 20; i < 316; ++i) {
                line_buffer[i] =
                    static_cast<uint8_t>(((i * 7 + m) & 0x0F) | ((i % 3 == 0) ? 0x10 : 0));
            }
            uint8_t expected_shown[296];
            std::memcpy(expected_shown, line_buffer + 20, 296);
            frame_state.line_multiplier = m * 0x01010101u;
            const std::vector<uint32_t> row = draw_row(render_line_again, depth);
            for (int p = 0; p < 296; ++p) {
                const int index = expected_shown[p] & 0x0F;
                const bool border = p < 20 || p >= 276;
                const colour c = msx_colour[border || index == 0 ? 1 + m % 15 : index];
                uint32_t expected;
                if (depth == 32) {
                    const auto scale = [m](int channel) {
                        return std::min<uint32_t>(255, (channel * m) >> 7);
                    };
                    expected = rgb32(scale(c.r), scale(c.g), scale(c.b));
                } else {
                    expected = m < 64 ? 0 : c.rgb565;
                }
                ASSERT_EQ(row[2 * p], expected) << depth << " bits, m " << m << ", MSX pixel " << p;
                ASSERT_EQ(row[2 * p + 1], expected)
                    << depth << " bits, m " << m << ", MSX pixel " << p;
            }
        }
    }
}

TEST(LineRenderer, RenderLineAgainRepeatsTheLastLineWithTheNewMultiplier) {
    for (const int depth : {32, 16}) {
        white_on_blue();
        const std::vector<uint32_t> even = render_row(100, depth);
        // The odd half-line reads no VDP state: later VRAM writes do not show until the next line.
        for (int a = 0x2000; a < 0x2020; ++a) vdp.vram[a] = 0x84;
        vdp.vdp_register[7] = 0x0F;
        EXPECT_EQ(draw_row(render_line_again, depth), even) << depth << " bits, same multiplier";

        frame_state.line_multiplier = 64 * 0x01010101u;
        const std::vector<uint32_t> odd = draw_row(render_line_again, depth);
        EXPECT_EQ(odd[300], depth == 32 ? rgb32(108, 106, 103) : 0xDEBAu)
            << depth << " bits, darker scanline";
        EXPECT_EQ(odd[0], depth == 32 ? rgb32(18, 12, 92) : 0x28D7u) << depth << " bits, border";
    }
}

}  // namespace
}  // namespace kelvo::test

// The sprite pass: the attribute table, sizes and magnification, the early clock, priority and
// the four-sprite limit, seen on the rendered line; collisions and the fifth sprite, seen in the
// status byte.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "video_fixture.h"

namespace kelvo::test {
namespace {

// The attribute table base is R5 times 0x80, so 0x36 gives 0x1B00. A later case sets R5 to 0xB6
// and expects the same table, because bit 7 is dropped: 0xB6 & 0x7F = 0x36.
constexpr int attributes = 0x1B00;  // R5 = 0x36
// The sprite pattern base is R6 times 0x800, so 7 gives 0x3800. The case with R6 = 0xFF expects
// the same address, because only bits 0-2 count.
constexpr int patterns = 0x3800;    // R6 = 7

// Graphic 1 on an empty screen: every background pixel is colour 0, so the line shows the dark
// blue backdrop wherever no sprite is. The attribute table is empty (every Y is 208).
void empty_screen(uint8_t r1 = 0x40) {
    // The cases pick the mode through r1. The values used are 0x40 for plain 8 x 8 sprites, 0x41
    // for magnified, 0x42 for 16 x 16, 0x43 for both, 0x48 for multicolour, 0x50 for text, and
    // 0x00 for display off.
    reset_video(r1);
    vdp.vdp_register[5] = 0x36;
    vdp.vdp_register[6] = 7;
    vdp.vdp_register[7] = 0x04;
    // Every entry starts with the end mark in its Y byte. sprite() fills entries from 0 upward, so
    // the first entry it does not touch stops the pass, and that entry's number ends up in the
    // status.
    for (int n = 0; n < 32; ++n) vdp.vram[attributes + 4 * n] = 208;
    for (int row = 0; row < 8; ++row) {
        // Each 8 x 8 pattern is eight bytes, one per line. Bit 7 of each byte is the leftmost
        // column.
        vdp.vram[patterns + 1 * 8 + row] = 0xFF;         // pattern 1: a full block
        vdp.vram[patterns + 2 * 8 + row] = 0xF0;         // pattern 2: its left half
        vdp.vram[patterns + 3 * 8 + row] = 0x80 >> row;  // pattern 3: a diagonal
    }
    for (int b = 0; b < 32; ++b)
        vdp.vram[patterns + 4 * 8 + b] = 0xFF;  // patterns 4-7: 16 x 16 block
}

// Each entry holds four bytes: Y, X, pattern and colour byte. In the colour byte the low nibble is
// the colour, and the cases expect bit 7 to shift the sprite 32 columns left (the early clock) and
// bits 4-6 to be ignored.
void sprite(int n, int y, int x, int pattern, int colour_byte) {
    vdp.vram[attributes + 4 * n + 0] = static_cast<uint8_t>(y);
    vdp.vram[attributes + 4 * n + 1] = static_cast<uint8_t>(x);
    vdp.vram[attributes + 4 * n + 2] = static_cast<uint8_t>(pattern);
    vdp.vram[attributes + 4 * n + 3] = static_cast<uint8_t>(colour_byte);
}

// The 296 shown pixels: backdrop everywhere but the given runs of picture pixels.
std::string shown(std::vector<std::pair<int, std::string>> runs = {}) {
    // The 296 pixels are 20 border, 256 picture and 20 border, all dark blue (colour 4) by
    // default. Run positions are picture columns, so column x lands at index 20 + x.
    std::string line(296, '4');
    for (const auto& [x, text] : runs) line.replace(20 + x, text.size(), text);
    return line;
}

// One sprite case: a setup, the line to render, the 296 pixels expected on it, and the status byte
// expected after that line.
struct sprite_case {
    const char* name;
    void (*setup)();
    int line;
    std::string expected;
    uint8_t status;  // after this one line, from a status of 0 unless the setup sets one
};

// Sprites 0-4 full blocks on lines 50-57 (Y 49), 16 columns apart, in colours 2-6.
void five_on_line_50() {
    empty_screen();
    for (int n = 0; n < 5; ++n) sprite(n, 49, 16 * n, 1, 2 + n);
}

TEST(Sprites, Pass) {
    // Expected status bytes follow one layout: bit 6 means a fifth sprite, bit 5 means a
    // collision, and bits 0-4 hold the entry where the pass stopped. For example, 0x44 is 0x40 |
    // 4, the fifth sprite being entry 4, and 0x22 is a collision with the scan ending at entry 2,
    // the end mark.
    const sprite_case cases[] = {
        // clang-format off
        {"Y 208 in entry 0 ends the table",
         [] { empty_screen(); sprite(0, 208, 0, 1, 15); sprite(1, 9, 0, 1, 15); }, 10, shown(), 0x00},
        {"Y 0 leaves line 0 empty", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 0, shown(),
         0x01},
        {"Y 0 puts the first row on line 1", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 1,
         shown({{100, "FFFFFFFF"}}), 0x01},
        {"Y 0: line 9 is past the last row", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 9,
         shown(), 0x01},
        {"Y 255 puts the first row on line 0", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 0,
         shown({{3, "DDDDDDDD"}}), 0x01},
        {"Y 255: line 7 is the last row", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 7,
         shown({{3, "DDDDDDDD"}}), 0x01},
        {"Y 255: nothing on line 8", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 8, shown(),
         0x01},
        {"Y 240 keeps an 8 x 8 sprite above the screen",
         [] { empty_screen(); sprite(0, 240, 3, 1, 13); }, 0, shown(), 0x01},
        {"each line shows its own row of the pattern",
         [] { empty_screen(); sprite(0, 9, 20, 3, 6); }, 13, shown({{23, "6"}}), 0x01},
        {"five on a line: the fifth does not show, and its number is recorded", five_on_line_50,
         50, shown({{0, "22222222"}, {16, "33333333"}, {32, "44444444"}, {48, "55555555"}}), 0x44},
        {"a recorded fifth sprite keeps its number until the status is read",
         [] { five_on_line_50(); vdp.vdp_status = 0xC7; }, 50,
         shown({{0, "22222222"}, {16, "33333333"}, {32, "44444444"}, {48, "55555555"}}), 0xC7},
        {"a sprite on other lines is not counted",
         [] {
             empty_screen();
             sprite(0, 100, 200, 1, 9);
             for (int n = 1; n < 5; ++n) sprite(n, 49, 16 * n, 1, 1 + n);
         },
         50, shown({{16, "22222222"}, {32, "33333333"}, {48, "44444444"}, {64, "55555555"}}), 0x05},
        {"a transparent sprite takes one of the four places",
         [] {
             // Colour 0 draws nothing, but sprite 0 still uses one of the four places. That pushes
             // sprite 4 out as the fifth, so the status is 0x44 and colour 5 is missing.
             empty_screen();
             sprite(0, 49, 0, 1, 0);
             for (int n = 1; n < 5; ++n) sprite(n, 49, 16 * n, 1, 1 + n);
         },
         50, shown({{16, "22222222"}, {32, "33333333"}, {48, "44444444"}}), 0x44},
        {"without an end mark the last sprite looked at is 31",
         [] {
             empty_screen();
             for (int n = 0; n < 32; ++n) sprite(n, 100, 8 * n, 1, 15);
         },
         10, shown(), 0x1F},
        {"the lower number wins where both are set, whatever its colour; they collide",
         [] { empty_screen(); sprite(0, 9, 100, 2, 8); sprite(1, 9, 100, 1, 15); }, 10,
         shown({{100, "8888FFFF"}}), 0x22},
        {"a colour-1 sprite still wins over a later one",
         [] { empty_screen(); sprite(0, 9, 100, 1, 1); sprite(1, 9, 96, 1, 15); }, 10,
         shown({{96, "FFFF11111111"}}), 0x22},
        {"side by side, set pixels do not meet: no collision",
         [] { empty_screen(); sprite(0, 9, 100, 2, 8); sprite(1, 9, 104, 2, 15); }, 10,
         shown({{100, "8888FFFF"}}), 0x02},
        {"transparent sprites collide too",
         [] { empty_screen(); sprite(0, 9, 100, 1, 0); sprite(1, 9, 107, 1, 0); }, 10, shown(),
         0x22},
        {"a fifth sprite does not collide",
         [] { five_on_line_50(); sprite(4, 49, 4, 1, 6); }, 50,
         shown({{0, "22222222"}, {16, "33333333"}, {32, "44444444"}, {48, "55555555"}}), 0x44},
        {"sprites that meet only left of the picture do not collide",
         [] { empty_screen(); sprite(0, 9, 0, 1, 0x8F); sprite(1, 9, 4, 1, 0x8F); }, 10, shown(),
         0x02},
        {"the collision flag stays set until the status is read",
         [] { empty_screen(); vdp.vdp_status = 0x20; }, 10, shown(), 0x20},
        {"16 x 16 at X 250 shows its six leftmost columns",
         [] { empty_screen(0x42); sprite(0, 9, 250, 4, 15); }, 10, shown({{250, "FFFFFF"}}), 0x01},
        {"16 x 16: the lower half comes from the second pattern",
         [] {
             empty_screen(0x42);
             for (int b = 0; b < 32; ++b) vdp.vram[patterns + 4 * 8 + b] = 0;
             vdp.vram[patterns + 4 * 8 + 12] = 0x81;  // left half, row 12
             vdp.vram[patterns + 4 * 8 + 28] = 0x18;  // right half, row 12
             sprite(0, 9, 40, 4, 11);
         },
         22, shown({{40, "B444444B444BB444"}}), 0x01},
        {"pattern 7 as 16 x 16 uses patterns 4-7",
         [] {
             empty_screen(0x42);
             for (int b = 0; b < 32; ++b) vdp.vram[patterns + b] = 0xFF;  // patterns 0-3
             for (int b = 0; b < 16; ++b) vdp.vram[patterns + 4 * 8 + b] = 0xC0;
             for (int b = 16; b < 32; ++b) vdp.vram[patterns + 4 * 8 + b] = 0x03;
             sprite(0, 9, 0, 7, 15);
         },
         25, shown({{0, "FF444444444444FF"}}), 0x01},
        {"magnified 8 x 8: 16 columns on its 16th line",
         [] { empty_screen(0x41); sprite(0, 9, 0, 1, 15); }, 25, shown({{0, std::string(16, 'F')}}),
         0x01},
        {"magnified 8 x 8: nothing on the 17th line",
         [] { empty_screen(0x41); sprite(0, 9, 0, 1, 15); }, 26, shown(), 0x01},
        {"magnified: each pattern pixel covers 2 x 2 (diagonal row 2 on lines 14-15)",
         [] { empty_screen(0x41); sprite(0, 9, 20, 3, 6); }, 15, shown({{24, "66"}}), 0x01},
        {"magnified 16 x 16 covers 32 x 32",
         [] { empty_screen(0x43); sprite(0, 9, 100, 4, 15); }, 41,
         shown({{100, std::string(32, 'F')}}), 0x01},
        {"magnified 16 x 16: nothing on the 33rd line",
         [] { empty_screen(0x43); sprite(0, 9, 100, 4, 15); }, 42, shown(), 0x01},
        {"magnified sprites count on all their lines",
         [] {
             empty_screen(0x41);
             for (int n = 0; n < 4; ++n) sprite(n, 49, 40 * n, 1, 2 + n);
             sprite(4, 35, 200, 1, 15);  // lines 36-51
         },
         50,
         shown({{0, std::string(16, '2')}, {40, std::string(16, '3')}, {80, std::string(16, '4')},
                {120, std::string(16, '5')}}),
         0x44},
        {"magnified sprites 12 columns apart collide",
         [] { empty_screen(0x41); sprite(0, 9, 100, 1, 8); sprite(1, 9, 112, 1, 15); }, 10,
         shown({{100, std::string(16, '8') + std::string(12, 'F')}}), 0x22},
        {"early clock moves X 40 to column 8", [] { empty_screen(); sprite(0, 9, 40, 1, 0x8F); },
         10, shown({{8, "FFFFFFFF"}}), 0x01},
        {"early clock with X 10: nothing shows, not even in the border",
         [] { empty_screen(); sprite(0, 9, 10, 1, 0x8F); }, 10, shown(), 0x01},
        {"early clock, 16 x 16 at X 28: clipped at the left edge",
         [] { empty_screen(0x42); sprite(0, 9, 28, 4, 0x8C); }, 10, shown({{0, "CCCCCCCCCCCC"}}),
         0x01},
        {"colour bits 4-6 are ignored", [] { empty_screen(); sprite(0, 9, 0, 1, 0x7A); }, 10,
         shown({{0, "AAAAAAAA"}}), 0x01},
        {"R5 bit 7 and R6 bits 3-7 are ignored",
         [] {
             // These are the table bases of the first two constants with their unused bits set.
             // The sprite must appear exactly where it does with R5 = 0x36 and R6 = 7.
             empty_screen();
             vdp.vdp_register[5] = 0xB6;
             vdp.vdp_register[6] = 0xFF;
             sprite(0, 9, 60, 1, 15);
         },
         10, shown({{60, "FFFFFFFF"}}), 0x01},
        {"multicolour mode draws sprites", [] { empty_screen(0x48); sprite(0, 9, 60, 1, 15); }, 10,
         shown({{60, "FFFFFFFF"}}), 0x01},
        {"text mode draws no sprites and leaves the status",
         [] { empty_screen(0x50); sprite(0, 9, 60, 1, 15); sprite(1, 9, 60, 1, 15); }, 10, shown(),
         0x00},
        // clang-format on
    };
    // Each case rebuilds the whole video state, so no case depends on the one before it. The
    // status is checked after rendering just the one line.
    for (const sprite_case& c : cases) {
        c.setup();
        EXPECT_EQ(msx_pixels(render_row(c.line)), c.expected) << c.name;
        EXPECT_EQ(vdp.vdp_status, c.status) << c.name << ": status";
    }
}

}  // namespace
}  // namespace kelvo::test

// The sprite pass: the attribute table, sizes, the early clock, priority and the four-sprite
// limit, seen on the rendered line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "video_fixture.h"

namespace kelvo::test {
namespace {

constexpr int attributes = 0x1B00;  // R5 = 0x36
constexpr int patterns = 0x3800;    // R6 = 7

// Graphic 1 on an empty screen: every background pixel is colour 0, so the line shows the dark
// blue backdrop wherever no sprite is. The attribute table is empty (every Y is 208).
void empty_screen(uint8_t r1 = 0x40) {
    reset_video(r1);
    vdp.vdp_register[5] = 0x36;
    vdp.vdp_register[6] = 7;
    vdp.vdp_register[7] = 0x04;
    for (int n = 0; n < 32; ++n) vram[attributes + 4 * n] = 208;
    for (int row = 0; row < 8; ++row) {
        vram[patterns + 1 * 8 + row] = 0xFF;        // pattern 1: a full block
        vram[patterns + 2 * 8 + row] = 0xF0;        // pattern 2: its left half
        vram[patterns + 3 * 8 + row] = 0x80 >> row;  // pattern 3: a diagonal
    }
    for (int b = 0; b < 32; ++b) vram[patterns + 4 * 8 + b] = 0xFF;  // patterns 4-7: 16 x 16 block
}

void sprite(int n, int y, int x, int pattern, int colour_byte) {
    vram[attributes + 4 * n + 0] = static_cast<uint8_t>(y);
    vram[attributes + 4 * n + 1] = static_cast<uint8_t>(x);
    vram[attributes + 4 * n + 2] = static_cast<uint8_t>(pattern);
    vram[attributes + 4 * n + 3] = static_cast<uint8_t>(colour_byte);
}

// The 296 shown pixels: backdrop everywhere but the given runs of picture pixels.
std::string shown(std::vector<std::pair<int, std::string>> runs = {}) {
    std::string line(296, '4');
    for (const auto& [x, text] : runs) line.replace(20 + x, text.size(), text);
    return line;
}

struct sprite_case {
    const char* name;
    void (*setup)();
    int line;
    std::string expected;
};

TEST(Sprites, Pass) {
    const sprite_case cases[] = {
        {"Y 208 in entry 0 ends the table",
         [] { empty_screen(); sprite(0, 208, 0, 1, 15); sprite(1, 9, 0, 1, 15); }, 10, shown()},
        {"Y 0 leaves line 0 empty", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 0, shown()},
        {"Y 0 puts the first row on line 1", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 1,
         shown({{100, "FFFFFFFF"}})},
        {"Y 0: line 9 is past the last row", [] { empty_screen(); sprite(0, 0, 100, 1, 15); }, 9,
         shown()},
        {"Y 255 puts the first row on line 0", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 0,
         shown({{3, "DDDDDDDD"}})},
        {"Y 255: line 7 is the last row", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 7,
         shown({{3, "DDDDDDDD"}})},
        {"Y 255: nothing on line 8", [] { empty_screen(); sprite(0, 255, 3, 1, 13); }, 8, shown()},
        {"Y 240 keeps an 8 x 8 sprite above the screen",
         [] { empty_screen(); sprite(0, 240, 3, 1, 13); }, 0, shown()},
        {"each line shows its own row of the pattern",
         [] { empty_screen(); sprite(0, 9, 20, 3, 6); }, 13, shown({{23, "6"}})},
        {"five on a line: the fifth does not show",
         [] {
             empty_screen();
             for (int n = 0; n < 5; ++n) sprite(n, 49, 16 * n, 1, 2 + n);
         },
         50, shown({{0, "22222222"}, {16, "33333333"}, {32, "44444444"}, {48, "55555555"}})},
        {"a sprite on other lines is not counted",
         [] {
             empty_screen();
             sprite(0, 100, 200, 1, 9);
             for (int n = 1; n < 5; ++n) sprite(n, 49, 16 * n, 1, 1 + n);
         },
         50, shown({{16, "22222222"}, {32, "33333333"}, {48, "44444444"}, {64, "55555555"}})},
        {"a transparent sprite takes one of the four places",
         [] {
             empty_screen();
             sprite(0, 49, 0, 1, 0);
             for (int n = 1; n < 5; ++n) sprite(n, 49, 16 * n, 1, 1 + n);
         },
         50, shown({{16, "22222222"}, {32, "33333333"}, {48, "44444444"}})},
        {"the lower number wins where both are set, whatever its colour",
         [] { empty_screen(); sprite(0, 9, 100, 2, 8); sprite(1, 9, 100, 1, 15); }, 10,
         shown({{100, "8888FFFF"}})},
        {"a colour-1 sprite still wins over a later one",
         [] { empty_screen(); sprite(0, 9, 100, 1, 1); sprite(1, 9, 96, 1, 15); }, 10,
         shown({{96, "FFFF11111111"}})},
        {"16 x 16 at X 250 shows its six leftmost columns",
         [] { empty_screen(0x42); sprite(0, 9, 250, 4, 15); }, 10, shown({{250, "FFFFFF"}})},
        {"16 x 16: the lower half comes from the second pattern",
         [] {
             empty_screen(0x42);
             for (int b = 0; b < 32; ++b) vram[patterns + 4 * 8 + b] = 0;
             vram[patterns + 4 * 8 + 12] = 0x81;  // left half, row 12
             vram[patterns + 4 * 8 + 28] = 0x18;  // right half, row 12
             sprite(0, 9, 40, 4, 11);
         },
         22, shown({{40, "B444444B444BB444"}})},
        {"pattern 7 as 16 x 16 uses patterns 4-7",
         [] {
             empty_screen(0x42);
             for (int b = 0; b < 32; ++b) vram[patterns + b] = 0xFF;  // patterns 0-3
             for (int b = 0; b < 16; ++b) vram[patterns + 4 * 8 + b] = 0xC0;
             for (int b = 16; b < 32; ++b) vram[patterns + 4 * 8 + b] = 0x03;
             sprite(0, 9, 0, 7, 15);
         },
         25, shown({{0, "FF444444444444FF"}})},
        {"R1 bit 0 does not magnify", [] { empty_screen(0x41); sprite(0, 9, 0, 1, 15); }, 18,
         shown()},
        {"R1 bit 0: normal size", [] { empty_screen(0x41); sprite(0, 9, 0, 1, 15); }, 17,
         shown({{0, "FFFFFFFF"}})},
        {"early clock moves X 40 to column 8", [] { empty_screen(); sprite(0, 9, 40, 1, 0x8F); },
         10, shown({{8, "FFFFFFFF"}})},
        {"early clock with X 10: nothing shows, not even in the border",
         [] { empty_screen(); sprite(0, 9, 10, 1, 0x8F); }, 10, shown()},
        {"early clock, 16 x 16 at X 28: clipped at the left edge",
         [] { empty_screen(0x42); sprite(0, 9, 28, 4, 0x8C); }, 10, shown({{0, "CCCCCCCCCCCC"}})},
        {"colour bits 4-6 are ignored", [] { empty_screen(); sprite(0, 9, 0, 1, 0x7A); }, 10,
         shown({{0, "AAAAAAAA"}})},
        {"R5 bit 7 and R6 bits 3-7 are ignored",
         [] {
             empty_screen();
             vdp.vdp_register[5] = 0xB6;
             vdp.vdp_register[6] = 0xFF;
             sprite(0, 9, 60, 1, 15);
         },
         10, shown({{60, "FFFFFFFF"}})},
        {"text mode draws no sprites", [] { empty_screen(0x50); sprite(0, 9, 60, 1, 15); }, 10,
         shown()},
    };
    for (const sprite_case& c : cases) {
        c.setup();
        EXPECT_EQ(msx_pixels(render_row(c.line)), c.expected) << c.name;
        EXPECT_EQ(vdp.vdp_status, 0) << c.name << ": sprites never set status bits";
    }
}

}  // namespace
}  // namespace kelvo::test

// Cartridges of our own probe the VDP, the PPI and empty memory on C-BIOS the way MSX programs
// do, and leave what they read in RAM or show it on the screen.
#include <algorithm>
#include <string>
#include <vector>

#include "machine_fixture.h"

using namespace kelvo;

namespace {

// The probe cartridges write `done` here when they finish; run_until polls it before the results
// at 0xE000 onward are read.
constexpr uint16_t done_flag = 0xE0FF;
constexpr uint8_t done = 0x5A;
// vdp_pictures.rom keeps the number of the picture it currently shows here; show_picture waits on
// it.
constexpr uint16_t picture_number = 0xE0FE;

// Reads results the cartridges leave in RAM, and reads the host surface back as MSX colour indices
// so a picture line can be compared as a string of hex digits.
class ChipProbeTest : public kelvo_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        tv_border = 0;  // every picture pixel shows as drawn
    }
    // Runs frames until RAM at `address` holds `value`; false if it does not within `limit`.
    bool run_until(uint16_t address, uint8_t value, int limit = 2000) {
        // The value is checked before each frame, so a flag that is already set costs no frame,
        // and after `limit` frames the final check decides the result.
        for (int i = 0; i < limit && ram[address] != value; ++i) run_frames(1);
        return ram[address] == value;
    }
    // Waits for the picture cartridge's picture `n`, then two more frames so it is drawn whole.
    void show_picture(int n) {
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // and reports its own failures as well.
        ASSERT_TRUE(run_until(picture_number, static_cast<uint8_t>(n))) << "picture " << n;
        run_frames(2);
    }
    // The colour of MSX picture pixel (x, line) on the screen, or -1 if it is no MSX colour.
    // Colour 0 shows as the backdrop, which these cartridges keep dark blue (4).
    int colour_at(int x, int line) const {
        // Each MSX pixel is two host pixels wide and tall, and the picture starts at host (40,
        // 48); for example, MSX (255, 191) is read at host (550, 430). The palette entry is masked
        // to 24 bits before it is compared with the surface RGB.
        const uint32_t rgb = screen.pixel_rgb(40 + 2 * x, 48 + 2 * line);
        // Index 0 is never searched, so a pixel of colour 0 matches the backdrop's colour 4.
        for (int i = 1; i < 16; ++i)
            if ((palette32[i] & 0xFFFFFF) == rgb) return i;
        return -1;
    }
    std::string picture_line(int line) const {
        std::string text;
        for (int x = 0; x < 256; ++x) {
            const int c = colour_at(x, line);
            // '?' marks a pixel whose colour is not in the palette, so a wrong colour still shows
            // at its place in a failed comparison.
            text += c < 0 ? '?' : "0123456789ABCDEF"[c];
        }
        return text;
    }
};

// Only the low nibble is used, so a colour byte can be passed whole for its background; for
// example, 0x6A gives 'A', and 0x6A >> 4 gives '6'.
char hex_digit(int colour) { return "0123456789ABCDEF"[colour & 15]; }

TEST_F(ChipProbeTest, StatusByteAfterAFrameOfEachSpriteTable) {
    insert("vdp_status.rom");
    ASSERT_TRUE(run_until(done_flag, done));
    // Per sprite table (in the cartridge's order): the status read in the blanking after one
    // whole frame, then a second read right after it.
    struct status_case {
        const char* name;
        int first, second;
    };
    const status_case cases[] = {
        {"no sprites: the end mark in entry 0 is the last looked at", 0x80, 0x00},
        {"two sprites apart: no collision; end mark in entry 2", 0x82, 0x02},
        {"two sprites overlapping collide", 0xA2, 0x02},
        {"side by side without overlap: no collision", 0x82, 0x02},
        {"only clear pattern bits overlap: no collision", 0x82, 0x02},
        {"transparent sprites collide too", 0xA2, 0x02},
        {"same column on different lines: no collision", 0x82, 0x02},
        {"meeting only left of the picture (early clock): no collision", 0x82, 0x02},
        {"five on a line: fifth sprite 4", 0xC4, 0x04},
        {"six on a line: the fifth (4) is recorded", 0xC4, 0x04},
        {"sprites 3-7 on a line: fifth sprite 7", 0xC7, 0x07},
        {"four on a line, the end mark in entry 9", 0x89, 0x09},
        {"no end mark: entry 31 is the last looked at", 0x9F, 0x1F},
        {"8 x 8, 12 columns apart: no collision", 0x82, 0x02},
        {"magnified 8 x 8, 12 columns apart: they collide", 0xA2, 0x02},
        {"magnified 16 x 16, 28 columns apart: they collide", 0xA2, 0x02},
        {"16 x 16, 28 columns apart: no collision", 0x82, 0x02},
        {"magnified: a sprite's lower half makes it the fifth", 0xC4, 0x04},
        {"the same table unmagnified has no fifth sprite", 0x85, 0x05},
    };
    // Each case has two bytes at 0xE010 + 2i, in the cartridge's order, so the last case (i = 18)
    // is read from 0xE034 and 0xE035.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const status_case& c = cases[i];
        EXPECT_EQ(int{ram[0xE010 + 2 * i]}, c.first) << c.name;
        EXPECT_EQ(int{ram[0xE011 + 2 * i]}, c.second) << c.name << " (read again)";
    }
}

TEST_F(ChipProbeTest, ReadAheadSequences) {
    insert("vdp_status.rom");
    ASSERT_TRUE(run_until(done_flag, done));
    // VRAM 0x1000-0x1003 held 11 22 33 44 before these sequences.
    struct sequence {
        const char* name;
        uint16_t at;
        std::vector<uint8_t> reads;
    };
    const sequence sequences[] = {
        {"reads after a read set-up", 0xE000, {0x11, 0x22, 0x33}},
        {"reads after a write set-up: first the byte fetched before it", 0xE003, {0x11, 0x33}},
        {"a write, then reads: the byte written, then the next", 0xE005, {0x55, 0x22}},
        {"a write after a read set-up lands one byte further on", 0xE007, {0x55, 0x66}},
    };
    for (const sequence& s : sequences) {
        // Copies as many bytes from `at` as the sequence expects, so the four sequences together
        // cover 0xE000 to 0xE008 with no gaps.
        const std::vector<uint8_t> got(ram + s.at, ram + s.at + s.reads.size());
        EXPECT_EQ(got, s.reads) << s.name;
    }
}

TEST_F(ChipProbeTest, GraphicTwoTableMasks) {
    insert("vdp_pictures.rom");
    // Name 1's pattern row and colour byte in the tables of each third.
    const uint8_t pattern_of[3] = {0xF0, 0xC3, 0x3C};
    const uint8_t colour_of[3] = {0x6A, 0x2E, 0xD9};
    struct mask_case {
        const char* name;
        int picture, third;
        int pattern_third, colour_third;  // whose tables the third shows
    };
    const mask_case cases[] = {
        {"R3 FF, R4 03: first third, own tables", 1, 0, 0, 0},
        {"R3 FF, R4 03: second third, own tables", 1, 1, 1, 1},
        {"R3 FF, R4 03: third third, own tables", 1, 2, 2, 2},
        {"R3 9F, R4 00: second third, the first third's tables", 2, 1, 0, 0},
        {"R3 9F, R4 00: third third, the first third's tables", 2, 2, 0, 0},
        {"R3 BF, R4 02: second third, first third's patterns, own colours", 3, 1, 0, 1},
        {"R3 BF, R4 02: third third, own patterns, first third's colours", 3, 2, 2, 0},
    };
    // No case uses picture 0, so the first case always waits for its picture. Cases must be
    // grouped by picture, because each change of picture waits for the next number.
    int shown = 0;
    for (const mask_case& c : cases) {
        if (c.picture != shown) show_picture(shown = c.picture);
        const uint8_t pattern = pattern_of[c.pattern_third];
        const uint8_t colour = colour_of[c.colour_third];
        std::string expected;
        for (int x = 0; x < 256; ++x)
            expected += hex_digit((pattern & (0x80 >> (x & 7))) ? colour >> 4 : colour);
        EXPECT_EQ(picture_line(64 * c.third + 3), expected) << c.name;
    }
}

TEST_F(ChipProbeTest, MulticolourPicture) {
    insert("vdp_pictures.rom");
    show_picture(4);
    for (int line = 0; line < 192; ++line) {
        const int row = line >> 3;
        std::string expected;
        for (int x = 0; x < 256; ++x) {
            // One name covers 8 x 8 pixels as two 4-pixel halves, and each name row serves four
            // character rows. For example, x = 8 and line = 9 give name 1, address 10 and byte 70
            // (0x46), so that pixel shows colour 4.
            const int name = (x >> 3) + 32 * (row >> 2);
            const int address = name * 8 + (row & 3) * 2 + ((line & 7) >> 2);
            const int byte = (7 * address + (address >> 8)) & 0xFF;
            const int colour = (x & 7) < 4 ? byte >> 4 : byte & 15;
            // Colour 0 is expected as 4, because colour_at reports the backdrop that way.
            expected += hex_digit(colour == 0 ? 4 : colour);
        }
        const std::string shown = picture_line(line);
        if (shown != expected) {
            ADD_FAILURE() << "line " << line << "\n  shown    " << shown << "\n  expected "
                          << expected;
            // Stops at the first differing line, so a failure prints one line pair instead of up
            // to 192.
            break;
        }
    }
}

TEST_F(ChipProbeTest, MagnifiedSpritesCoverTwiceTheirSize) {
    insert("vdp_pictures.rom");
    struct box {
        // The bounds start beyond the picture so the first matching pixel sets all four; a colour
        // that is never found keeps these values and 0 pixels.
        int left = 256, top = 192, right = -1, bottom = -1, pixels = 0;
        bool operator==(const box&) const = default;
    };
    auto box_of = [this](int colour) {
        box b;
        for (int line = 0; line < 192; ++line)
            for (int x = 0; x < 256; ++x)
                if (colour_at(x, line) == colour) {
                    b = {std::min(b.left, x), std::min(b.top, line), std::max(b.right, x),
                         std::max(b.bottom, line), b.pixels + 1};
                }
        return b;
    };
    auto text = [](const box& b) {
        return std::to_string(b.right - b.left + 1) + " x " + std::to_string(b.bottom - b.top + 1) +
               " at (" + std::to_string(b.left) + ", " + std::to_string(b.top) + "), " +
               std::to_string(b.pixels) + " pixels";
    };
    struct magnified_case {
        const char* name;
        int picture, colour;
        box expected;
    };
    // A box that is exactly full (16 x 16 = 256 pixels, 32 x 32 = 1024 pixels) means each sprite
    // pixel was doubled in both directions and left no gaps.
    const magnified_case cases[] = {
        {"8 x 8 sprite 0 covers 16 x 16", 5, 15, {16, 16, 31, 31, 256}},
        {"8 x 8 sprite 1 covers 16 x 16", 5, 9, {100, 64, 115, 79, 256}},
        {"16 x 16 sprite 0 covers 32 x 32", 6, 15, {16, 16, 47, 47, 1024}},
        {"16 x 16 sprite 1 covers 32 x 32", 6, 9, {100, 64, 131, 95, 1024}},
    };
    int shown = 0;
    for (const magnified_case& c : cases) {
        if (c.picture != shown) show_picture(shown = c.picture);
        const box b = box_of(c.colour);
        EXPECT_EQ(b, c.expected) << c.name << ": " << text(b);
    }
}

TEST_F(ChipProbeTest, PortCLatchAndEmptySlots) {
    // The key is held before the cartridge starts, so its reads of row 8 see the space bar down,
    // which clears bit 0 (0xFE).
    screen.set_key(DIK_SPACE, true);
    insert("ppi_slots.rom");
    ASSERT_TRUE(run_until(done_flag, done));
    struct read_case {
        const char* name;
        int expected;
    };
    // Writes to 0xAB with bit 7 clear set or reset one bit of port C: bits 1-3 choose the bit and
    // bit 0 gives its value. For example, 0x07 sets bit 3 and 0x0C resets bit 6. A write with bit
    // 7 set (0x82) is a mode set and leaves the latch as it was.
    const read_case reads[] = {
        {"0xAA reads back 0x50", 0x50},
        {"row 0", 0xFF},
        {"0xAB 0x07 sets bit 3: 0x58", 0x58},
        {"row 8 with the space bar down", 0xFE},
        {"0xAB 0x0F sets bit 7: 0xD8", 0xD8},
        {"0xAB 0x82, a mode set, leaves 0xD8", 0xD8},
        {"and row 8", 0xFE},
        {"0xAB 0x0C resets bit 6: 0x98", 0x98},
        {"0xAB 0x0E resets bit 7: 0x18", 0x18},
        {"0xAB 0x06 resets bit 3: 0x10", 0x10},
        {"row 0 again", 0xFF},
        {"slot 0 at 0x8000 (past the main ROM)", 0xFF},
        {"slot 0 at 0xBFFF", 0xFF},
        {"slot 0: a write is lost", 0xFF},
        {"slot 1 at 0x8000 (past the 16 KB cartridge)", 0xFF},
        {"slot 1 at 0xBFFF", 0xFF},
        {"slot 1: a write is lost", 0xFF},
        {"slot 3 at 0x8000", 0xFF},
        {"slot 3 at 0xBFFF", 0xFF},
        {"slot 3: a write is lost", 0xFF},
    };
    // The cartridge stores one byte per read, in order from 0xE000, so the order of the table must
    // stay the same as the cartridge's.
    for (size_t i = 0; i < std::size(reads); ++i)
        EXPECT_EQ(int{ram[0xE000 + i]}, reads[i].expected) << reads[i].name;
    // The latch is where the devices on port C (key click, CAPS lamp) find it.
    EXPECT_EQ(int{keyboard.ppi_port_c}, 0x10);
}

}  // namespace
